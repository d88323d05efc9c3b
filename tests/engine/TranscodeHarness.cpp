// SPDX-License-Identifier: GPL-2.0-or-later
#include "TranscodeHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace kolmo::testing {

namespace {

// Builds an output file with its streams and encoders from a HarnessOutput, wraps it with the
// inputs in a TTranscodeJob and lets a Transcoder run it. RunTranscode opens the inputs and passes
// them to RunTranscodeOver, which does the rest. The two encoder functions only fill in codec
// contexts, taking from the input's parameters what the spec leaves at zero; they do not open
// them. Setup failures are thrown as runtime_error, while the outcome of the run comes back in
// HarnessResult.
AVCodecContextPtr videoEncoder(const HarnessOutput& spec, const AVCodecParameters* in,
                               AVRational inRate, const AVOutputFormat* of) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.videoCodec.c_str());
    if (!codec) throw std::runtime_error("no encoder " + spec.videoCodec);
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = spec.width ? spec.width : in->width;
    enc->height = spec.height ? spec.height : in->height;
    const AVRational rate = spec.frameRate.num ? spec.frameRate : inRate;
    // One tick per frame: a rate of 30000/1001 gives a time base of 1001/30000.
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->pix_fmt = spec.pixelFormat != AV_PIX_FMT_NONE ? spec.pixelFormat
                   : codec->pix_fmts                   ? codec->pix_fmts[0]
                                                       : AV_PIX_FMT_YUV420P;
    if (spec.videoBitrate) enc->bit_rate = spec.videoBitrate;
    // Searching the children reaches the encoder's private options, such as the preset of libx264,
    // besides the general ones of the context.
    for (const auto& [k, v] : spec.videoOptions) av_opt_set(enc.get(), k.c_str(), v.c_str(), AV_OPT_SEARCH_CHILDREN);
    // Such muxers want the codec headers once in the container's header, not in the packets. The
    // flag has to be set before the encoder is opened.
    if (of->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return enc;
}

AVCodecContextPtr audioEncoder(const HarnessOutput& spec, const AVCodecParameters* in,
                               const AVOutputFormat* of) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioCodec.c_str());
    if (!codec) throw std::runtime_error("no encoder " + spec.audioCodec);
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->sample_rate = spec.sampleRate ? spec.sampleRate : in->sample_rate;
    // Only the channel count comes from the input, not its layout: the encoder gets the library's
    // default layout for that count.
    av_channel_layout_default(&enc->ch_layout, spec.channels ? spec.channels : in->ch_layout.nb_channels);
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // One tick per sample, so at 48000 Hz a timestamp of 48000 is one second.
    enc->time_base = AVRational{1, enc->sample_rate};
    enc->bit_rate = 64000;
    if (of->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return enc;
}

}  // namespace

HarnessResult RunTranscode(const std::vector<std::filesystem::path>& inputs,
                           const std::filesystem::path& output, const HarnessOutput& spec,
                           const EngineOptions& options, bool joinMode) {
    // The files as the engine's opening leaves them, without stream entries
    // for the inputs: the run chooses decoders by codec id.
    std::vector<std::unique_ptr<InputFile>> opened;
    // opened owns the files and ins only points to them; opened must live until RunTranscodeOver
    // has returned.
    std::vector<InputFile*> ins;
    for (const auto& p : inputs) {
        AVFormatContext* ic = nullptr;
        if (avformat_open_input(&ic, p.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open " + p.string());
        opened.push_back(std::make_unique<InputFile>());
        // Handing the context over at once means it is released if opening a later input throws.
        opened.back()->Context.reset(ic);
        avformat_find_stream_info(ic, nullptr);
        ins.push_back(opened.back().get());
    }
    return RunTranscodeOver(ins, output, spec, options, joinMode);
}

HarnessResult RunTranscodeOver(const std::vector<InputFile*>& ins, const std::filesystem::path& output,
                               const HarnessOutput& spec, const EngineOptions& options, bool joinMode) {
    AVFormatContext* rawOut = nullptr;
    // The muxer is chosen from the output's file name, so the extension matters; rawOut stays null
    // when none fits.
    avformat_alloc_output_context2(&rawOut, nullptr, nullptr, output.c_str());
    if (!rawOut) throw std::runtime_error("no muxer for " + output.string());
    OutputFile out;
    out.Context.reset(rawOut);
    AVFormatContext* oc = rawOut;

    // Output streams are modelled on the first input alone, also when joining, so ins must not be
    // empty.
    AVFormatContext* first = ins[0]->Context.get();
    auto addStream = [&](AVMediaType type, const std::string& codec) {
        const int idx = av_find_best_stream(first, type, -1, -1, nullptr, 0);
        // An empty codec name or an input without such a stream leaves the output without it; this
        // is not an error.
        if (codec.empty() || idx < 0) return;
        AVStream* ist = first->streams[idx];
        AVStream* st = avformat_new_stream(oc, nullptr);
        OutputStream rec;
        rec.Stream = st;
        rec.Type = type;
        st->codecpar->codec_type = type;
        // A copied stream gets neither an encoder nor a codec id here, only its media type and the
        // StreamCopy mark.
        if (codec == "copy") {
            rec.StreamCopy = true;
        } else {
            rec.Encoder = type == AVMEDIA_TYPE_VIDEO
                              ? videoEncoder(spec, ist->codecpar, av_guess_frame_rate(first, ist, nullptr), oc->oformat)
                              : audioEncoder(spec, ist->codecpar, oc->oformat);
            st->codecpar->codec_id = rec.Encoder->codec_id;
        }
        out.Streams.push_back(std::move(rec));
    };
    // Video is added first, so it is stream 0 whenever the output has both kinds.
    addStream(AVMEDIA_TYPE_VIDEO, spec.videoCodec);
    addStream(AVMEDIA_TYPE_AUDIO, spec.audioCodec);
    if (avio_open(&oc->pb, output.c_str(), AVIO_FLAG_WRITE) < 0) throw std::runtime_error("open output");

    HarnessResult result;
    std::unique_ptr<Transcoder> t;
    {
        // The job goes out of scope before the run, as the engine's does: the
        // transcoder must not depend on it.
        TTranscodeJob job;
        for (InputFile* in : ins) job.Inputs.push_back(in);
        job.Outputs.push_back(&out);
        // Joining lists the same output once per input: three inputs give three entries, all
        // pointing to out.
        if (joinMode)
            for (std::size_t i = 1; i < ins.size(); ++i) job.Outputs.push_back(&out);
        job.Options = &options;
        job.JoinMode = joinMode;
        job.Callbacks.StopRequested = [] { return false; };
        // Writes to result by reference during the run. result and out are declared before t, so
        // they are still there when the transcoder is destroyed.
        job.Callbacks.Report = [&](const TReportResult& r) { result.reports += r.CallProgress; };
        job.Callbacks.HasProgressCallback = [] { return true; };
        job.Callbacks.TotalDuration = [] { return std::int64_t{-1}; };
        job.Callbacks.ReportInterval = [] { return std::int64_t{0}; };
        job.Callbacks.PreviewInterval = [] { return std::int64_t{100000}; };
        t = std::make_unique<Transcoder>(job);
    }
    result.finished = t->Run();
    // Taken after Run has returned, so the totals cover the whole run.
    result.totals = t->Totals();
    return result;
}

}  // namespace kolmo::testing
