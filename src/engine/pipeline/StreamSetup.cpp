// SPDX-License-Identifier: GPL-2.0-or-later
// Output stream set-up: parameters of copied streams, encoder settings, two-pass files and the
// video, audio and subtitle paths.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StatedLength.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/FileUtil.h"
#include "services/Formatting.h"
#include "services/MediaText.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace kolmo {

namespace {

// An encoded stream names the encoder that made it, not the source's (whose
// tag the stream's other tags brought along).
void nameTheEncoder(AVStream* stream, const AVCodecContext* encoder) {
    if (!encoder || !encoder->codec) return;
    const std::string name = std::string(LIBAVCODEC_IDENT) + " " + encoder->codec->name;
    av_dict_set(&stream->metadata, "encoder", name.c_str(), 0);
}

}  // namespace

void Transcoder::prepareStream(OutputStream& ost) {
    InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
    // Stream tags, disposition and a few properties follow the input.
    // A re-encoded picture is turned upright: the rotation stays behind.
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(ist.Stream()->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (ost.Copy() || std::strcmp(tag->key, "rotate") != 0)
            av_dict_set(&ost.Stream()->metadata, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
    ost.Stream()->disposition = ist.Stream()->disposition;
    if (ost.Copy()) {
        prepareCopy(ost, ist);
        KeepRotation(ist.Stream(), ost.Stream());
        return;
    }
    nameTheEncoder(ost.Stream(), ost.Encoder());
    ost.Encoder()->bits_per_raw_sample = ist.Stream()->codecpar->bits_per_raw_sample;
    ost.Encoder()->chroma_sample_location = ist.Stream()->codecpar->chroma_location;
    prepareEncoding(ost, ist);
}

void Transcoder::prepareCopy(OutputStream& ost, InputStream& ist) {
    const AVCodecParameters* in = ist.Stream()->codecpar;
    AVCodecParameters* out = ost.Stream()->codecpar;
    if (static_cast<std::int64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    const std::uint32_t requestedTag = out->codec_tag;
    if (avcodec_parameters_copy(out, in) < 0) throw FFmpegException("av_mallocz fail");
    out->codec_tag = requestedTag;
    if (!out->codec_tag) {
        const AVOutputFormat* of = outputContext(ost.FileIndex)->oformat;
        if (!of->codec_tag || av_codec_get_id(of->codec_tag, in->codec_tag) == in->codec_id ||
            av_codec_get_tag(of->codec_tag, in->codec_id) <= 0)
            out->codec_tag = in->codec_tag;
        else
            out->codec_tag = 0;
    }
    // A stream time base far finer than the codec's frame duration is replaced by that duration.
    AVRational tb = ist.Stream()->time_base;
    const AVRational fr = ist.Stream()->avg_frame_rate;
    if (in->codec_type == AVMEDIA_TYPE_VIDEO && fr.num > 0 && fr.den > 0 &&
        av_q2d(tb) < av_q2d(av_inv_q(fr)) && av_q2d(tb) < 0.001)
        tb = av_inv_q(fr);
    ost.Stream()->time_base = tb;

    switch (in->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            if (opt_.AudioVolume != 256)
                throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
            if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) ||
                out->codec_id == AV_CODEC_ID_AC3)
                out->block_align = 0;
            break;
        case AVMEDIA_TYPE_VIDEO:
            if (job_.Preprocessor && job_.Preprocessor->HasCustomHook())
                throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (opt_.HookEnabled)
                throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (job_.Preview && job_.Preview->Flags())
                throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }
}

void Transcoder::prepareEncoding(OutputStream& ost, InputStream& ist) {
    AVCodecContext* enc = ost.Encoder();
    const AVCodecParameters* in = ist.Stream()->codecpar;
    switch (enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            break;
        case AVMEDIA_TYPE_VIDEO: {
            if (enc->pix_fmt == AV_PIX_FMT_NONE)
                throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
            // A damaged input whose pictures the stream scan could not decode.
            if (in->format < 0)
                throw FFmpegException(StrFormat(
                    "Input stream #%d.%d: video pixel format is unknown, stream cannot be decoded",
                    ist.FileIndex, ist.StreamIndex));
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            const int rotation = DisplayRotation(ist.Stream());
            const AVPixelFormat format = static_cast<AVPixelFormat>(in->format);
            // The picture is turned upright first: every later stage sees it as it is shown.
            const TBurnedSubtitles burned{opt_.BurnSubtitlesFile, opt_.BurnSubtitlesIndex};
            if ((rotation != 0 || !burned.File.empty()) && !ist.Upright)
                ist.Upright = std::make_unique<UprightTurn>(rotation, in->width, in->height, format,
                                                            in->sample_aspect_ratio, burned);
            if (!opt_.VideoFilters.empty() || rotation != 0) {
                TFilterGraphSpec spec;
                spec.InputWidth = SwapsSides(rotation) ? in->height : in->width;
                spec.InputHeight = SwapsSides(rotation) ? in->width : in->height;
                spec.InputFormat = format;
                spec.InputSampleAspect = in->sample_aspect_ratio;
                if (SwapsSides(rotation)) std::swap(spec.InputSampleAspect.num, spec.InputSampleAspect.den);
                spec.CropTop = opt_.CropTop;
                spec.CropBottom = opt_.CropBottom;
                spec.CropLeft = opt_.CropLeft;
                spec.CropRight = opt_.CropRight;
                spec.OutputWidth = enc->width;
                spec.OutputHeight = enc->height;
                // The aspect asked for, measured on that size, is the
                // pictures' shape whatever the turn and the scaling did.
                spec.OutputSampleAspect = enc->sample_aspect_ratio;
                spec.OutputFormat = enc->pix_fmt;
                spec.SwsFlags = opt_.SwsFlags;
                spec.Threads = opt_.ThreadCount == 0 ? opt_.SharedThreads : 0;
                spec.Chain = opt_.VideoFilters;
                ist.Filters = std::make_unique<VideoFilterGraph>(spec);
                enc->width = ist.Filters->OutputWidth();
                enc->height = ist.Filters->OutputHeight();
                // The container states the shape the pictures carry, as the
                // stream inside does.
                enc->sample_aspect_ratio = ist.Filters->OutputSampleAspect();
                ost.Stream()->sample_aspect_ratio = enc->sample_aspect_ratio;
            }
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }
}

void Transcoder::preparePasses(OutputStream& ost, int tableIndex) {
    AVCodecContext* enc = ost.Encoder();
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    std::string name = (opt_.PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : opt_.PassLogFilePrefix) +
                       "-" + std::to_string(tableIndex) + ".log";
    if (name.size() > 1023) name.resize(1023);
    // libx264 keeps statistics of its own, in "x264_2pass.log" of whatever
    // folder the program runs in unless told: they go beside the log.
    if (enc->codec && std::strcmp(enc->codec->name, "libx264") == 0)
        av_opt_set(enc, "stats", (name + ".x264").c_str(), AV_OPT_SEARCH_CHILDREN);
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.LogFile.reset(std::fopen(name.c_str(), "wb"));
        if (!ost.LogFile)
            throw FFmpegException(StrFormat("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        const int err = ReadWholeFile(name, ost.PassStats);
        if (err == -12)
            throw FFmpegException(StrFormat("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        if (err != 0)
            throw FFmpegException(StrFormat("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        enc->stats_in = ost.PassStats.data();
    }
}

void Transcoder::createOutputPaths(OutputStream& ost) {
    if (!ost.EncodingNeeded) return;
    // In join mode later groups share the first group's encoders and paths.
    if (!firstGroup(ost)) return;
    InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
    switch (ost.Encoder()->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ost.Video = std::make_unique<VideoOutputPath>(ost.Encoder(), ost.Stream()->time_base,
                                                          videoSetup(ost, ist), opt_, job_.Sender);
            break;
        case AVMEDIA_TYPE_AUDIO:
            ost.Audio = std::make_unique<AudioOutputPath>(ost.Encoder(), ost.Stream()->time_base, opt_, job_.Sender);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ost.Subtitle = std::make_unique<SubtitleOutputPath>(ost.Encoder(), ost.Stream()->time_base,
                                                                opt_.ExitOnError, job_.Sender);
            break;
        default:
            break;
    }
}

TVideoStreamSetup Transcoder::videoSetup(const OutputStream& ost, const InputStream& ist) const {
    TVideoStreamSetup setup;
    const AVCodecContext* enc = ost.Encoder();
    const AVCodecParameters* in = ist.Stream()->codecpar;
    // A filter graph hands over pictures at the encoder's size and format.
    setup.Input = ist.Filters ? TVideoInputFormat{enc->width, enc->height, enc->pix_fmt}
                              : TVideoInputFormat{in->width, in->height, static_cast<AVPixelFormat>(in->format)};
    setup.VariableFrameRateFormat = (outputContext(ost.FileIndex)->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
    setup.UseFilters = static_cast<bool>(ist.Filters);
    const double frameSeconds = av_q2d(enc->time_base);
    setup.MaxGapFrames = maxGapSeconds() / frameSeconds;
    // A still may stand for a while (a slide, a pause in a screen
    // recording), but a picture that would stand for minutes has a broken
    // timestamp, whatever length the (equally broken) header states; and all
    // the copies together fill no more than the inputs' length.
    constexpr double kLongestStillSeconds = 60.0, kRepeatSlackSeconds = 60.0;
    setup.MaxRepeatsPerPicture = kLongestStillSeconds / frameSeconds;
    if (inputSeconds() > 0) setup.MaxRepeats = (inputSeconds() + kRepeatSlackSeconds) / frameSeconds;
    setup.Alive = job_.Callbacks.Alive;
    return setup;
}

double Transcoder::inputSeconds() const {
    double total = 0.0;
    for (const auto* in : job_.Inputs) total += StatedSeconds(in->Context.get());
    return total;
}

double Transcoder::statedSeconds(int file) const { return StatedSeconds(inputContext(file)); }

std::int64_t Transcoder::implausibleJumpUs(int file) const {
    constexpr double kUnknownLengthJump = 10.0;
    const double stated = statedSeconds(file);
    return std::llround((stated > 0 ? stated : kUnknownLengthJump) * AV_TIME_BASE);
}

void Transcoder::checkPlausibleLength(const OutputStream& ost, double endSeconds) const {
    // Looped inputs and slowed-down timestamps are meant to be longer.
    if (opt_.LoopInput || opt_.LoopOutput > 0) return;
    double stated = 0.0, slowest = 1.0;
    for (std::size_t k = 0; k < job_.Inputs.size(); ++k) {
        const double seconds = statedSeconds(static_cast<int>(k));
        if (seconds <= 0) return;  // an input of unknown length
        stated += seconds;
    }
    for (const auto& file : opt_.InputTsScale)
        for (double scale : file) slowest = std::max(slowest, scale);
    const double start = std::max(0.0, static_cast<double>(opt_.InputTsOffset) / AV_TIME_BASE);
    const double allowed = stated * slowest + start + std::max(10.0, stated * slowest / 10.0);
    if (stated <= 0 || endSeconds <= allowed) return;
    throw FFmpegException(StrFormat("Output file #%d (%s): the output would be %.0f s long where the source is %.0f s",
                                    ost.FileIndex, outputName(ost.FileIndex).c_str(), endSeconds, stated));
}

double Transcoder::maxGapSeconds() const {
    // No gap inside the inputs is longer than all of them together; when
    // their length is unknown, a few seconds.
    constexpr double kUnknownLengthGap = 10.0;
    return inputSeconds() > 0 ? inputSeconds() + 1.0 : kUnknownLengthGap;
}

}  // namespace kolmo
