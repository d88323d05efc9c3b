// Encodes decoded subtitles for one output subtitle stream.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "services/AVPtr.h"

namespace kolmo {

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
