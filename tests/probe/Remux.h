// SPDX-License-Identifier: GPL-2.0-or-later
// Rewrites a clip into another container with tags and a pixel shape set per
// stream: what the media maker cannot write directly (stream languages,
// container and codec disagreeing about the pixel shape).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace kolmo::probetest {

struct StreamEdit {
    std::map<std::string, std::string> metadata;  // replaces the stream's tags
    AVRational sampleAspect{0, 1};                 // stream pixel shape; 0/1 keeps it
};

// Copies every packet of src into dst, written by the muxer named format.
// edits[i] applies to source stream i (missing entries change nothing);
// order lists the source streams in their new order (empty: unchanged).
// Throws std::runtime_error on failure.
void remux(const std::filesystem::path& src, const std::filesystem::path& dst,
           const std::string& format, const std::vector<StreamEdit>& edits,
           const std::vector<int>& order = {});

}  // namespace kolmo::probetest
