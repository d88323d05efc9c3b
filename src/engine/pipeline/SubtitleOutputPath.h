// SPDX-License-Identifier: GPL-2.0-or-later
// Encodes decoded subtitles for one output subtitle stream.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "services/AVPtr.h"

namespace kolmo {

// Decodes one subtitle packet and hands what comes out to onSubtitle. The
// decoded subtitle is freed afterwards, also when onSubtitle throws. Returns
// -1 when the decoder refuses the packet, 0 otherwise.
int DecodeSubtitle(AVCodecContext* decoder, const AVPacket* packet,
                   const std::function<void(AVSubtitle& subtitle)>& onSubtitle);

// Text subtitle encoders need the style header a text decoder makes: the
// input's own when it is ASS or SSA, a plain one otherwise. Does nothing for
// picture subtitles or an encoder that has a header.
void GiveSubtitleHeader(AVCodecContext* encoder, const AVCodecParameters* input);

class SubtitleOutputPath {
public:
    using PacketSink = std::function<void(AVPacket* packet)>;  // stream time base

    SubtitleOutputPath(AVCodecContext* encoder, AVRational streamTimeBase, bool exitOnError,
                       const void* logSender = nullptr)
        : encoder_(encoder),
          streamTimeBase_(streamTimeBase),
          exitOnError_(exitOnError),
          logSender_(logSender) {}

    // pts: the packet's timestamp in the input stream's time base
    // (AV_NOPTS_VALUE when it had none). DVB subtitles give two packets, the
    // second clearing the display. Throws FFmpegException when the run ends.
    void Process(AVSubtitle* subtitle, std::int64_t pts, AVRational inputTimeBase,
                 const PacketSink& sink);

    int Packets() const { return packets_; }

private:
    AVCodecContext* encoder_;
    AVRational streamTimeBase_;
    bool exitOnError_;
    const void* logSender_;
    std::vector<std::uint8_t> buffer_;  // 1 MiB, on first use
    int packets_ = 0;
};

}  // namespace kolmo
