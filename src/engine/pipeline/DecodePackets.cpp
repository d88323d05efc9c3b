// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding: a packet becomes pictures, sound blocks or subtitles, which go to the output paths.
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

// Turns one packet of an input stream into output. Copied streams skip the decoder; for the
// others, decode() loops over the frames the decoder gives and hands each to videoOut or audioOut,
// which pass it to the encoders of the output streams fed by this input, and the encoded packets
// end in writeFrame. A null packet drains the decoder at the end of an input. ist.Pts and
// ist.NextPts, in microseconds, carry the stream's clock between calls, and frame_, filterIn_ and
// filterOut_ are reused for each picture, so their contents last only until the next one.
int Transcoder::outputPacket(InputStream& ist, int istIndex, const AVPacket* pkt) {
    // NextPts has no value before the first packet, so the prediction starts from the current
    // position.
    if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
    // The packet's dts resets both clocks: 180000 in a 1/90000 time base becomes 2000000. Without
    // a dts the prediction from the last frame stands.
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist.Pts = ist.NextPts = av_rescale_q(pkt->dts, ist.Stream()->time_base, AV_TIME_BASE_Q);

    // A copied stream holds nothing back, so a null packet has nothing to do here.
    if (!ist.DecodingNeeded) {
        if (pkt) passThrough(ist, istIndex, pkt);
        return 0;
    }
    switch (ist.Stream()->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return decodeVideo(ist, istIndex, pkt);
        case AVMEDIA_TYPE_AUDIO:
            return decodeAudio(ist, istIndex, pkt);
        case AVMEDIA_TYPE_SUBTITLE:
            return decodeSubtitle(ist, istIndex, pkt);
        default:
            return -1;
    }
}

template <typename OnFrame>
int Transcoder::decode(InputStream& ist, const AVPacket* pkt, OnFrame&& onFrame) {
    // A null packet starts draining. AVERROR_EOF means the decoder was already drained; the loop
    // below then finds nothing and returns 0. Because each call takes frames until EAGAIN, the
    // decoder has room for the next packet.
    int err = avcodec_send_packet(ist.Decoder(), pkt);
    if (err < 0 && err != AVERROR_EOF) return -1;
    for (;;) {
        err = avcodec_receive_frame(ist.Decoder(), frame_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
        if (err < 0) return -1;
        onFrame(frame_.get());
        av_frame_unref(frame_.get());
    }
}

int Transcoder::decodeVideo(InputStream& ist, int istIndex, const AVPacket* pkt) {
    const int result = decode(ist, pkt, [&](AVFrame* frame) {
        ist.Quality = static_cast<float>(frame->quality);
        // With reordered or missing timestamps the decoder's best guess is used, otherwise the
        // time predicted from the previous picture.
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            ist.Pts = av_rescale_q(frame->best_effort_timestamp, ist.Stream()->time_base, AV_TIME_BASE_Q);
        else
            ist.Pts = ist.NextPts;
        // The next picture is expected one frame later.
        AVRational rate = ist.Decoder()->framerate;
        // A decoder that knows no frame rate leaves it 0/0 or 0/1, so the container's average is
        // tried. If that is unknown too, NextPts keeps its old value.
        if (!rate.num || !rate.den) rate = ist.Stream()->avg_frame_rate;
        if (rate.num && rate.den) {
            const int ticks = 1 + frame->repeat_pict;
            // At 25 frames per second and no repeat, the next picture is expected 40000
            // microseconds later.
            ist.NextPts = ist.Pts + av_rescale_q(ticks, av_inv_q(rate), AV_TIME_BASE_Q);
        }
        videoOut(ist, istIndex, frame);
    });
    if (result < 0) return result;
    // Stream copies of the same input take the packet itself.
    copyToOutputs(ist, istIndex, pkt);
    return 0;
}

// The order matters: deinterlacing works on the lines as decoded, so it comes before the picture
// is turned, while the hooks see it upright. Without filters the picture goes straight out.
void Transcoder::videoOut(InputStream& ist, int istIndex, const AVFrame* decoded) {
    const AVFrame* picture = decoded;
    if (job_.Preprocessor) picture = job_.Preprocessor->Deinterlace(picture);
    if (ist.Upright) picture = ist.Upright->Turn(picture, ist.Pts);
    if (job_.Preprocessor) picture = job_.Preprocessor->RunHooks(picture, ist.Pts);
    if (!ist.Filters) {
        pictureOut(ist, istIndex, picture, ist.Pts);
        return;
    }
    AVFrame* in = filterIn_.get();
    av_frame_unref(in);
    // A new reference lets the timestamp be set without touching the decoded picture, which is
    // const here.
    if (av_frame_ref(in, picture) < 0) throw FFmpegException("Error while filtering video");
    in->pts = ist.Pts;
    ist.Filters->Push(in);
    av_frame_unref(in);
    AVFrame* out = filterOut_.get();
    // One picture pushed may give none, one or several back. Each moves ist.Pts to its own time,
    // which outputs synchronised to this input read.
    while (ist.Filters->Pull(out)) {
        ist.Pts = out->pts;
        pictureOut(ist, istIndex, out, out->pts);
        av_frame_unref(out);
    }
}

void Transcoder::pictureOut(InputStream& ist, int istIndex, const AVFrame* picture, std::int64_t pts) {
    emulateRate(ist, pts);
    // Pictures before the wanted start are decoded, since later ones may depend on them, but not
    // encoded.
    if (pts < ist.KeepFrom || (opt_.StartTime != 0 && pts < opt_.StartTime)) return;
    for (auto& ost : outputStreams_) {
        if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
        OutputStream& owner = ownerOf(ost);
        if (!owner.Video) continue;
        // An output synchronised to another input takes that stream's current clock instead of
        // this picture's time.
        const std::int64_t syncPts = ost.SyncInput == &ist ? pts : ost.SyncInput->Pts;
        const int size = owner.Video->Process(picture, syncPts, ist.Quality, ist.FileIndex, ist.StreamIndex,
                                              videoCounters_, videoHooks(ost, owner));
        if (size > 0 && !opt_.VstatsFileName.empty()) writeVideoStats(owner, size);
    }
}

// The hooks hold references to ost and owner, so they must not outlive these or a reallocation of
// outputStreams_.
VideoOutputPath::Hooks Transcoder::videoHooks(OutputStream& ost, OutputStream& owner) {
    VideoOutputPath::Hooks hooks;
    hooks.packets = [this, &ost](AVPacket* p) { writeFrame(ost, p); };
    hooks.stop = job_.Callbacks.StopRequested;
    if (job_.Preview)
        hooks.preview = [this](const AVFrame* f, std::int64_t ptsUs) {
            job_.Preview->Offer(f, job_.Preprocessor ? job_.Preprocessor->HookFrameCount() : 0, ptsUs, av_gettime(),
                                job_.Callbacks.PreviewInterval());
        };
    if (owner.LogFile) hooks.stats = [&owner](const char* text) { std::fputs(text, owner.LogFile.get()); };
    return hooks;
}

void Transcoder::emulateRate(const InputStream& ist, std::int64_t pts) const {
    if (!opt_.RateEmulation) return;
    // Media time minus the wall-clock time since the input started. At pts 2000000 after 1.5 s the
    // result is 500000, a sleep of 500 ms; a lead of 1 ms or less is not slept off.
    const std::int64_t ahead = pts - (av_gettime() - ist.Start);
    if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
}

int Transcoder::decodeAudio(InputStream& ist, int istIndex, const AVPacket* pkt) {
    const int result = decode(ist, pkt, [&](AVFrame* block) {
        // A decoder with threads of its own gives a block some packets after
        // the packet it came from: its own timestamp says where it belongs.
        if (block->best_effort_timestamp != AV_NOPTS_VALUE)
            ist.Pts = ist.NextPts =
                av_rescale_q(block->best_effort_timestamp, ist.Stream()->time_base, AV_TIME_BASE_Q);
        // A block without a timestamp starts where the previous one ended.
        ist.Pts = ist.NextPts;
        const int rate = block->sample_rate > 0 ? block->sample_rate : ist.Decoder()->sample_rate;
        // 1024 samples at 48000 Hz add 21333 microseconds. The multiplication is done in 64 bits,
        // as 4096 samples would already overflow an int.
        if (rate > 0) ist.NextPts += static_cast<std::int64_t>(AV_TIME_BASE) * block->nb_samples / rate;
        audioOut(ist, istIndex, block);
    });
    if (result < 0) return result;
    copyToOutputs(ist, istIndex, pkt);
    return 0;
}

void Transcoder::audioOut(InputStream& ist, int istIndex, AVFrame* block) {
    if (opt_.AudioVolume != 256) {
        // The volume is changed in place, and the decoder may still share the buffer, so the block
        // needs a copy of its own first.
        if (av_frame_make_writable(block) < 0) throw FFmpegException("Out of memory in do_audio_out");
        ApplyVolume(block, opt_.AudioVolume);
    }
    emulateRate(ist, ist.Pts);
    // A block that reaches past the start of a seeked input is kept whole.
    if (ist.NextPts <= ist.KeepFrom || (opt_.StartTime != 0 && ist.Pts < opt_.StartTime)) return;
    for (auto& ost : outputStreams_) {
        if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
        OutputStream& owner = ownerOf(ost);
        if (!owner.Audio) continue;
        // EncodedBytes is a running total, so the difference is what this block added.
        const std::int64_t bytesBefore = owner.Audio->EncodedBytes();
        owner.Audio->Process(block, ost.SyncInput->Pts, ist.IsStart, [&](AVPacket* p) { writeFrame(ost, p); });
        totals_.AudioSize += owner.Audio->EncodedBytes() - bytesBefore;
    }
}

// Unlike video and audio, copied outputs are served inside the callback, so a packet is copied
// only when it decodes to a subtitle.
int Transcoder::decodeSubtitle(InputStream& ist, int istIndex, const AVPacket* pkt) {
    if (!pkt) return 0;  // subtitle decoders keep nothing back
    return DecodeSubtitle(ist.Decoder(), pkt, [&](AVSubtitle& sub) {
        if (opt_.StartTime != 0 && ist.Pts < opt_.StartTime) return;
        for (auto& ost : outputStreams_) {
            if (ost.SourceIndex != istIndex) continue;
            if (ost.Subtitle) {
                ost.Subtitle->Process(&sub, pkt->pts, ist.Stream()->time_base, [&](AVPacket* out) { writeFrame(ost, out); });
                ++ost.FrameNumber;
            } else if (ost.Copy()) {
                copyPacket(ost, ist, pkt);
            }
        }
    });
}

}  // namespace kolmo
