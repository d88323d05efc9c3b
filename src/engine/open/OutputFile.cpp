// SPDX-License-Identifier: GPL-2.0-or-later
// Creating outputs: the container format, the video, audio and subtitle
// streams made from the options given since the last output and the opened
// inputs, metadata, and the file opened for writing. Encoders are chosen and
// their settings made here; the transcode opens them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/CustomFFmpeg.h"
#include "engine/open/EncoderLayout.h"
#include "engine/open/PrintableName.h"
#include "engine/open/StreamContent.h"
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

// Comparing sizes first keeps the subtraction from wrapping below zero: a tail longer than the
// text gives false, and an empty tail matches any text.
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

// Walks a list closed by an end marker. A null list gives false, the same answer as "not in the
// list", so the callers test for null first: an encoder that publishes no list has to be read as
// taking the wanted value, not as refusing it.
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
    // The first entry is the starting best and a later one must be strictly closer to replace it.
    // With the list 48000, 32000 and a wanted 40000, both are 8000 away and 48000 stays.
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
    return best;
}

// Formats the time in UTC, with the fraction fixed at zeros since the input counts whole seconds.
// One second after the epoch becomes 1970-01-01T00:00:01.000000Z, 27 characters, well inside the
// buffer.
std::string isoTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return buf;
}

// Replaces a matrix owned by a codec context. The memory must come from av_malloc because freeing
// the context releases it with the library's own allocator. av_freep also nulls the pointer, so a
// failed allocation leaves no dangling matrix behind when the exception unwinds.
void setMatrix(std::uint16_t*& target, const QuantMatrix& m) {
    av_freep(&target);
    target = static_cast<std::uint16_t*>(av_malloc(sizeof(std::uint16_t) * m.size()));
    if (!target) throw FFmpegException("Could not alloc stream");
    std::copy(m.begin(), m.end(), target);
}

// Swaps in a freshly allocated override table, which the codec context then owns and frees. The
// array and its count belong together, so the count is written once the entries are filled in.
void setRcOverride(AVCodecContext& enc, const std::vector<RcOverrideEntry>& entries) {
    av_freep(&enc.rc_override);
    enc.rc_override = static_cast<RcOverride*>(av_calloc(entries.size(), sizeof(RcOverride)));
    if (!enc.rc_override) throw FFmpegException("Could not alloc stream");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        enc.rc_override[i].start_frame = entries[i].StartFrame;
        enc.rc_override[i].end_frame = entries[i].EndFrame;
        enc.rc_override[i].qscale = entries[i].QScale;
        enc.rc_override[i].quality_factor = entries[i].QualityFactor;
    }
    enc.rc_override_count = static_cast<int>(entries.size());
}

}  // namespace

// Searches the inputs in the order they were opened, and the streams of each in file order,
// skipping those marked to be discarded. With firstOnly just input 0 is looked at; the min() makes
// that work with no inputs too, where the result is null.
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

// Answers whether the container's default subtitle encoder can take what the input holds. No
// subtitle stream, no encoder, or a codec without a descriptor all give false.
bool TCustomFFmpeg::defaultSubtitleEncoderFits(const AVOutputFormat& format, bool firstOnly) const {
    const AVStream* in = firstInputStream(AVMEDIA_TYPE_SUBTITLE, firstOnly);
    const AVCodec* encoder = avcodec_find_encoder(defaultSubtitleCodec(format));
    if (!in || !encoder) return false;
    // Text goes to text, pictures to pictures.
    const AVCodecDescriptor* from = avcodec_descriptor_get(in->codecpar->codec_id);
    // The kinds must be equal and not zero. SubRip into timed text is text on both sides and fits;
    // DVD subtitles are bitmaps, so against timed text the masked bits differ and the answer is
    // false.
    const AVCodecDescriptor* to = avcodec_descriptor_get(encoder->id);
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    return from && to && (from->props & kinds) != 0 && (from->props & kinds) == (to->props & kinds);
}

// True as soon as one stream of the type is not discarded and describes real content. With
// decodable the stream needs a known format as well: codecpar->format stays at -1 while the pixel
// or sample format is unknown.
bool TCustomFFmpeg::inputCarries(AVMediaType type, bool firstOnly, bool decodable) const {
    const std::size_t count = firstOnly ? std::min<std::size_t>(1, inputs_.size()) : inputs_.size();
    for (std::size_t f = 0; f < count; ++f) {
        const AVFormatContext* ic = inputs_[f]->Context.get();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type == type && st->discard != AVDISCARD_ALL && CarriesContent(*st->codecpar) &&
                (!decodable || st->codecpar->format >= 0))
                return true;
        }
    }
    return false;
}

int TCustomFFmpeg::recordedStrictness(AVMediaType type) const {
    return OptionContexts().CodecDefaults(type)->strict_std_compliance;
}

// The stream takes its id from StreamIdMap by its index in this output, so the order in which
// streams are added decides which id each one gets. Streams at or past kMaxStreams keep the id the
// library gave them. Returns null when allocation fails; addStream turns that into an exception.
AVStream* TCustomFFmpeg::newStream(OutputFile& output) {
    AVStream* st = avformat_new_stream(output.Context.get(), nullptr);
    if (!st) return nullptr;
    const int index = st->index;
    if (index < kMaxStreams) st->id = options_.StreamIdMap[static_cast<std::size_t>(index)];
    return st;
}

// The codec may be null when no encoder was found for the id. The library then fills in neither
// type nor id, which is why both are set here by hand. The smart pointer frees the context if a
// later step throws.
AVCodecContextPtr TCustomFFmpeg::newEncoder(const AVCodec* codec, AVCodecID id, AVMediaType type) {
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) throw FFmpegException("avcodec_alloc_context failed");
    enc->codec_type = type;
    enc->codec_id = id;
    enc->thread_count = options_.ThreadCount;
    return enc;
}

// ---- What the three kinds of streams share ------------------------------------

TCustomFFmpeg::StreamKind TCustomFFmpeg::streamKind(AVMediaType type) {
    // Bundles the options of one stream kind so that the shared steps below need no switch of
    // their own. The members that finishStream and forgetFailedStream change through a const
    // StreamKind refer to the engine's options, so clearing them there clears the option itself.
    EngineOptions& o = options_;
    switch (type) {
        case AVMEDIA_TYPE_AUDIO:
            return {type, o.AudioCodecName, o.AudioStreamCopy, o.AudioCodecTag, o.AudioLanguage, o.AudioBsfChain,
                    o.AudioDisable};
        case AVMEDIA_TYPE_SUBTITLE:
            return {type, o.SubtitleCodecName, o.SubtitleStreamCopy, o.SubtitleCodecTag, o.SubtitleLanguage,
                    o.SubtitleBsfChain, o.SubtitleDisable};
        default:  // video, and what names no other kind
            return {AVMEDIA_TYPE_VIDEO, o.VideoCodecName, o.VideoStreamCopy, o.VideoCodecTag, o.VideoLanguage,
                    o.VideoBsfChain, o.VideoDisable};
    }
}

void TCustomFFmpeg::forgetFailedStream(const StreamKind& kind, bool allocation) {
    // A failed video stream forgets its codec name; audio and subtitles
    // forget name and language when the stream cannot be allocated.
    if (kind.Type == AVMEDIA_TYPE_VIDEO) {
        kind.CodecName.clear();
    } else if (allocation) {
        kind.CodecName.clear();
        kind.Language.clear();
    }
}

// Unlike newStream this does not return null: on failure it drops the options kept for the kind
// and throws, so callers use the result unchecked.
AVStream* TCustomFFmpeg::addStream(OutputFile& output, const StreamKind& kind) {
    AVStream* st = newStream(output);
    if (st) return st;
    forgetFailedStream(kind, true);
    throw FFmpegException("Could not alloc stream");
}

// A copied stream gets no encoder, so rec.Encoder stays empty and StreamCopy marks the record.
// Type and tag are set here; the callers for video and audio add what they know about picture
// shape, channels and rate.
AVStream* TCustomFFmpeg::addCopyStream(OutputFile& output, const StreamKind& kind, OutputStream& rec) {
    rec.StreamCopy = true;
    AVStream* st = addStream(output, kind);
    st->codecpar->codec_type = kind.Type;
    st->codecpar->codec_tag = kind.CodecTag;
    return st;
}

// Without a codec name the encoder is looked up from the default id, and finding none is not an
// error here: the context is made with a null codec, which the setup code tests for. With a name,
// FindCodec supplies both id and codec, and failure throws the message in lastErrMsg_.
// ForcedEncoder is recorded just for named codecs.
AVCodecContextPtr TCustomFFmpeg::chooseEncoder(const StreamKind& kind, AVCodecID defaultId, OutputStream& rec) {
    AVCodecID id = defaultId;
    const AVCodec* codec = nullptr;
    if (kind.CodecName.empty()) {
        codec = avcodec_find_encoder(id);
    } else {
        // The strictness includes a recorded "strict": the message tells
        // the user to add it, so it must help.
        if (!FindCodec(kind.CodecName, kind.Type, recordedStrictness(kind.Type), true, id, &codec)) {
            forgetFailedStream(kind, false);
            throw FFmpegException(lastErrMsg_);
        }
        rec.ForcedEncoder = codec;
    }
    return newEncoder(codec, id, kind.Type);
}

// Call this after all encoder settings are made. It copies them into the stream's codecpar and
// then moves the context into the record, so the caller's pointer is empty afterwards and later
// changes would not reach codecpar.
AVStream* TCustomFFmpeg::addEncodedStream(OutputFile& output, const StreamKind& kind, OutputStream& rec,
                                          AVCodecContextPtr enc) {
    AVStream* st = addStream(output, kind);
    avcodec_parameters_from_context(st->codecpar, enc.get());
    rec.Encoder = std::move(enc);
    return st;
}

// Last step for all three kinds, reached only when the stream was built without an exception. It
// files the record under the output and then uses up the options: filters, language, disable flag,
// codec name and copy flag are reset so that they apply to one output and not to the next.
void TCustomFFmpeg::finishStream(OutputFile& output, const StreamKind& kind, OutputStream rec, AVStream* st) {
    rec.Stream = st;
    // A moved-from container is valid but its content is unspecified; the clear() on the option
    // makes sure that the next output starts with no filters.
    rec.Bsfs = std::move(kind.Bsfs);
    kind.Bsfs.clear();
    output.Streams.push_back(std::move(rec));
    ++outputStreamCount_;
    if (!kind.Language.empty()) {
        av_dict_set(&st->metadata, "language", kind.Language.c_str(), 0);
        kind.Language.clear();
    }
    kind.Disable = false;
    kind.CodecName.clear();
    kind.StreamCopy = 0;
}

// ---- Video ------------------------------------------------------------------

void TCustomFFmpeg::NewVideoStream(OutputFile& output) {
    EngineOptions& o = options_;
    const StreamKind kind = streamKind(AVMEDIA_TYPE_VIDEO);
    const HeaderPlacement headers = videoHeaderPlacement(*output.Context->oformat);
    // Checked before any stream is added. A size that is not set (zero) passes, and so does a
    // stream copy, which does not encode frames of this size.
    if (!o.VideoStreamCopy && o.FrameWidth > 0 && o.FrameHeight > 0 &&
        av_image_check_size(static_cast<unsigned>(o.FrameWidth), static_cast<unsigned>(o.FrameHeight), 0, nullptr) < 0) {
        forgetFailedStream(kind, false);
        throw FFmpegException(StrFormat("Frame size %dx%d is too large", o.FrameWidth, o.FrameHeight));
    }
    // Pixel shape is display shape times height over width: 16:9 at 720x576 gives 1.7778 * 576 /
    // 720 = 1.4222, which av_d2q turns into 64/45. Without a frame size a 4:3 picture is assumed,
    // so 16:9 gives 4/3. An aspect ratio of 0 stays 0, meaning unknown. The 64-bit product keeps
    // the zero test from overflowing.
    const double ratio = static_cast<std::int64_t>(o.FrameWidth) * o.FrameHeight != 0
                             ? static_cast<double>(o.FrameAspectRatio) * o.FrameHeight / o.FrameWidth
                             : static_cast<double>(o.FrameAspectRatio) * 3.0 / 4.0;
    const AVRational sar = av_d2q(ratio, 255);

    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_VIDEO;
    AVStream* st = nullptr;
    if (o.VideoStreamCopy) {
        st = addCopyStream(output, kind, rec);
        st->codecpar->sample_aspect_ratio = sar;
    } else {
        AVCodecContextPtr enc = chooseEncoder(kind, guessedCodec(output, AVMEDIA_TYPE_VIDEO), rec);
        setVideoEncoder(*enc, headers, sar);
        st = addEncodedStream(output, kind, rec, std::move(enc));
    }
    // Set on the stream for both paths, in addition to the value in codecpar, since muxers may
    // read either.
    st->sample_aspect_ratio = sar;
    finishStream(output, kind, std::move(rec), st);
    // Back to "not set" for the next output. This is reached only on success; a throw above leaves
    // the pixel format options as they were.
    o.FramePixFmt = -1;
    o.FramePixFmtRequested = false;
}

TCustomFFmpeg::HeaderPlacement TCustomFFmpeg::videoHeaderPlacement(const AVOutputFormat& format) {
    // The defaults carry the placement too, so that a recorded "flags" keeps
    // it when copied onto the encoder.
    const int choice = options_.VideoGlobalHeader;
    HeaderPlacement headers;
    // The option is a pair of bits, 1 for global and 2 for local headers, and 0 leaves the
    // decision to the container. So 3 asks for both, and 2 gives local headers alone even where
    // the format wants global ones.
    headers.Global = (choice & 1) || (choice == 0 && (format.flags & AVFMT_GLOBALHEADER));
    headers.Local = (choice & 2) != 0;
    AVCodecContext* defaults = OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO);
    if (headers.Global) defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (headers.Local) defaults->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    return headers;
}

// The file name matters as well as the format: for image sequences the library picks the codec
// from the extension, so a name ending in .png leads to PNG. Other formats mostly answer with
// their default codec. oc->url was filled when the context was allocated.
AVCodecID TCustomFFmpeg::guessedCodec(const OutputFile& output, AVMediaType type) const {
    const AVFormatContext* oc = output.Context.get();
    return av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
}

// The order counts. Recorded options are applied first, then rate, size and aspect ratio are
// assigned over them. The pixel format follows because it reads the strictness the options may
// have set, and rate control comes last because it reads the buffer size.
void TCustomFFmpeg::setVideoEncoder(AVCodecContext& enc, HeaderPlacement headers, AVRational sar) {
    const EngineOptions& o = options_;
    const AVCodec* codec = enc.codec;
    std::vector<RcOverrideEntry> rcOverride;
    if (o.VideoRcOverride) rcOverride = ParseRcOverride(*o.VideoRcOverride);
    if (o.VideoCodecTag) enc.codec_tag = o.VideoCodecTag;
    if (headers.Global) enc.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (headers.Local) enc.flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    ApplyGenericOptions(&enc, OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO), gaVideoEncoding);
    OptionContexts().ApplyLegacy(&enc, codec, LegacyKind::Video, this);

    // A rate that was not set counts as 25 frames per second. An encoder with a fixed list gets
    // the nearest entry unless ForceFps is on. The time base is the inverse, so one tick is one
    // frame: 30000/1001 gives 1001/30000.
    AVRational rate = o.FrameRate.num ? o.FrameRate : AVRational{25, 1};
    if (codec && codec->supported_framerates && !o.ForceFps)
        rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    enc.time_base = av_inv_q(rate);
    enc.framerate = rate;
    enc.width = o.FrameWidth;
    enc.height = o.FrameHeight;
    enc.sample_aspect_ratio = sar;
    enc.pix_fmt = videoPixelFormat(enc);
    setVideoRateControl(enc, rcOverride);
}

AVPixelFormat TCustomFFmpeg::videoPixelFormat(const AVCodecContext& enc) const {
    const AVCodec* codec = enc.codec;
    AVPixelFormat pixFmt = static_cast<AVPixelFormat>(options_.FramePixFmt);
    // With no encoder there is no list to check against, so the option is passed on as it is, even
    // when it is still -1 for "not set".
    if (!codec) return pixFmt;
    if (codec->pix_fmts && !listed(codec->pix_fmts, pixFmt, AV_PIX_FMT_NONE)) {
        // With strictness below 0, Motion JPEG keeps a limited-range 4:2:0 or 4:2:2 format even if
        // the encoder's list lacks it. In other cases an unlisted format, including the unset -1,
        // becomes the first one the encoder names.
        const bool mjpegLenient = codec->id == AV_CODEC_ID_MJPEG && enc.strict_std_compliance < 0 &&
                                  (pixFmt == AV_PIX_FMT_YUV420P || pixFmt == AV_PIX_FMT_YUV422P);
        if (!mjpegLenient) pixFmt = codec->pix_fmts[0];
    }
    // Motion JPEG takes limited-range YUV only when the user relaxes the
    // standard; otherwise the full-range form of the same layout.
    if (codec->id == AV_CODEC_ID_MJPEG && enc.strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
        // The test above is the counterpart of the lenient one: at strictness 0 a yuv420p still
        // held here becomes yuvj420p, while at -1 it is left alone.
        if (pixFmt == AV_PIX_FMT_YUV420P) pixFmt = AV_PIX_FMT_YUVJ420P;
        if (pixFmt == AV_PIX_FMT_YUV422P) pixFmt = AV_PIX_FMT_YUVJ422P;
        if (pixFmt == AV_PIX_FMT_YUV444P) pixFmt = AV_PIX_FMT_YUVJ444P;
    }
    // This comes after the list check and can replace its result, but not a format the user asked
    // for. LegacyPixelFormat answers AV_PIX_FMT_NONE when it has no preference, and the choice
    // made so far stands.
    if (!options_.FramePixFmtRequested) {
        const AVPixelFormat legacy = LegacyPixelFormat(*codec);
        if (legacy != AV_PIX_FMT_NONE) pixFmt = legacy;
    }
    return pixFmt;
}

void TCustomFFmpeg::setVideoRateControl(AVCodecContext& enc, const std::vector<RcOverrideEntry>& rcOverride) {
    const EngineOptions& o = options_;
    // A group size of 0 makes every picture an intra picture.
    if (o.IntraOnly) enc.gop_size = 0;
    // The encoder takes quality in lambda units, 118 to one quantizer step, so a scale of 2
    // becomes 236; the cast drops any fraction. With SameQuality alone the scale is 0 and so is
    // global_quality.
    if (o.VideoQScale != 0.0f || o.SameQuality) {
        enc.flags |= AV_CODEC_FLAG_QSCALE;
        enc.global_quality = static_cast<int>(FF_QP2LAMBDA * o.VideoQScale);
    }
    if (o.IntraMatrix) setMatrix(enc.intra_matrix, *o.IntraMatrix);
    if (o.InterMatrix) setMatrix(enc.inter_matrix, *o.InterMatrix);
    if (!rcOverride.empty()) setRcOverride(enc, rcOverride);
    // Fills in a start level when no option gave one: three quarters of the rate buffer, so
    // 1835008 bits give 1376256. With no buffer size the result stays 0. It has to run after the
    // options, which may set either field.
    if (enc.rc_initial_buffer_occupancy == 0) enc.rc_initial_buffer_occupancy = enc.rc_buffer_size * 3 / 4;
    // The encoders of this generation have no motion-estimation threshold;
    // MeThreshold only makes the decoders export motion vectors.
    enc.intra_dc_precision = o.IntraDcPrecision - 8;
    if (o.DoPsnr) enc.flags |= AV_CODEC_FLAG_PSNR;
    // Any pass number other than 1 or 2 sets neither flag and means an ordinary single-pass
    // encode.
    if (o.PassNumber == 1) enc.flags |= AV_CODEC_FLAG_PASS1;
    if (o.PassNumber == 2) enc.flags |= AV_CODEC_FLAG_PASS2;
}

// ---- Audio ------------------------------------------------------------------

void TCustomFFmpeg::NewAudioStream(OutputFile& output) {
    EngineOptions& o = options_;
    const StreamKind kind = streamKind(AVMEDIA_TYPE_AUDIO);
    const bool globalHeader = (output.Context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    AVCodecContext* defaults = OptionContexts().CodecDefaults(AVMEDIA_TYPE_AUDIO);
    // Set on the defaults as well as on the encoder below, for the same reason as in
    // videoHeaderPlacement: the defaults are handed to ApplyGenericOptions, and a recorded "flags"
    // must not lose the bit.
    if (globalHeader) defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_AUDIO;
    AVStream* st = nullptr;
    if (o.AudioStreamCopy) {
        st = addCopyStream(output, kind, rec);
        // A copied stream is described by channel count and rate from the options. The layout is
        // released before it is filled again because a custom layout can own memory.
        av_channel_layout_uninit(&st->codecpar->ch_layout);
        av_channel_layout_default(&st->codecpar->ch_layout, o.AudioChannels);
        st->codecpar->sample_rate = o.AudioSampleRate;
    } else {
        AVCodecContextPtr enc = chooseEncoder(kind, guessedCodec(output, AVMEDIA_TYPE_AUDIO), rec);
        if (o.AudioCodecTag) enc->codec_tag = o.AudioCodecTag;
        if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The options go in before setAudioEncoder, which then settles layout, sample format, rate
        // and time base itself, whatever the options put there.
        ApplyGenericOptions(enc.get(), defaults, gaAudioEncoding);
        OptionContexts().ApplyLegacy(enc.get(), enc->codec, LegacyKind::Audio, this);
        setAudioEncoder(*enc);
        st = addEncodedStream(output, kind, rec, std::move(enc));
    }
    finishStream(output, kind, std::move(rec), st);
}

namespace {

// AAC has one pair of surround channels, which its decoders give as the back
// pair. A source's side pair (AC-3 and DTS 5.1) goes there, so the stream
// stays a standard 5.1 that players place, rather than a layout of the
// encoder's own that they cannot.
void keepStandardSurround(const AVCodec* codec, AVChannelLayout& layout) {
    // Changes exactly two layouts, 5.1 and 5.0 with side channels, and just for AAC; stereo, 7.1
    // and the rest pass untouched. The channel count stays the same, so only the label of the
    // surround pair changes. The constants own no memory and can be assigned directly.
    if (!codec || codec->id != AV_CODEC_ID_AAC) return;
    const AVChannelLayout side51 = AV_CHANNEL_LAYOUT_5POINT1, side50 = AV_CHANNEL_LAYOUT_5POINT0;
    if (av_channel_layout_compare(&layout, &side51) == 0) {
        av_channel_layout_uninit(&layout);
        layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;
    } else if (av_channel_layout_compare(&layout, &side50) == 0) {
        av_channel_layout_uninit(&layout);
        layout = AV_CHANNEL_LAYOUT_5POINT0_BACK;
    }
}

}  // namespace

void TCustomFFmpeg::setAudioEncoder(AVCodecContext& enc) {
    const EngineOptions& o = options_;
    const AVCodec* codec = enc.codec;
    if (o.AudioQScale > kNoAudioQScale) {
        enc.flags |= AV_CODEC_FLAG_QSCALE;
        enc.global_quality = static_cast<int>(FF_QP2LAMBDA * o.AudioQScale);
    }
    // A layout that does not match the channel count means "unknown": the
    // usual layout for that many channels.
    av_channel_layout_uninit(&enc.ch_layout);
    const std::uint64_t mask = static_cast<std::uint64_t>(o.AudioChannelLayout);
    // Counts the speaker bits in the mask. A mask with six bits left from a 5.1 source while two
    // channels are asked for does not match, so the encoder gets plain stereo instead of a layout
    // with the wrong count.
    if (mask != 0 && __builtin_popcountll(mask) == o.AudioChannels)
        av_channel_layout_from_mask(&enc.ch_layout, mask);
    else
        av_channel_layout_default(&enc.ch_layout, o.AudioChannels);
    // Must come before NearestEncoderLayout below, so that the nearest layout is sought for the
    // standard form and not for the side pair.
    keepStandardSurround(codec, enc.ch_layout);

    AVSampleFormat sampleFmt = static_cast<AVSampleFormat>(o.AudioSampleFmt);
    // A format the encoder does not list is replaced by its first one. Without a codec or a list
    // the option is kept unchanged.
    if (codec && codec->sample_fmts && !listed(codec->sample_fmts, sampleFmt, AV_SAMPLE_FMT_NONE))
        sampleFmt = codec->sample_fmts[0];
    enc.sample_fmt = sampleFmt;

    enc.sample_rate = closestSampleRate(codec, o.AudioSampleRate);
    if (enc.sample_rate != o.AudioSampleRate)
        LogFmt(llWarning, "Requested sampling rate unsupported using closest supported (%d)", enc.sample_rate);
    // The time base follows the rate the encoder will really run at.
    enc.time_base = AVRational{1, enc.sample_rate > 0 ? enc.sample_rate : 1};

    // An encoder that cannot code the layout gets the nearest one it can;
    // the audio path remaps or downmixes the sound to it.
    const AVChannelLayout taken = NearestEncoderLayout(enc, enc.ch_layout);
    // The message has to be logged before the old layout is released, since it prints it. The new
    // layout is handed over by plain assignment: the encoder now owns whatever memory it holds, so
    // it must not be released here as well.
    if (av_channel_layout_compare(&taken, &enc.ch_layout) != 0) {
        LogFmt(llInfo, "Audio channels: %s is not taken by %s; converting to %s", LayoutName(enc.ch_layout).c_str(),
               codec->name, LayoutName(taken).c_str());
        av_channel_layout_uninit(&enc.ch_layout);
        enc.ch_layout = taken;
    }
}

// ---- Subtitles ----------------------------------------------------------------

void TCustomFFmpeg::NewSubtitleStream(OutputFile& output) {
    EngineOptions& o = options_;
    const StreamKind kind = streamKind(AVMEDIA_TYPE_SUBTITLE);
    OutputStream rec;
    rec.Type = AVMEDIA_TYPE_SUBTITLE;
    AVStream* st = nullptr;
    if (o.SubtitleStreamCopy) {
        st = addCopyStream(output, kind, rec);
    } else {
        // Without a name, the container's default subtitle encoder (the
        // caller checked that it takes the input's subtitles).
        AVCodecContextPtr enc = chooseEncoder(kind, defaultSubtitleCodec(*output.Context->oformat), rec);
        enc->time_base = AVRational{1, 1000};  // display times count in milliseconds
        if (o.SubtitleCodecTag) enc->codec_tag = o.SubtitleCodecTag;
        ApplyGenericOptions(enc.get(), OptionContexts().CodecDefaults(AVMEDIA_TYPE_SUBTITLE), gaSubtitleEncoding);
        st = addEncodedStream(output, kind, rec, std::move(enc));
    }
    finishStream(output, kind, std::move(rec), st);
}

// ---- The output file ----------------------------------------------------------

int TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
    // An earlier output opened in join mode already takes all inputs, so no further output is
    // accepted.
    if (joinMode_) {
        lastErrMsg_ = "Cannot join more than one output file.";
        return -1;
    }
    // A failure leaves the engine as it was: no output slot, no stream counted.
    const std::size_t outputsBefore = outputs_.size();
    const int streamsBefore = outputStreamCount_;
    int result = -1;
    try {
        // Failures arrive in two ways, as -1 with the message already stored, or as an exception
        // whose text is stored here. Both end in the cleanup below, and callers see just the
        // return value.
        result = openOutput(fileName, join);
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
    }
    if (result < 0) {
        // openOutput only appends, so this can only shrink the list. Dropping the slot releases
        // the output and with it the context and the open file.
        outputs_.resize(outputsBefore);
        outputStreamCount_ = streamsBefore;
    }
    return result;
}

bool TCustomFFmpeg::failOutput(const std::string& message) {
    lastErrMsg_ = message;
    return false;
}

int TCustomFFmpeg::openOutput(const std::string& fileName, bool join) {
    // The steps run from cheap to lasting: name and format, context, streams, metadata, and only
    // then the file. An unknown format or codec therefore fails before openOutputIO creates or
    // empties anything on disk.
    if (OutputFileCount() >= kMaxFiles) {
        failOutput("Too many output files (at most " + std::to_string(kMaxFiles) + ")");
        return -1;
    }
    filtersEnabled_ = !options_.VideoFilters.empty();
    auto output = std::make_shared<OutputFile>();
    output->FileName = fileName;
    output->LibraryName = ToLibraryName(fileName);
    if (const std::string problem = NameLengthProblem(fileName, output->LibraryName); !problem.empty()) {
        failOutput(problem);
        return -1;
    }
    const AVOutputFormat* format = outputFormat(*output);
    if (!format) return -1;
    {
        AVFormatContext* raw = nullptr;
        // The name passed here becomes the context's url, which guessedCodec reads later. The raw
        // pointer goes straight into the owning one, so that errors further down free the context.
        const int ret = avformat_alloc_output_context2(&raw, format, nullptr, output->LibraryName.c_str());
        if (ret < 0 || !raw) throw FFmpegException("avformat_alloc_context failed");
        output->Context.reset(raw);
    }
    const std::optional<OutputStreamChoice> choice = chooseOutputStreams(*format, join);
    if (!choice || !addOutputStreams(*output, *choice)) return -1;
    setOutputMetadata(*output->Context);
    outputs_.push_back(output);

    // Formats that write one file per picture need a number pattern in the name: img%03d.png
    // passes, img.png is refused with the library's domain error.
    if (NeedsFrameNumber(*format) && !av_filename_number_test(output->LibraryName.c_str())) {
        failOutput(ErrorText(PrintableName(fileName), AVERROR(EDOM)));
        return -1;
    }
    if (!openOutputIO(*output)) return -1;
    setMuxingParameters(*output->Context);
    // The ids were used up by newStream; zeroing the map keeps them from being given to the
    // streams of the next output.
    options_.StreamIdMap.fill(0);
    if (join && inputs_.size() > 1) enterJoinMode(output);
    return OutputFileCount();
}

const AVOutputFormat* TCustomFFmpeg::outputFormat(const OutputFile& output) {
    // A forced format applies to one output: the reference lets the success path clear the option,
    // while a name that is not found stays set. Without one, the format is guessed from the file
    // name. Null is returned with the message already stored.
    std::string& forced = options_.ForcedFormatName;
    if (forced.empty()) {
        const AVOutputFormat* format = av_guess_format(nullptr, output.LibraryName.c_str(), nullptr);
        if (!format && endsWith(output.FileName, ".ffm"))
            failOutput("Server feeds (ffm) are not supported by the media libraries: '" + output.FileName + "'");
        else if (!format)
            failOutput("Unable to find a suitable output format for '" + PrintableName(output.FileName) + "'");
        return format;
    }
    const AVOutputFormat* format = av_guess_format(forced.c_str(), nullptr, nullptr);
    if (!format && forced == "ffm")
        failOutput("Requested output format 'ffm' (server feeds) is not supported by the media libraries");
    else if (!format)
        failOutput("Requested output format '" + forced + "' is not a suitable output format");
    else
        forced.clear();
    return format;
}

std::optional<TCustomFFmpeg::OutputStreamChoice> TCustomFFmpeg::chooseOutputStreams(const AVOutputFormat& format,
                                                                                     bool join) {
    // Starts from what the container or the options could take and narrows it down by what the
    // inputs hold, the disable flags and the checks below. With no inputs open those checks are
    // skipped, because inputCarries would answer false and drop everything.
    const EngineOptions& o = options_;
    OutputStreamChoice use;
    use.Video = o.VideoStreamCopy || format.video_codec != AV_CODEC_ID_NONE || !o.VideoCodecName.empty();
    use.Audio = o.AudioStreamCopy || format.audio_codec != AV_CODEC_ID_NONE || !o.AudioCodecName.empty();
    use.Subtitle =
        o.SubtitleStreamCopy || defaultSubtitleCodec(format) != AV_CODEC_ID_NONE || !o.SubtitleCodecName.empty();
    bool inputSubtitles = false;
    if (!inputs_.empty()) {
        try {
            const InputStreamKinds kinds = CheckInputs(join);
            inputSubtitles = kinds.HasSubtitle;
            use.Video = use.Video && kinds.HasVideo;
            use.Audio = use.Audio && kinds.HasAudio;
            use.Subtitle = use.Subtitle && kinds.HasSubtitle;
        } catch (const FFmpegException& e) {
            failOutput(std::string("check_audio_video_sub_inputs fail: ") + e.what());
            return std::nullopt;
        }
    }
    if (o.AudioDisable) use.Audio = false;
    if (o.VideoDisable) use.Video = false;
    if (o.SubtitleDisable) use.Subtitle = false;
    // Concerns only the default encoder. A named codec or a stream copy is the user's own choice
    // and is not tested here, and leaving subtitles out is a warning, not a failure of the output.
    if (inputSubtitles && !o.SubtitleDisable && !o.SubtitleStreamCopy && o.SubtitleCodecName.empty() &&
        !defaultSubtitleEncoderFits(format, join)) {
        LogFmt(llWarning, "Output file #%d (%s) has no subtitle encoder for the input's subtitles: subtitles left out",
               OutputFileCount(), format.name);
        use.Subtitle = false;
    }
    // A damaged header may describe sound without channels or pictures
    // without a size, or name no known codec: nothing takes them; the rest
    // converts.
    if (use.Audio && !inputs_.empty() && !inputCarries(AVMEDIA_TYPE_AUDIO, join, false)) {
        LogFmt(llWarning,
               "Input audio has an unknown codec, no channels or no sample rate: audio left out of output file #%d",
               OutputFileCount());
        use.Audio = false;
    }
    if (use.Video && !inputs_.empty() && !inputCarries(AVMEDIA_TYPE_VIDEO, join, false)) {
        LogFmt(llWarning, "Input video has an unknown codec or no picture size: video left out of output file #%d",
               OutputFileCount());
        use.Video = false;
    }
    // Pictures the stream scan could not decode cannot be converted; other
    // streams still can.
    if (use.Video && !o.VideoStreamCopy && (use.Audio || use.Subtitle) && !inputs_.empty() &&
        !inputCarries(AVMEDIA_TYPE_VIDEO, join, true)) {
        // Reached only when sound or subtitles remain to be written. Video that is the sole stream
        // stays chosen, so the output is not quietly left empty here.
        LogFmt(llWarning, "Input video has an unknown pixel format: video left out of output file #%d",
               OutputFileCount());
        use.Video = false;
    }
    return use;
}

bool TCustomFFmpeg::addOutputStreams(OutputFile& output, const OutputStreamChoice& use) {
    // The order video, audio, subtitles fixes the stream indexes in the file. Each kind has its
    // own catch so that the message names the step; exceptions of other types pass through to
    // OpenOutputFile.
    try {
        if (use.Video) NewVideoStream(output);
    } catch (const FFmpegException& e) {
        return failOutput(std::string("new_video_stream fail: ") + e.what());
    }
    try {
        if (use.Audio) NewAudioStream(output);
    } catch (const FFmpegException& e) {
        return failOutput(std::string("new_audio_stream fail: ") + e.what());
    }
    try {
        if (use.Subtitle) NewSubtitleStream(output);
    } catch (const FFmpegException& e) {
        return failOutput(std::string("new_subtitle_stream fail: ") + e.what());
    }
    return true;
}

void TCustomFFmpeg::setOutputMetadata(AVFormatContext& oc) {
    // The recording time stamp and the metadata (the first of equal keys wins).
    EngineOptions& o = options_;
    // Written first, so that a creation_time among the user's metadata replaces it. A time stamp
    // of 0 means none was given.
    if (o.RecTimestamp != 0) av_dict_set(&oc.metadata, "creation_time", isoTime(o.RecTimestamp).c_str(), 0);
    // av_dict_set overwrites an equal key, so going backwards lets the earliest entry be written
    // last: title=A followed by title=B stores B, then A, and A remains.
    for (auto it = o.Metadata.rbegin(); it != o.Metadata.rend(); ++it)
        av_dict_set(&oc.metadata, it->first.c_str(), it->second.c_str(), 0);
    o.Metadata.clear();
}

bool TCustomFFmpeg::claimOutputFile(OutputFile& output, const std::string& path) {
    const std::string shown = PrintableName(output.FileName);
    // Files are compared by their identity on disk and not by name, so another spelling of the
    // same path is noticed. When the path yields no identity there is nothing to compare and both
    // loops are skipped.
    if (const std::optional<FileIdentity> existing = IdentifyFile(path)) {
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            if (inputs_[i]->Identity && inputs_[i]->Identity->SameFile(*existing))
                return failOutput("Output file '" + shown + "' is input file #" + std::to_string(i) + " '" +
                                  PrintableName(inputs_[i]->FileName) + "': an input is never written over");
        // openOutput has already put this output in the list, so its own entry is passed over by
        // pointer.
        for (std::size_t i = 0; i < outputs_.size(); ++i)
            if (outputs_[i].get() != &output && outputs_[i]->Identity && outputs_[i]->Identity->SameFile(*existing))
                return failOutput("Output file '" + shown + "' is output file #" + std::to_string(i) + " '" +
                                  PrintableName(outputs_[i]->FileName) + "' already");
    }
    // When existing files need not be kept, nothing is created here; opening for writing in
    // openOutputIO makes or replaces the file.
    if (!keepExisting_) return true;
    // Made here, so that no file that appears meanwhile is written over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL joins the test and the creation into one step, so EEXIST means that the file was
    // there first. On success an empty file is left behind for openOutputIO to open again.
    if (fd < 0 && errno == EEXIST) return failOutput("File '" + shown + "' already exists; it is kept");
    if (fd < 0) return failOutput(ErrorText(shown, AVERROR(errno)));
    ::close(fd);
    return true;
}

bool TCustomFFmpeg::openOutputIO(OutputFile& output) {
    AVFormatContext* oc = output.Context.get();
    // Such formats do their own writing or none at all. IO and LocalFile stay empty, and
    // closeOutputs then neither removes nor keeps a file for them.
    if (oc->oformat->flags & AVFMT_NOFILE) return true;
    output.LocalFile = LocalPath(output.LibraryName);
    if (output.LocalFile && !claimOutputFile(output, *output.LocalFile)) return false;
    AVIOContext* pb = nullptr;
    const int ret = OpenLibraryIO(&pb, output.LibraryName, AVIO_FLAG_WRITE);
    if (ret < 0) {
        // Removed only with keepExisting_, where claimOutputFile is known to have just created it.
        // Without that flag the path may hold an older file of the user's, which must stay.
        if (output.LocalFile && keepExisting_) ::unlink(output.LocalFile->c_str());  // made empty above
        return failOutput(ErrorText(PrintableName(output.FileName), ret));
    }
    output.IO.reset(pb);
    if (output.LocalFile) {
        // Taken after opening, because a new file has no identity before that. Later outputs are
        // compared with it in claimOutputFile.
        output.Identity = IdentifyFile(*output.LocalFile);
        created_.Add(*output.LocalFile);
    }
    oc->pb = pb;
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;  // closed by output.IO, not by the context
    return true;
}

void TCustomFFmpeg::setMuxingParameters(AVFormatContext& oc) {
    // The preload lives in the muxers that use it.
    const EngineOptions& o = options_;
    // Seconds become the microseconds the library counts in: 0.5 gives 500000. The preload below
    // is converted the same way.
    oc.max_delay = static_cast<int>(o.MuxMaxDelay * 1000000);
    if (oc.priv_data && oc.oformat->priv_class) {  // priv_data starts with its class only then
        // Each option is looked up first because few muxers have it; one that lacks it is left
        // alone.
        if (av_opt_find(oc.priv_data, "preload", nullptr, 0, 0))
            av_opt_set_int(oc.priv_data, "preload", static_cast<std::int64_t>(o.MuxPreload * 1000000), 0);
        if (av_opt_find(oc.priv_data, "loop", nullptr, 0, 0))
            av_opt_set_int(oc.priv_data, "loop", o.LoopOutput, 0);
    }
    oc.flags |= AVFMT_FLAG_NONBLOCK;
    // The recorded options come after the direct settings, so whatever they set replaces the
    // values above.
    ApplyGenericOptions(&oc, OptionContexts().FormatDefaults(), gaEncoding);
    OptionContexts().ApplyLegacy(&oc, this);
}

void TCustomFFmpeg::enterJoinMode(const std::shared_ptr<OutputFile>& output) {
    // One output for all inputs: it occupies one slot per input.
    joinMode_ = true;
    // Adds up the known durations in microseconds: inputs of 60 s, unknown and 30 s give 90000000.
    // If none is known, the total is passed as -1 and not as 0.
    std::int64_t sum = 0;
    for (const auto& in : inputs_)
        if (in->Context->duration != AV_NOPTS_VALUE) sum += in->Context->duration;
    SetTotalDuration(sum != 0 ? sum : -1);
    // openOutput has filled the first slot, so the count starts at 1: three inputs add two more.
    // All slots share one object, which closeOutputs has to allow for.
    for (std::size_t k = 1; k < inputs_.size(); ++k) outputs_.push_back(output);
}

void TCustomFFmpeg::closeOutputs() {
    // A failed run leaves an unfinished file behind: no trailer, often no
    // index. It goes, like a file that got no picture or sound; a stopped run
    // keeps its playable part.
    const bool failed = ExceptionRaised();
    std::set<const OutputFile*> seen;
    for (auto& out : outputs_) {
        if (!seen.insert(out.get()).second) continue;  // join mode: one file, several slots
        // Noted before IO is released, since afterwards an output that was opened looks like one
        // that was not.
        const bool wrote = static_cast<bool>(out->IO);
        // The context goes first because its pb still points at the I/O context that out->IO owns.
        // Both are closed before the file is removed or kept, so that buffered data has reached
        // it.
        out->Context.reset();
        out->IO.reset();
        if (!wrote || !out->LocalFile) continue;
        if (failed || out->ContentPackets == 0)
            created_.Remove(*out->LocalFile);
        else
            created_.Keep(*out->LocalFile);
    }
}

}  // namespace kolmo
