// SPDX-License-Identifier: GPL-2.0-or-later
// Drives the transcode directly over files it opens itself, so the stream
// tables, paths and loop can be tested without the option vocabulary.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/EngineOptions.h"
#include "engine/pipeline/Transcoder.h"
#include "services/AVPtr.h"

namespace kolmo::testing {

struct HarnessOutput {
    std::string videoCodec;  // encoder name; "copy"; empty: no video stream
    std::string audioCodec;
    int width = 0, height = 0;  // 0: the input's
    AVRational frameRate{0, 0};  // 0: the input's
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;  // NONE: the encoder's first
    int sampleRate = 0, channels = 0;
    std::int64_t videoBitrate = 0;
    std::map<std::string, std::string> videoOptions;
};

struct HarnessResult {
    bool finished = false;
    int reports = 0;
    TTranscodeTotals totals;
};

HarnessResult RunTranscode(const std::vector<std::filesystem::path>& inputs,
                           const std::filesystem::path& output, const HarnessOutput& spec,
                           const EngineOptions& options = {}, bool joinMode = false);
// The same over inputs the caller opened (with I/O of its own, say).
HarnessResult RunTranscodeOver(const std::vector<InputFile*>& inputs, const std::filesystem::path& output,
                               const HarnessOutput& spec, const EngineOptions& options = {}, bool joinMode = false);

}  // namespace kolmo::testing
