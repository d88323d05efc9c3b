// SPDX-License-Identifier: GPL-2.0-or-later
// Stream copy: packets of streams that are not decoded go to their outputs as they are, retimed.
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

// Moves the input stream's clock on by one packet, then offers the packet to each copying output
// fed by that stream. Each output gets its own packet reference, with times converted to its time
// base and counted from the start time. The clock step comes from the packet's duration, else the
// audio frame size, else the average frame rate; with none of these NextPts stays put.
void Transcoder::passThrough(InputStream& ist, int istIndex, const AVPacket* pkt) {
    // Without decoding the clock advances by the packet's length.
    const AVCodecParameters* par = ist.Stream()->codecpar;
    if (pkt->duration > 0) {
        ist.NextPts += av_rescale_q(pkt->duration, ist.Stream()->time_base, AV_TIME_BASE_Q);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0) {
        // The 64-bit cast comes first because 4096 samples times 1000000 would overflow an int;
        // 1024 samples at 48000 Hz add 21333 microseconds.
        ist.NextPts += static_cast<std::int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream()->avg_frame_rate.num > 0) {
        ist.NextPts += av_rescale_q(1, av_inv_q(ist.Stream()->avg_frame_rate), AV_TIME_BASE_Q);
    }
    copyToOutputs(ist, istIndex, pkt);
}

void Transcoder::copyToOutputs(InputStream& ist, int istIndex, const AVPacket* pkt) {
    // Pts and StartTime are both in microseconds; a StartTime of 0 turns the check off, so
    // negative times pass.
    if (!pkt || (opt_.StartTime != 0 && ist.Pts < opt_.StartTime)) return;
    for (auto& ost : outputStreams_)
        if (ost.SourceIndex == istIndex && ost.Copy()) copyPacket(ost, ist, pkt);
}

void Transcoder::copyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt) {
    // FrameNumber stays 0 until a packet is written, so all packets before the first key frame are
    // dropped unless the option allows them.
    if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !opt_.CopyInitialNonKeyframes)
        return;
    const AVRational inTb = ist.Stream()->time_base;
    const AVRational outTb = ost.Stream()->time_base;
    const std::int64_t start = av_rescale_q(opt_.StartTime, AV_TIME_BASE_Q, outTb);
    AVPacketPtr out = makePacket();
    if (av_packet_ref(out.get(), pkt) < 0) throw FFmpegException("av_mallocz fail");
    // With a start of 2 s and an output base of 1/1000, pts 270000 in 1/90000 becomes 3000 - 2000
    // = 1000.
    out->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(pkt->pts, inTb, outTb) - start;
    // A missing pts stays missing, but a missing dts is filled from the input clock.
    out->dts = pkt->dts == AV_NOPTS_VALUE ? av_rescale_q(ist.Pts, AV_TIME_BASE_Q, outTb) - start
                                          : av_rescale_q(pkt->dts, inTb, outTb) - start;
    out->duration = av_rescale_q(pkt->duration, inTb, outTb);
    // Copied video bytes are kept apart from the encoder's count; printReport adds the two.
    if (ost.Stream()->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        copiedVideoSize_ += pkt->size;
    else if (ost.Stream()->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        totals_.AudioSize += pkt->size;
    writeFrame(ost, out.get());
    ++ost.FrameNumber;
}

}  // namespace kolmo
