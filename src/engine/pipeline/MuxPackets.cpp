// SPDX-License-Identifier: GPL-2.0-or-later
// Writing: packets pass the bitstream filters to the muxer; encoders and filters are drained at
// the end.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/PrintableName.h"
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
    keepTimestampsIncreasing(ost, pkt);
    const std::int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts != AV_NOPTS_VALUE) ost.LastEndTs = ts + std::max<std::int64_t>(pkt->duration, 0);
    const AVMediaType type = ost.Stream()->codecpar->codec_type;
    if (ts != AV_NOPTS_VALUE && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
        checkPlausibleLength(ost, static_cast<double>(ost.LastEndTs) * av_q2d(ost.Stream()->time_base));
    const bool content = pkt->size > 0;
    const int err = av_interleaved_write_frame(oc, pkt);
    if (err < 0) throwWriteError(ost.FileIndex, "av_interleaved_write_frame()", err);
    // The file is written through a buffer: a write that failed (a full
    // disk) shows in the I/O context, not in what the muxer returns.
    checkWrites(ost.FileIndex);
    if (content) ++job_.Outputs[static_cast<std::size_t>(ost.FileIndex)]->ContentPackets;
    job_.Callbacks.Alive();
}

void Transcoder::keepTimestampsIncreasing(OutputStream& ost, AVPacket* pkt) {
    const AVOutputFormat* format = outputContext(ost.FileIndex)->oformat;
    if (format->flags & AVFMT_NOTIMESTAMPS) return;
    // A damaged input's timestamps may go backwards: the muxer refuses them,
    // so they are moved on to the least it takes (strictly after the last
    // decoding time, unless the container allows equal ones).
    OutputStream& owner = ownerOf(ost);  // join mode: the groups share the stream
    const std::int64_t dts = pkt->dts, pts = pkt->pts, last = owner.LastMuxDts;
    const AVMediaType type = ost.Stream()->codecpar->codec_type;
    const bool strict = !(format->flags & AVFMT_TS_NONSTRICT) && type != AVMEDIA_TYPE_SUBTITLE &&
                        type != AVMEDIA_TYPE_DATA;
    if (dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE) pkt->dts = std::max(dts, last + (strict ? 1 : 0));
    if (pkt->dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) pkt->pts = std::max(pts, pkt->dts);
    if (pkt->dts != AV_NOPTS_VALUE) owner.LastMuxDts = pkt->dts;
    if ((pkt->dts == dts && pkt->pts == pts) || owner.TimestampsRepaired++) return;
    TFFLogger::Logger().Log(job_.Sender, llWarning,
                            StrFormat("Output stream #%d.%d: timestamps go backwards (pts %" PRId64 ", dts %" PRId64
                                      " after dts %" PRId64 "); written as pts %" PRId64 ", dts %" PRId64
                                      ", and so on for later ones",
                                      ost.FileIndex, ost.StreamIndex, pts, dts, last, pkt->pts, pkt->dts));
}

std::string Transcoder::outputName(int file) const {
    return PrintableName(job_.Outputs[static_cast<std::size_t>(file)]->FileName);
}

void Transcoder::checkWrites(int file) const {
    const AVIOContext* pb = outputContext(file)->pb;
    if (pb && pb->error < 0) throw FFmpegException(ErrorText(outputName(file), pb->error));
}

void Transcoder::throwWriteError(int file, const std::string& call, int err) const {
    // A failed write names the file and what the system said (no space, no
    // permission, a read-only file system); other refusals name the call.
    checkWrites(file);
    throw FFmpegException(ErrorText(call, err));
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
