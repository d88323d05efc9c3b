// Creating outputs: the container format, the video, audio and subtitle
// streams made from the options given since the last output and the opened
// inputs, metadata, and the file opened for writing. Encoders are chosen and
// their settings made here; the transcode opens them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/CustomFFmpeg.h"
#include "engine/options/OptionParsers.h"
#include "services/Formatting.h"
#include "services/StringFormat.h"
#include "services/LibraryNames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace kolmo {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The subtitle codec an output format takes when none is named: its own
// default, or timed text for the QuickTime family, whose muxers name none.
AVCodecID defaultSubtitleCodec(const AVOutputFormat& format) {
    if (format.subtitle_codec != AV_CODEC_ID_NONE) return format.subtitle_codec;
    static const char* const kTimedText[] = {"mp4", "mov", "3gp", "3g2", "ipod", "psp"};
    for (const char* name : kTimedText)
        if (std::strcmp(format.name, name) == 0) return AV_CODEC_ID_MOV_TEXT;
    return AV_CODEC_ID_NONE;
}

template <typename T, typename End>
bool listed(const T* list, T value, End end) {
    for (const T* p = list; p && *p != end; ++p)
        if (*p == value) return true;
    return false;
}

// The sample rate the encoder supports closest to the wanted one (the first
// of equally close ones); the wanted one when the encoder names none.
int closestSampleRate(const AVCodec* codec, int wanted) {
    if (!codec || !codec->supported_samplerates) return wanted;
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
    return best;
}

std::string isoTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return buf;
}

}  // namespace

const AVStream* TCustomFFmpeg::firstInputStream(AVMediaType type, bool firstOnly) const {
    const std::size_t count = firstOnly ? std::min<std::size_t>(1, inputs_.size()) : inputs_.size();
    for (std::size_t f = 0; f < count; ++f) {
        const AVFormatContext* ic = inputs_[f]->Context.get();
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            if (ic->streams[i]->codecpar->codec_type == type && ic->streams[i]->discard != AVDISCARD_ALL)
                return ic->streams[i];
    }
    return nullptr;
}

bool TCustomFFmpeg::defaultSubtitleEncoderFits(const AVOutputFormat& format, bool firstOnly) const {
    const AVStream* in = firstInputStream(AVMEDIA_TYPE_SUBTITLE, firstOnly);
    const AVCodec* encoder = avcodec_find_encoder(defaultSubtitleCodec(format));
    if (!in || !encoder) return false;
    // Text goes to text, pictures to pictures.
    const AVCodecDescriptor* from = avcodec_descriptor_get(in->codecpar->codec_id);
    const AVCodecDescriptor* to = avcodec_descriptor_get(encoder->id);
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    return from && to && (from->props & kinds) != 0 && (from->props & kinds) == (to->props & kinds);
}

bool TCustomFFmpeg::inputVideoDecodable(bool firstOnly) const {
    const std::size_t count = firstOnly ? std::min<std::size_t>(1, inputs_.size()) : inputs_.size();
    for (std::size_t f = 0; f < count; ++f) {
        const AVFormatContext* ic = inputs_[f]->Context.get();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->discard != AVDISCARD_ALL &&
                st->codecpar->format >= 0)
                return true;
        }
    }
    return false;
}

int TCustomFFmpeg::recordedStrictness(AVMediaType type) const {
    return OptionContexts().CodecDefaults(type)->strict_std_compliance;
}

AVStream* TCustomFFmpeg::newStream(OutputFile& output) {
    AVStream* st = avformat_new_stream(output.Context.get(), nullptr);
    if (!st) return nullptr;
    const int index = st->index;
    if (index < kMaxStreams) st->id = options_.StreamIdMap[static_cast<std::size_t>(index)];
    return st;
}

AVCodecContextPtr TCustomFFmpeg::newEncoder(const AVCodec* codec, AVCodecID id, AVMediaType type) {
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) throw FFmpegException("avcodec_alloc_context failed");
    enc->codec_type = type;
    enc->codec_id = id;
    enc->thread_count = options_.ThreadCount;
    return enc;
}

// ---- Video ------------------------------------------------------------------

void TCustomFFmpeg::NewVideoStream(OutputFile& output) {
    EngineOptions& o = options_;
    AVFormatContext* oc = output.Context.get();
    AVCodecContext* defaults = OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO);

    // Header placement; the defaults carry it too, so that a recorded "flags"
    // keeps it when copied onto the encoder.
    const bool globalHeader = (o.VideoGlobalHeader & 1) ||
                              (o.VideoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER));
    const bool localHeader = (o.VideoGlobalHeader & 2) != 0;
    if (globalHeader) defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (localHeader) defaults->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

    if (!o.VideoStreamCopy && o.FrameWidth > 0 && o.FrameHeight > 0 &&
        av_image_check_size(static_cast<unsigned>(o.FrameWidth), static_cast<unsigned>(o.FrameHeight), 0, nullptr) < 0) {
        o.VideoCodecName.clear();
        throw FFmpegException(StrFormat("Frame size %dx%d is too large", o.FrameWidth, o.FrameHeight));
    }
    const double ratio = static_cast<std::int64_t>(o.FrameWidth) * o.FrameHeight != 0
                             ? static_cast<double>(o.FrameAspectRatio) * o.FrameHeight / o.FrameWidth
                             : static_cast<double>(o.FrameAspectRatio) * 3.0 / 4.0;
    const AVRational sar = av_d2q(ratio, 255);

    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_VIDEO;
    AVStream* st = nullptr;
    if (o.VideoStreamCopy) {
        rec.StreamCopy = true;
        if (!(st = newStream(output))) {
            o.VideoCodecName.clear();
            throw FFmpegException("Could not alloc stream");
        }
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_tag = o.VideoCodecTag;
        st->codecpar->sample_aspect_ratio = sar;
        st->sample_aspect_ratio = sar;
    } else {
        AVRational rate = o.FrameRate.num ? o.FrameRate : AVRational{25, 1};
        AVCodecID id = AV_CODEC_ID_NONE;
        const AVCodec* codec = nullptr;
        if (!o.VideoCodecName.empty()) {
            // The strictness includes a recorded "strict", as for audio: the
            // message tells the user to add it, so it must help.
            if (!FindCodec(o.VideoCodecName, AVMEDIA_TYPE_VIDEO, recordedStrictness(AVMEDIA_TYPE_VIDEO), true,
                           id, &codec)) {
                o.VideoCodecName.clear();
                throw FFmpegException(lastErrMsg_);
            }
            rec.ForcedEncoder = codec;
        } else {
            id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
            codec = avcodec_find_encoder(id);
        }
        std::vector<RcOverrideEntry> rcOverride;
        if (o.VideoRcOverride) rcOverride = ParseRcOverride(*o.VideoRcOverride);

        AVCodecContextPtr enc = newEncoder(codec, id, AVMEDIA_TYPE_VIDEO);
        if (o.VideoCodecTag) enc->codec_tag = o.VideoCodecTag;
        if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (localHeader) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        ApplyGenericOptions(enc.get(), defaults, gaVideoEncoding);
        OptionContexts().ApplyLegacy(enc.get(), codec, LegacyKind::Video, this);

        if (codec && codec->supported_framerates && !o.ForceFps)
            rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        enc->width = o.FrameWidth;
        enc->height = o.FrameHeight;
        enc->sample_aspect_ratio = sar;

        AVPixelFormat pixFmt = static_cast<AVPixelFormat>(o.FramePixFmt);
        if (codec && codec->pix_fmts && !listed(codec->pix_fmts, pixFmt, AV_PIX_FMT_NONE)) {
            const bool mjpegLenient = codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < 0 &&
                                      (pixFmt == AV_PIX_FMT_YUV420P || pixFmt == AV_PIX_FMT_YUV422P);
            if (!mjpegLenient) pixFmt = codec->pix_fmts[0];
        }
        // Motion JPEG takes limited-range YUV only when the user relaxes the
        // standard; otherwise the full-range form of the same layout.
        if (codec && codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
            if (pixFmt == AV_PIX_FMT_YUV420P) pixFmt = AV_PIX_FMT_YUVJ420P;
            if (pixFmt == AV_PIX_FMT_YUV422P) pixFmt = AV_PIX_FMT_YUVJ422P;
            if (pixFmt == AV_PIX_FMT_YUV444P) pixFmt = AV_PIX_FMT_YUVJ444P;
        }
        if (codec && !o.FramePixFmtRequested) {
            const AVPixelFormat legacy = LegacyPixelFormat(*codec);
            if (legacy != AV_PIX_FMT_NONE) pixFmt = legacy;
        }
        enc->pix_fmt = pixFmt;

        if (o.IntraOnly) enc->gop_size = 0;
        if (o.VideoQScale != 0.0f || o.SameQuality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * o.VideoQScale);
        }
        auto setMatrix = [](std::uint16_t*& target, const QuantMatrix& m) {
            av_freep(&target);
            target = static_cast<std::uint16_t*>(av_malloc(sizeof(std::uint16_t) * m.size()));
            if (!target) throw FFmpegException("Could not alloc stream");
            std::copy(m.begin(), m.end(), target);
        };
        if (o.IntraMatrix) setMatrix(enc->intra_matrix, *o.IntraMatrix);
        if (o.InterMatrix) setMatrix(enc->inter_matrix, *o.InterMatrix);
        if (!rcOverride.empty()) {
            av_freep(&enc->rc_override);
            enc->rc_override = static_cast<RcOverride*>(av_calloc(rcOverride.size(), sizeof(RcOverride)));
            if (!enc->rc_override) throw FFmpegException("Could not alloc stream");
            for (std::size_t i = 0; i < rcOverride.size(); ++i) {
                enc->rc_override[i].start_frame = rcOverride[i].StartFrame;
                enc->rc_override[i].end_frame = rcOverride[i].EndFrame;
                enc->rc_override[i].qscale = rcOverride[i].QScale;
                enc->rc_override[i].quality_factor = rcOverride[i].QualityFactor;
            }
            enc->rc_override_count = static_cast<int>(rcOverride.size());
        }
        if (enc->rc_initial_buffer_occupancy == 0)
            enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
        // The encoders of this generation have no motion-estimation threshold;
        // MeThreshold only makes the decoders export motion vectors.
        enc->intra_dc_precision = o.IntraDcPrecision - 8;
        if (o.DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
        if (o.PassNumber == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
        if (o.PassNumber == 2) enc->flags |= AV_CODEC_FLAG_PASS2;

        if (!(st = newStream(output))) {
            o.VideoCodecName.clear();
            throw FFmpegException("Could not alloc stream");
        }
        st->sample_aspect_ratio = sar;
        avcodec_parameters_from_context(st->codecpar, enc.get());
        rec.Encoder = std::move(enc);
    }
    rec.Stream = st;
    rec.Bsfs = std::move(o.VideoBsfChain);
    o.VideoBsfChain.clear();
    output.Streams.push_back(std::move(rec));
    ++outputStreamCount_;

    if (!o.VideoLanguage.empty()) {
        av_dict_set(&st->metadata, "language", o.VideoLanguage.c_str(), 0);
        o.VideoLanguage.clear();
    }
    o.VideoDisable = false;
    o.VideoCodecName.clear();
    o.VideoStreamCopy = 0;
    o.FramePixFmt = -1;
    o.FramePixFmtRequested = false;
}

// ---- Audio ------------------------------------------------------------------

void TCustomFFmpeg::NewAudioStream(OutputFile& output) {
    EngineOptions& o = options_;
    AVFormatContext* oc = output.Context.get();
    AVCodecContext* defaults = OptionContexts().CodecDefaults(AVMEDIA_TYPE_AUDIO);
    const bool globalHeader = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    if (globalHeader) defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    auto allocFailed = [&o]() {
        o.AudioCodecName.clear();
        o.AudioLanguage.clear();
        return FFmpegException("Could not alloc stream");
    };

    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_AUDIO;
    AVStream* st = nullptr;
    if (o.AudioStreamCopy) {
        rec.StreamCopy = true;
        if (!(st = newStream(output))) throw allocFailed();
        st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        st->codecpar->codec_tag = o.AudioCodecTag;
        av_channel_layout_uninit(&st->codecpar->ch_layout);
        av_channel_layout_default(&st->codecpar->ch_layout, o.AudioChannels);
        st->codecpar->sample_rate = o.AudioSampleRate;
    } else {
        AVCodecID id = AV_CODEC_ID_NONE;
        const AVCodec* codec = nullptr;
        if (!o.AudioCodecName.empty()) {
            if (!FindCodec(o.AudioCodecName, AVMEDIA_TYPE_AUDIO, recordedStrictness(AVMEDIA_TYPE_AUDIO), true,
                           id, &codec))
                throw FFmpegException(lastErrMsg_);
            rec.ForcedEncoder = codec;
        } else {
            id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
            codec = avcodec_find_encoder(id);
        }
        AVCodecContextPtr enc = newEncoder(codec, id, AVMEDIA_TYPE_AUDIO);
        if (o.AudioCodecTag) enc->codec_tag = o.AudioCodecTag;
        if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ApplyGenericOptions(enc.get(), defaults, gaAudioEncoding);
        OptionContexts().ApplyLegacy(enc.get(), codec, LegacyKind::Audio, this);

        if (o.AudioQScale > kNoAudioQScale) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * o.AudioQScale);
        }
        // A layout that does not match the channel count means "unknown":
        // the usual layout for that many channels.
        av_channel_layout_uninit(&enc->ch_layout);
        const std::uint64_t mask = static_cast<std::uint64_t>(o.AudioChannelLayout);
        if (mask != 0 && __builtin_popcountll(mask) == o.AudioChannels)
            av_channel_layout_from_mask(&enc->ch_layout, mask);
        else
            av_channel_layout_default(&enc->ch_layout, o.AudioChannels);

        AVSampleFormat sampleFmt = static_cast<AVSampleFormat>(o.AudioSampleFmt);
        if (codec && codec->sample_fmts && !listed(codec->sample_fmts, sampleFmt, AV_SAMPLE_FMT_NONE))
            sampleFmt = codec->sample_fmts[0];
        enc->sample_fmt = sampleFmt;

        enc->sample_rate = closestSampleRate(codec, o.AudioSampleRate);
        if (enc->sample_rate != o.AudioSampleRate)
            LogFmt(llWarning, "Requested sampling rate unsupported using closest supported (%d)", enc->sample_rate);
        // The time base follows the rate the encoder will really run at.
        enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};

        if (!(st = newStream(output))) throw allocFailed();
        avcodec_parameters_from_context(st->codecpar, enc.get());
        rec.Encoder = std::move(enc);
    }
    rec.Stream = st;
    rec.Bsfs = std::move(o.AudioBsfChain);
    o.AudioBsfChain.clear();
    output.Streams.push_back(std::move(rec));
    ++outputStreamCount_;

    if (!o.AudioLanguage.empty()) {
        av_dict_set(&st->metadata, "language", o.AudioLanguage.c_str(), 0);
        o.AudioLanguage.clear();
    }
    o.AudioDisable = false;
    o.AudioCodecName.clear();
    o.AudioStreamCopy = 0;
}

// ---- Subtitles ----------------------------------------------------------------

void TCustomFFmpeg::NewSubtitleStream(OutputFile& output) {
    EngineOptions& o = options_;
    auto allocFailed = [&o]() {
        o.SubtitleCodecName.clear();
        o.SubtitleLanguage.clear();
        return FFmpegException("Could not alloc stream");
    };

    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_SUBTITLE;
    AVStream* st = nullptr;
    if (o.SubtitleStreamCopy) {
        rec.StreamCopy = true;
        if (!(st = newStream(output))) throw allocFailed();
        st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st->codecpar->codec_tag = o.SubtitleCodecTag;
    } else {
        // Without a name, the container's default subtitle encoder (the
        // caller checked that it takes the input's subtitles).
        AVCodecID id = AV_CODEC_ID_NONE;
        const AVCodec* codec = nullptr;
        if (o.SubtitleCodecName.empty()) {
            id = defaultSubtitleCodec(*output.Context->oformat);
            codec = avcodec_find_encoder(id);
        } else if (!FindCodec(o.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, recordedStrictness(AVMEDIA_TYPE_SUBTITLE),
                              true, id, &codec)) {
            throw FFmpegException(lastErrMsg_);
        } else {
            rec.ForcedEncoder = codec;
        }
        AVCodecContextPtr enc = newEncoder(codec, id, AVMEDIA_TYPE_SUBTITLE);
        enc->time_base = AVRational{1, 1000};  // display times count in milliseconds
        if (o.SubtitleCodecTag) enc->codec_tag = o.SubtitleCodecTag;
        ApplyGenericOptions(enc.get(), OptionContexts().CodecDefaults(AVMEDIA_TYPE_SUBTITLE), gaSubtitleEncoding);
        if (!(st = newStream(output))) throw allocFailed();
        avcodec_parameters_from_context(st->codecpar, enc.get());
        rec.Encoder = std::move(enc);
    }
    rec.Stream = st;
    rec.Bsfs = std::move(o.SubtitleBsfChain);
    o.SubtitleBsfChain.clear();
    output.Streams.push_back(std::move(rec));
    ++outputStreamCount_;

    if (!o.SubtitleLanguage.empty()) {
        av_dict_set(&st->metadata, "language", o.SubtitleLanguage.c_str(), 0);
        o.SubtitleLanguage.clear();
    }
    o.SubtitleDisable = false;
    o.SubtitleCodecName.clear();
    o.SubtitleStreamCopy = 0;
}

// ---- The output file ----------------------------------------------------------

int TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
    if (joinMode_) {
        lastErrMsg_ = "Cannot join more than one output file.";
        return -1;
    }
    // A failure leaves the engine as it was: no output slot, no stream counted.
    const std::size_t outputsBefore = outputs_.size();
    const int streamsBefore = outputStreamCount_;
    int result = -1;
    try {
        result = openOutput(fileName, join);
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
    }
    if (result < 0) {
        outputs_.resize(outputsBefore);
        outputStreamCount_ = streamsBefore;
    }
    return result;
}

int TCustomFFmpeg::openOutput(const std::string& fileName, bool join) {
    EngineOptions& o = options_;
    auto fail = [this](const std::string& message) {
        lastErrMsg_ = message;
        return -1;
    };
    if (OutputFileCount() >= kMaxFiles)
        return fail("Too many output files (at most " + std::to_string(kMaxFiles) + ")");

    filtersEnabled_ = !o.VideoFilters.empty();
    auto output = std::make_shared<OutputFile>();
    output->FileName = fileName;
    output->LibraryName = ToLibraryName(fileName);

    // The container format.
    const AVOutputFormat* format = nullptr;
    if (!o.ForcedFormatName.empty()) {
        format = av_guess_format(o.ForcedFormatName.c_str(), nullptr, nullptr);
        if (!format && o.ForcedFormatName == "ffm")
            return fail("Requested output format 'ffm' (server feeds) is not supported by the media libraries");
        if (!format)
            return fail("Requested output format '" + o.ForcedFormatName + "' is not a suitable output format");
        o.ForcedFormatName.clear();
    } else {
        format = av_guess_format(nullptr, output->LibraryName.c_str(), nullptr);
        if (!format && endsWith(fileName, ".ffm"))
            return fail("Server feeds (ffm) are not supported by the media libraries: '" + fileName + "'");
        if (!format) return fail("Unable to find a suitable output format for '" + fileName + "'");
    }
    {
        AVFormatContext* raw = nullptr;
        const int ret = avformat_alloc_output_context2(&raw, format, nullptr, output->LibraryName.c_str());
        if (ret < 0 || !raw) throw FFmpegException("avformat_alloc_context failed");
        output->Context.reset(raw);
    }
    AVFormatContext* oc = output->Context.get();

    // The streams.
    bool useVideo = o.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE || !o.VideoCodecName.empty();
    bool useAudio = o.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE || !o.AudioCodecName.empty();
    bool useSubtitle =
        o.SubtitleStreamCopy || defaultSubtitleCodec(*format) != AV_CODEC_ID_NONE || !o.SubtitleCodecName.empty();
    bool inputSubtitles = false;
    if (!inputs_.empty()) {
        try {
            const InputStreamKinds kinds = CheckInputs(join);
            inputSubtitles = kinds.HasSubtitle;
            useVideo = useVideo && kinds.HasVideo;
            useAudio = useAudio && kinds.HasAudio;
            useSubtitle = useSubtitle && kinds.HasSubtitle;
        } catch (const FFmpegException& e) {
            return fail(std::string("check_audio_video_sub_inputs fail: ") + e.what());
        }
    }
    if (o.AudioDisable) useAudio = false;
    if (o.VideoDisable) useVideo = false;
    const bool subtitleDisabled = o.SubtitleDisable;
    if (inputSubtitles && !subtitleDisabled && !o.SubtitleStreamCopy && o.SubtitleCodecName.empty() &&
        !defaultSubtitleEncoderFits(*format, join)) {
        LogFmt(llWarning, "Output file #%d (%s) has no subtitle encoder for the input's subtitles: subtitles left out",
               OutputFileCount(), format->name);
        useSubtitle = false;
    }
    // Pictures the stream scan could not decode cannot be converted; other
    // streams still can.
    if (useVideo && !o.VideoStreamCopy && (useAudio || (useSubtitle && !subtitleDisabled)) &&
        !inputs_.empty() && !inputVideoDecodable(join)) {
        LogFmt(llWarning, "Input video has an unknown pixel format: video left out of output file #%d",
               OutputFileCount());
        useVideo = false;
    }
    try {
        if (useVideo) NewVideoStream(*output);
    } catch (const FFmpegException& e) {
        return fail(std::string("new_video_stream fail: ") + e.what());
    }
    try {
        if (useAudio) NewAudioStream(*output);
    } catch (const FFmpegException& e) {
        return fail(std::string("new_audio_stream fail: ") + e.what());
    }
    try {
        if (useSubtitle && !subtitleDisabled) NewSubtitleStream(*output);
    } catch (const FFmpegException& e) {
        return fail(std::string("new_subtitle_stream fail: ") + e.what());
    }

    // The recording time stamp and the metadata (the first of equal keys wins).
    if (o.RecTimestamp != 0) av_dict_set(&oc->metadata, "creation_time", isoTime(o.RecTimestamp).c_str(), 0);
    for (auto it = o.Metadata.rbegin(); it != o.Metadata.rend(); ++it)
        av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    o.Metadata.clear();

    outputs_.push_back(output);

    if (NeedsFrameNumber(*format) && !av_filename_number_test(output->LibraryName.c_str()))
        return fail(ErrorText(fileName, AVERROR(EDOM)));

    if (!(format->flags & AVFMT_NOFILE)) {
        AVIOContext* pb = nullptr;
        const int ret = OpenLibraryIO(&pb, output->LibraryName, AVIO_FLAG_WRITE);
        if (ret < 0) return fail(ErrorText(fileName, ret));
        output->IO.reset(pb);
        oc->pb = pb;
        oc->flags |= AVFMT_FLAG_CUSTOM_IO;  // closed by output->IO, not by the context
    }

    // Muxing parameters. The preload lives in the muxers that use it.
    oc->max_delay = static_cast<int>(o.MuxMaxDelay * 1000000);
    if (oc->priv_data && oc->oformat->priv_class) {  // priv_data starts with its class only then
        if (av_opt_find(oc->priv_data, "preload", nullptr, 0, 0))
            av_opt_set_int(oc->priv_data, "preload", static_cast<std::int64_t>(o.MuxPreload * 1000000), 0);
        if (av_opt_find(oc->priv_data, "loop", nullptr, 0, 0))
            av_opt_set_int(oc->priv_data, "loop", o.LoopOutput, 0);
    }
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    ApplyGenericOptions(oc, OptionContexts().FormatDefaults(), gaEncoding);
    OptionContexts().ApplyLegacy(oc, this);

    o.StreamIdMap.fill(0);

    if (join && inputs_.size() > 1) {
        joinMode_ = true;
        std::int64_t sum = 0;
        for (const auto& in : inputs_)
            if (in->Context->duration != AV_NOPTS_VALUE) sum += in->Context->duration;
        SetTotalDuration(sum != 0 ? sum : -1);
        for (std::size_t k = 1; k < inputs_.size(); ++k) outputs_.push_back(output);
    }
    return OutputFileCount();
}

}  // namespace kolmo
