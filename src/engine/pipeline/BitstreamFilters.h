// SPDX-License-Identifier: GPL-2.0-or-later
// A chain of bitstream filters that every packet of one output stream passes
// before it is written (e.g. "h264_mp4toannexb").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/EngineOptions.h"
#include "services/AVPtr.h"

namespace kolmo {

class BitstreamFilterChain {
public:
    BitstreamFilterChain() = default;
    BitstreamFilterChain(BitstreamFilterChain&&) = default;
    BitstreamFilterChain& operator=(BitstreamFilterChain&&) = default;

    // Sets the chain up for a stream's parameters and time base. Throws
    // FFmpegException for an unknown filter or one that refuses the stream.
    // A filter's Args are "key=value:key=value" (may be empty).
    void Init(const BsfChain& specs, const AVCodecParameters* par,
              AVRational timeBase);
    bool Empty() const { return filters_.empty(); }
    // The stream parameters after the last filter (the muxer must see these).
    const AVCodecParameters* OutputParameters() const {
        return filters_.empty() ? nullptr : filters_.back()->par_out;
    }

    // Passes one packet through the chain and calls write for every packet
    // that comes out. A filter that fails leaves the packet unchanged: the
    // failure is logged, or thrown when exitOnError.
    void Filter(AVPacket* packet, int streamIndex, const std::string& codecName, bool exitOnError,
                const std::function<void(AVPacket*)>& write);
    // Packets the filters still hold at the end.
    void Flush(const std::function<void(AVPacket*)>& write);

private:
    void run(std::size_t from, AVPacket* packet, int streamIndex, const std::string& codecName,
             bool exitOnError, const std::function<void(AVPacket*)>& write);

    std::vector<AVBSFContextPtr> filters_;
};

}  // namespace kolmo
