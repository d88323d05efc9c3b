// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers the engine tests share.
#pragma once

#include <functional>
#include <string>

#include "engine/FFmpegException.h"
#include "support/MediaMaker.h"

namespace kolmo::testing {

// The message of the FFmpegException f throws, or "(no exception)".
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FFmpegException& e) {
        return e.what();
    }
    return "(no exception)";
}

// A clip of H.264 video and AAC audio, the most common input.
inline testsupport::ClipSpec h264Aac(double seconds = 2.0) {
    testsupport::ClipSpec c;
    c.videoCodec = "libx264";
    c.videoOptions = {{"preset", "ultrafast"}};
    c.audioCodec = "aac";
    c.durationSeconds = seconds;
    return c;
}

}  // namespace kolmo::testing
