// SPDX-License-Identifier: GPL-2.0-or-later
// Opening inputs: the container with the options given so far, its stream
// information, the start-time seek, and the stream properties that become
// the defaults of the outputs created next.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "engine/CustomFFmpeg.h"
#include "engine/open/PrintableName.h"
#include "engine/open/StreamContent.h"
#include "engine/open/StreamRotation.h"
#include "engine/run/StopFlags.h"
#include "services/FFmpegLoader.h"
#include "services/Formatting.h"
#include "services/LibraryNames.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kolmo {

namespace {

// The container parameters of an input as demuxer options (raw and device
// inputs read them; other demuxers leave them unused).
AVDict containerParameters(const EngineOptions& o) {
    AVDict params;
    // The rate is passed as a fraction, so 30000/1001 reaches the demuxer exactly and not as a
    // rounded 29.97.
    if (o.FrameRate.num > 0 && o.FrameRate.den > 0)
        params.set("framerate", (std::to_string(o.FrameRate.num) + "/" + std::to_string(o.FrameRate.den)).c_str());
    params.set("sample_rate", std::to_string(o.AudioSampleRate).c_str());
    params.set("channels", std::to_string(o.AudioChannels).c_str());
    if (o.FrameWidth > 0 && o.FrameHeight > 0)
        params.set("video_size", (std::to_string(o.FrameWidth) + "x" + std::to_string(o.FrameHeight)).c_str());
    // A negative format means none was set; a number the library has no name for is skipped as
    // well.
    if (o.FramePixFmt >= 0)
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.FramePixFmt)))
            params.set("pixel_format", name);
    if (o.VideoChannel != 0) params.set("channel", std::to_string(o.VideoChannel).c_str());
    if (!o.VideoStandard.empty()) params.set("standard", o.VideoStandard.c_str());
    // Demuxers that can loop (image sequences) do so with "loop".
    if (o.LoopInput) params.set("loop", "1");
    return params;
}

// AVMEDIA_TYPE_UNKNOWN is -1, so it passes this test, while AVMEDIA_TYPE_NB is one past the last
// type.
bool validMediaType(int type) { return type >= AVMEDIA_TYPE_UNKNOWN && type < AVMEDIA_TYPE_NB; }

// The display aspect of an upright picture of width x height whose pixels
// have the shape sar (0/x: unknown).
float displayAspect(int width, int height, AVRational sar) {
    // The product is taken in 64 bits because two large int sides could overflow. For 720x576 with
    // pixels of 16/15 the result is 720 * 1.0667 / 576, about 1.333.
    if (static_cast<std::int64_t>(width) * height != 0)
        return sar.num ? static_cast<float>(width * av_q2d(sar) / height)
                       : static_cast<float>(width) / static_cast<float>(height);
    // Without a size the pixel shape alone has to serve, and when that is unknown too, 4:3 is
    // assumed.
    const float aspect = static_cast<float>(sar.num ? av_q2d(sar) : 0.0);
    return aspect == 0.0f ? 4.0f / 3.0f : aspect;
}

InputSound soundOf(const AVCodecParameters* par) {
    InputSound sound;
    // The mask member of the layout union is meaningful for native order; other orders are
    // reported as 0, with the channel count still set below.
    sound.ChannelLayout =
        par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<std::int64_t>(par->ch_layout.u.mask) : 0;
    sound.Channels = par->ch_layout.nb_channels;
    sound.SampleRate = par->sample_rate;
    sound.SampleFmt = par->format;
    return sound;
}

}  // namespace

// Decoder names and the channel apply to one input. openInput clears them on success and failInput
// on refusal, so they do not leak into the next input.
void TCustomFFmpeg::clearInputCodecOptions() {
    options_.VideoCodecName.clear();
    options_.AudioCodecName.clear();
    options_.SubtitleCodecName.clear();
    options_.VideoChannel = 0;
}

// Always returns false, so that openInput can record the message, drop the per-input options and
// leave in one statement.
bool TCustomFFmpeg::failInput(const std::string& message) {
    lastErrMsg_ = message;
    clearInputCodecOptions();
    return false;
}

// Builds the input in a local object and moves it into inputs_ as the last step but one, so an
// early return or an exception frees what was opened and leaves the list unchanged.
bool TCustomFFmpeg::openInput(const std::string& fileName) {
    const AVInputFormat* format = forcedInputFormat();
    if (InputFileCount() >= kMaxFiles)
        return failInput("Too many input files (at most " + std::to_string(kMaxFiles) + ")");

    auto input = std::make_unique<InputFile>();
    input->FileName = fileName;
    input->LibraryName = ToLibraryName(fileName);
    if (const std::string problem = NameLengthProblem(fileName, input->LibraryName); !problem.empty())
        return failInput(problem);
    // This check comes before the container is opened. Names that are not local, and inputs or
    // outputs without an identity, cannot be compared and pass.
    if (const std::optional<std::string> local = LocalPath(input->LibraryName)) {
        input->Identity = IdentifyFile(*local);
        for (std::size_t i = 0; i < outputs_.size() && input->Identity; ++i)
            if (outputs_[i]->Identity && outputs_[i]->Identity->SameFile(*input->Identity))
                return failInput("Input file '" + PrintableName(fileName) + "' is output file #" + std::to_string(i) +
                                 " '" + PrintableName(outputs_[i]->FileName) + "', which is being written");
    }
    if (!openInputContainer(*input, format)) return failInput(lastErrMsg_);
    AVFormatContext* ic = input->Context.get();
    // Runs before the stream information is read, so that the discard marks of the unwanted
    // streams are already in place during that scan.
    if (!chooseProgram(ic)) return failInput("Specified program id not found");

    // The decoders the library opens for the stream information need no
    // lock of ours: the libraries serialise what is not thread-safe, and a
    // long scan must not hold up other engines opening their codecs.
    if (const int err = avformat_find_stream_info(ic, nullptr); err < 0) {
        // A stalled source gets its time-out message here, since the general text about codec
        // parameters would hide the cause.
        const std::string message = input->Watch && input->Watch->TimedOut()
                                         ? inputFailure(*input, err)
                                         : PrintableName(fileName) + ": could not find codec parameters";
        if (options_.Verbose >= 0) Log(llVerbose, message);
        return failInput(message);
    }
    // A stop during the scan leaves it short; the input is not taken.
    if (Interrupted(ic->interrupt_callback)) return failInput(PrintableName(fileName) + ": the opening was stopped");
    // The seek result is needed for TsOffset below, and it resets StartTime for the next input.
    input->StartTimestamp = seekToStart(*input);
    input->Found = readStreamProperties(*input);

    // The total is raised to the longest input seen and is not a sum; an unknown duration leaves
    // it alone.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > TotalDuration()) SetTotalDuration(ic->duration);
    // Subtracting the start makes the input begin at zero. With a container start of 1.4 s and a
    // requested start of 10 s, StartTimestamp is 11400000 and the offset -11400000 microseconds,
    // plus any offset the user gave. CopyTs keeps the original times.
    input->TsOffset = options_.CopyTs ? options_.InputTsOffset : options_.InputTsOffset - input->StartTimestamp;
    if (options_.Verbose >= 0) av_dump_format(ic, InputFileCount(), PrintableName(input->LibraryName).c_str(), 0);
    inputs_.push_back(std::move(input));
    clearInputCodecOptions();
    return true;
}

// Null lets the library probe the format. A found name is cleared, so it applies to one input; an
// unknown one throws and stays set.
const AVInputFormat* TCustomFFmpeg::forcedInputFormat() {
    if (options_.ForcedFormatName.empty()) return nullptr;
    const AVInputFormat* format = av_find_input_format(options_.ForcedFormatName.c_str());
    if (!format) throw FFmpegException("Unknown input format: \"" + options_.ForcedFormatName + "\"");
    options_.ForcedFormatName.clear();
    return format;
}

// On failure the context is freed here or by the library, and input.Context stays empty. I/O
// objects opened for the input belong to input, because the library does not close an I/O context
// supplied by its caller.
bool TCustomFFmpeg::openInputContainer(InputFile& input, const AVInputFormat* format) {
    AVInputContextPtr context(avformat_alloc_context());
    if (!context) throw FFmpegException("avformat_alloc_context failed");
    AVDict params = containerParameters(options_);
    ApplyGenericOptions(context.get(), OptionContexts().FormatDefaults(), gaDecoding);
    if (!forceInputDecoders(*context)) return false;
    context->flags |= AVFMT_FLAG_NONBLOCK;
    // Must follow forceInputDecoders, which writes video_codec_id itself, with AV_CODEC_ID_NONE
    // when there is no forced video decoder.
    if (options_.PgmyuvCompat) context->video_codec_id = AV_CODEC_ID_PGMYUV;
    // Opening, probing and reading give up at a stop; protocols (network
    // addresses) also after the time-out without data.
    context->interrupt_callback = StopInterrupt(this);
    if (options_.InputRwTimeout > 0) params.set("rw_timeout", std::to_string(options_.InputRwTimeout).c_str());

    // Local files and pipes ("unicode:" names too) are read through a
    // watched I/O context of our own; what else the name leads to (devices,
    // file name patterns) the libraries open.
    const std::optional<std::string> local = LocalPath(input.LibraryName);
    // Formats flagged AVFMT_NOFILE do their own opening and must not be handed an I/O context.
    if (local && !(format && (format->flags & AVFMT_NOFILE))) {
        int err = 0;
        // No watch and no error is a valid outcome: pb then stays null and the name is opened by
        // one of the ways below.
        input.Watch = WatchedInput::Open(*local, context->interrupt_callback, options_.InputRwTimeout, err);
        if (err < 0) {
            lastErrMsg_ = ErrorText(PrintableName(input.FileName), err);
            return false;
        }
        if (input.Watch) context->pb = input.Watch->IO();
    }
    if (!context->pb && IsUnicodeName(input.LibraryName)) {
        AVIOContext* pb = nullptr;
        const int ret = OpenLibraryIO(&pb, input.LibraryName, AVIO_FLAG_READ);
        if (ret < 0) {
            lastErrMsg_ = ErrorText(PrintableName(input.FileName), ret);
            return false;
        }
        input.IO.reset(pb);
        context->pb = pb;
    }
    // Ownership is given up before the call because avformat_open_input frees the context when it
    // fails; a smart pointer still holding it would free it twice. It is taken back after success.
    AVFormatContext* raw = context.release();
    const int ret = avformat_open_input(&raw, input.LibraryName.c_str(), format, params.addr());
    if (ret < 0) {  // the library freed the context
        lastErrMsg_ = inputFailure(input, ret);
        return false;
    }
    input.Context.reset(raw);
    return true;
}

// The time-out is tested first, so a stall is named as such whatever error code the library
// returned for it. AVERROR_EXIT is what an interrupted operation yields.
std::string TCustomFFmpeg::inputFailure(const InputFile& input, int err) const {
    const std::string name = PrintableName(input.FileName);
    if (input.Watch && input.Watch->TimedOut()) return name + ": " + input.Watch->StallMessage();
    if (err == AVERROR_EXIT) return name + ": the opening was stopped";
    return ErrorText(name, err);
}

// Finds the decoders named for this input and sets them on the context before it is opened, so
// that probing uses them too. The order of the array matters: the assignments below go by index 0
// video, 1 audio, 2 subtitle.
bool TCustomFFmpeg::forceInputDecoders(AVFormatContext& context) {
    struct Forced {
        const std::string* name;
        AVMediaType type;
        const AVCodec* decoder = nullptr;
    } forced[] = {{&options_.VideoCodecName, AVMEDIA_TYPE_VIDEO},
                  {&options_.AudioCodecName, AVMEDIA_TYPE_AUDIO},
                  {&options_.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE}};
    for (Forced& f : forced) {
        AVCodecID id = AV_CODEC_ID_NONE;
        if (!FindCodec(*f.name, f.type, recordedStrictness(f.type), false, id, &f.decoder)) return false;
    }
    // AV_CODEC_ID_NONE forces nothing and leaves the codec to be detected.
    context.video_codec_id = forced[0].decoder ? forced[0].decoder->id : AV_CODEC_ID_NONE;
    context.audio_codec_id = forced[1].decoder ? forced[1].decoder->id : AV_CODEC_ID_NONE;
    context.subtitle_codec_id = forced[2].decoder ? forced[2].decoder->id : AV_CODEC_ID_NONE;
    context.video_codec = forced[0].decoder;
    context.audio_codec = forced[1].decoder;
    context.subtitle_codec = forced[2].decoder;
    return true;
}

bool TCustomFFmpeg::chooseProgram(AVFormatContext* ic) {
    // Only the streams of the chosen program are read.
    if (options_.ProgramId == 0) return true;
    // Everything is switched off first, then the streams of the chosen program are switched on
    // again. A stream shared with another program stays on, because for the others just the
    // program itself is marked.
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    bool found = false;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        AVProgram* program = ic->programs[p];
        if (program->id == options_.ProgramId) {
            found = true;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
                ic->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
        } else {
            program->discard = AVDISCARD_ALL;
        }
    }
    // The id is used up once it is found; when it is not, it stays set and openInput refuses the
    // input.
    if (found) options_.ProgramId = 0;
    return found;
}

std::int64_t TCustomFFmpeg::seekToStart(const InputFile& input) {
    // The start time counts from the container's start.
    AVFormatContext* ic = input.Context.get();
    // In AV_TIME_BASE units: a requested 10 s in a container starting at 1.4 s gives 11400000.
    std::int64_t timestamp = options_.StartTime;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
    // The test is on the requested start, not on the sum, so a container that merely begins at 1.4
    // s is not sought.
    if (options_.StartTime != 0) {
        // Stream -1 means the timestamp is in AV_TIME_BASE units. The backward flag asks for a
        // point at or before it, so reading may begin earlier than requested. A failed seek is not
        // fatal, and the same timestamp is still returned.
        const int ret = av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD);
        if (ret < 0 && options_.Verbose > 0)
            LogFmt(llVerbose, "%s: could not seek to position %0.3f", PrintableName(input.FileName).c_str(),
                   static_cast<double>(timestamp) / AV_TIME_BASE);
    }
    options_.StartTime = 0;
    return timestamp;
}

InputStreamProperties TCustomFFmpeg::readStreamProperties(InputFile& input) {
    AVFormatContext* ic = input.Context.get();
    InputStreamProperties found;
    input.Streams.clear();
    input.Streams.reserve(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        if (!validMediaType(st->codecpar->codec_type)) throw FFmpegException("invalid codec_type");
        // Every stream gets its entry, also data and attachment streams, so
        // that entry i always belongs to stream i.
        InputStream stream = inputStreamEntry(st);
        // Null for data and attachment streams. Video and audio, the types that use it below,
        // always have a context, since inputStreamEntry throws when it cannot allocate one.
        AVCodecContext* dec = stream.Decoder.get();
        switch (st->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO: {
                // The outputs take their defaults from a stream that carries pictures.
                InputPicture picture = readVideoStream(st, *dec);
                // The last stream carrying content wins; without any, the first stream is kept.
                // Given one without content followed by two with it, the third sets the defaults.
                if (CarriesContent(*st->codecpar) || !found.Picture) found.Picture = picture;
                break;
            }
            case AVMEDIA_TYPE_AUDIO:
                ApplyGenericOptions(dec, OptionContexts().CodecDefaults(AVMEDIA_TYPE_AUDIO), gaAudioDecoding);
                if (CarriesContent(*st->codecpar) || !found.Sound) found.Sound = soundOf(st->codecpar);
                // Switched off after its properties were taken, so disabled sound still supplies
                // defaults.
                if (options_.AudioDisable) st->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                if (options_.SubtitleDisable) st->discard = AVDISCARD_ALL;
                break;
            default:  // data, attachment, unknown: nothing to take over
                break;
        }
        input.Streams.push_back(std::move(stream));
    }
    return found;
}

InputStream TCustomFFmpeg::inputStreamEntry(AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    InputStream stream;
    stream.Stream = st;
    const std::string* forcedName = par->codec_type == AVMEDIA_TYPE_VIDEO      ? &options_.VideoCodecName
                                    : par->codec_type == AVMEDIA_TYPE_AUDIO    ? &options_.AudioCodecName
                                    : par->codec_type == AVMEDIA_TYPE_SUBTITLE ? &options_.SubtitleCodecName
                                                                               : nullptr;
    if (!forcedName) return stream;  // data, attachment: nothing to decode
    if (!forcedName->empty()) {
        const AVCodec* d = avcodec_find_decoder_by_name(forcedName->c_str());
        // A name that belongs to a decoder of another media type is ignored, and the decoder is
        // then chosen by the stream's codec id.
        if (d && d->type == par->codec_type) stream.ForcedDecoder = d;
    }
    const AVCodec* decoder = stream.ForcedDecoder ? stream.ForcedDecoder : avcodec_find_decoder(par->codec_id);
    // The decoder may be null when the library has none for this codec; the context is allocated
    // all the same and holds the stream's parameters.
    stream.Decoder.reset(avcodec_alloc_context3(decoder));
    if (!stream.Decoder) throw FFmpegException("avcodec_alloc_context failed");
    avcodec_parameters_to_context(stream.Decoder.get(), par);
    // The decoder needs the unit of the packet timestamps, which the codec parameters do not
    // carry.
    stream.Decoder->pkt_timebase = st->time_base;
    stream.Decoder->thread_count = options_.ThreadCount;
    return stream;
}

InputPicture TCustomFFmpeg::readVideoStream(AVStream* st, AVCodecContext& dec) {
    const AVCodecParameters* par = st->codecpar;
    ApplyGenericOptions(&dec, OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO), gaVideoDecoding);
    InputPicture picture;
    // Outputs see the picture upright: a quarter turn swaps the sides.
    const bool swap = SwapsSides(DisplayRotation(st));
    picture.Width = swap ? par->height : par->width;
    picture.Height = swap ? par->width : par->height;
    // The aspect stored in the container goes before the one in the codec parameters, unless its
    // numerator is 0, meaning unknown.
    AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    // Pixels turn with the picture: 720x576 at 16/15 becomes 576x720 at 15/16, so the aspect goes
    // from 4:3 to 3:4.
    if (swap && sar.num && sar.den) sar = av_inv_q(sar);
    picture.AspectRatio = displayAspect(picture.Width, picture.Height, sar);
    // An unknown format is negative and becomes 0, which is AV_PIX_FMT_YUV420P.
    picture.PixFmt = par->format < 0 ? 0 : par->format;
    // Each lowres step halves both sides, so 1920x1080 at 2 gives 480x270. The aspect was computed
    // from the full size and is not affected by the rounding of the shift.
    if (dec.lowres > 0) {
        picture.Width >>= dec.lowres;
        picture.Height >>= dec.lowres;
    }
    // Motion vectors are exported with the decoded pictures for the
    // motion-estimation threshold.
    if (options_.MeThreshold != 0) dec.export_side_data |= AV_CODEC_EXPORT_DATA_MVS;
    // The codec's own rate is what the decoded timestamps show (the average
    // rate); the container's is the base rate.
    const AVRational codecRate = st->avg_frame_rate;
    const AVRational realRate = st->r_frame_rate;
    // Zero terms mean an unknown rate and are excluded before comparing or dividing. A difference
    // is just reported; Rate takes the container's value either way.
    if (codecRate.num && codecRate.den && realRate.num && realRate.den && av_cmp_q(codecRate, realRate) != 0 &&
        options_.Verbose >= 0)
        LogFmt(llInfo,
               "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f "
               "(%d/%d)",
               st->index, av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(realRate), realRate.num,
               realRate.den);
    picture.Rate = realRate;
    // Disabling video overrides the discard level. With neither set, the mark left by
    // chooseProgram stands.
    if (options_.VideoDisable)
        st->discard = AVDISCARD_ALL;
    else if (options_.VideoDiscard != 0)
        st->discard = static_cast<AVDiscard>(options_.VideoDiscard);
    return picture;
}

// Reports which kinds of streams the opened inputs contain. Streams marked as discarded count too,
// and with no inputs every kind stays as InputStreamKinds initialises it.
InputStreamKinds TCustomFFmpeg::CheckInputs(bool firstOnly) const {
    InputStreamKinds kinds;
    // The minimum keeps firstOnly from reaching into an empty list.
    const std::size_t count = firstOnly ? std::min<std::size_t>(1, inputs_.size()) : inputs_.size();
    for (std::size_t f = 0; f < count; ++f) {
        const AVFormatContext* ic = inputs_[f]->Context.get();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const int type = ic->streams[i]->codecpar->codec_type;
            if (!validMediaType(type)) throw FFmpegException("invalid codec_type of input file");
            if (type == AVMEDIA_TYPE_VIDEO) kinds.HasVideo = true;
            if (type == AVMEDIA_TYPE_AUDIO) kinds.HasAudio = true;
            if (type == AVMEDIA_TYPE_SUBTITLE) kinds.HasSubtitle = true;
        }
    }
    return kinds;
}

}  // namespace kolmo
