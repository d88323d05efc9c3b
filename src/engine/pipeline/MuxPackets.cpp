// Writing: packets pass the bitstream filters to the muxer; encoders and filters are drained at
// the end.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/FileUtil.h"
#include "services/Formatting.h"
#include "services/MediaText.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

void Transcoder::writeFrame(OutputStream& ost, AVPacket* pkt) {
    pkt->stream_index = ost.Stream()->index;
    const std::string codecName = ost.Copy() || !ost.Encoder() || !ost.Encoder()->codec ? "" : ost.Encoder()->codec->name;
    ost.Bsf.Filter(pkt, ost.StreamIndex, codecName, opt_.ExitOnError, [&](AVPacket* p) { mux(ost, p); });
}

void Transcoder::mux(OutputStream& ost, AVPacket* pkt) {
    AVFormatContext* oc = outputContext(ost.FileIndex);
    pkt->stream_index = ost.Stream()->index;  // packets a filter makes at its end carry none
    const std::int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts != AV_NOPTS_VALUE) ost.LastEndTs = ts + std::max<std::int64_t>(pkt->duration, 0);
    int err = av_interleaved_write_frame(oc, pkt);
    // The file is written through a buffer: a write that failed (a full
    // disk) shows in the I/O context, not in what the muxer returns.
    if (err >= 0 && oc->pb && oc->pb->error < 0) err = oc->pb->error;
    if (err < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", err));
}

void Transcoder::drainEncoders() {
    for (auto& ost : outputStreams_) {
        if (!ost.EncodingNeeded || !firstGroup(ost)) continue;
        if (ost.Video) {
            VideoOutputPath::Hooks hooks;
            hooks.packets = [&](AVPacket* p) { writeFrame(ost, p); };
            if (ost.LogFile) hooks.stats = [&](const char* text) { std::fputs(text, ost.LogFile.get()); };
            ost.Video->Drain(videoCounters_, hooks);
        } else if (ost.Audio) {
            const std::int64_t before = ost.Audio->EncodedBytes();
            ost.Audio->Drain([&](AVPacket* p) { writeFrame(ost, p); });
            totals_.AudioSize += ost.Audio->EncodedBytes() - before;
        }
    }
    // What the bitstream filters still hold, of encoded and copied streams.
    for (auto& ost : outputStreams_) ost.Bsf.Flush([&](AVPacket* p) { mux(ost, p); });
}

}  // namespace kolmo
