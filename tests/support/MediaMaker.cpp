// SPDX-License-Identifier: GPL-2.0-or-later
// makeClip: encodes a generated picture and tone into any container the
// libraries can write.
#include "support/MediaMaker.h"

#include <algorithm>
#include <fstream>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string_view>

#include "support/AvHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo::testsupport {
namespace {

// Appends the library's text only for a negative err, so callers with no error code, or with a
// zero one, get the plain message. It never returns, which lets callers use a pointer right after
// its null check.
[[noreturn]] void fail(const std::string& what, int err = 0) {
    if (err < 0)
        throw std::runtime_error("makeClip: " + what + ": " + avErrorText(err));
    throw std::runtime_error("makeClip: " + what);
}

// Library calls report failure as a negative number, so zero and positive results, such as an
// encoded size, pass through.
void check(int ret, const std::string& what) {
    if (ret < 0)
        fail(what, ret);
}

DictionaryPtr toDictionary(const std::map<std::string, std::string>& entries) {
    DictionaryPtr dict;
    for (const auto& [key, value] : entries)
        check(setEntry(dict, key, value), "cannot store option " + key);
    return dict;
}

// Throws when a library call left options it did not recognise.
void rejectLeftovers(const DictionaryPtr& dict, const std::string& who) {
    // The calls that were given the dictionary take out the options they used, so an entry still
    // found here was recognised by nobody. The first one found is enough to fail on.
    const AVDictionaryEntry* e = av_dict_get(dict.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (e)
        fail(who + " does not know option '" + e->key + "'");
}

// The full-range "j" pixel formats have the same memory layout as their plain
// counterparts; the scaler converts to the plain one with full range instead of
// warning about the deprecated name.
AVPixelFormat plainLayoutOf(AVPixelFormat fmt, bool& fullRange) {
    // Set for the "j" cases up front; the default branch takes it back. The caller's flag is
    // therefore written on every path.
    fullRange = true;
    switch (fmt) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            fullRange = false;
            return fmt;
    }
}

// Stores one sample (nominal range -1..1) in any packed or planar format.
void putSample(AVFrame* frame, int channel, int index, double value) {
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(fmt);
    // Planar formats keep one plane per channel, packed ones interleave the channels in plane 0.
    // In packed 16-bit stereo, sample 3 of channel 1 lies at byte (3 * 2 + 1) * 2 = 14.
    uint8_t* p =
        av_sample_fmt_is_planar(fmt)
            ? frame->extended_data[channel] + static_cast<size_t>(index) * bytes
            : frame->extended_data[0] + (static_cast<size_t>(index) * channels + channel) * bytes;
    // The integer conversions below rely on this bound. For U8, -1, 0 and 1 become 1, 128 and 255,
    // so silence sits at 128.
    value = std::clamp(value, -1.0, 1.0);
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8:
            *p = static_cast<uint8_t>(std::lround(value * 127.0) + 128);
            break;
        case AV_SAMPLE_FMT_S16:
            *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(std::lround(value * 32767.0));
            break;
        case AV_SAMPLE_FMT_S32:
            *reinterpret_cast<int32_t*>(p) =
                static_cast<int32_t>(std::llround(value * 2147483647.0));
            break;
        // The scale stays under the int64_t maximum of about 9.22e18, so a full-scale 1.0 still
        // fits. The maximum itself is not exact as a double and would round up out of range.
        case AV_SAMPLE_FMT_S64:
            *reinterpret_cast<int64_t*>(p) = static_cast<int64_t>(value * 9.0e18);
            break;
        case AV_SAMPLE_FMT_FLT:
            *reinterpret_cast<float*>(p) = static_cast<float>(value);
            break;
        case AV_SAMPLE_FMT_DBL:
            *reinterpret_cast<double*>(p) = value;
            break;
        default:
            fail(std::string("unsupported sample format ") + av_get_sample_fmt_name(fmt));
    }
}

// One output stream with its encoder and its generator state.
struct Track {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    int variant = 0;  // program number: varies the picture and the tone
    int audioTrack = 0;  // which audio track of its program: varies the tone
    bool quadrants = false;
    ClipSpec::Pattern pattern = ClipSpec::Pattern::Gradient;
    uint32_t noise = 12345;  // state of the noise pattern
    CodecContextPtr enc;
    // Belongs to the output context, not to the track, so the pointer stays good when the Track is
    // moved, but must not outlive that context.
    AVStream* stream = nullptr;
    // Reused for every picture or block of samples. Video keeps one buffer and makes it writable
    // each time, while fillTone attaches a new buffer on each call.
    FramePtr frame;
    double startSeconds = 0.0;  // first sample / frame time in the file
    // Set only after the header is written, because the muxer may replace the time base suggested
    // by newStreamFor.
    int64_t offset = 0;         // startSeconds in the stream's time base
    int64_t lead = 0;           // audio: the encoder's priming samples
    int64_t shift = -1;         // audio: added to packet times (-1: before the first packet)
    int64_t next = 0;           // next frame index (video) or sample (audio)
    int64_t total = 0;          // frames (video) or samples (audio) to write
    // Set once the end of stream has been sent and the last packets drained; the loop in writeClip
    // then stops choosing this track.
    bool flushed = false;

    // Video.
    SwsPtr sws;
    // The current picture as packed RGB24, rows of width * 3 bytes without gaps, before the scaler
    // converts it into frame.
    std::vector<uint8_t> rgb;
    std::set<int> skip;

    // Audio.
    int chunk = 0;  // samples per frame sent to the encoder
    // True when the encoder takes only whole frames, so fillTone completes the last one with
    // silence.
    bool padLast = false;

    // Seconds from the track's own start, so callers add startSeconds before comparing tracks.
    // Video frame 50 at 25 fps and audio sample 88200 at 44100 Hz both give 2.0.
    double nextTime() const {
        return type == AVMEDIA_TYPE_VIDEO ? static_cast<double>(next) * av_q2d(enc->time_base)
                                          : static_cast<double>(next) / enc->sample_rate;
    }
};

// Returns the context unopened and hands back codec as well, because the callers read the codec's
// lists of formats and rates before they choose settings and call openEncoder.
CodecContextPtr newEncoder(const std::string& name, AVMediaType type, const AVCodec*& codec) {
    codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        fail("unknown encoder '" + name + "'");
    if (codec->type != type)
        fail("encoder '" + name + "' is not " +
             (type == AVMEDIA_TYPE_VIDEO ? "a video" : "an audio") + " encoder");
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc)
        fail("out of memory allocating encoder '" + name + "'");
    return enc;
}

// A stream carrying what an opened encoder makes.
AVStream* newStreamFor(const AVCodecContext* enc, AVFormatContext* oc) {
    // Call this only after avcodec_open2: opening fills in values such as the extradata, which are
    // then copied to the stream. The time base set here is a request that avformat_write_header
    // may change.
    AVStream* stream = avformat_new_stream(oc, nullptr);
    if (!stream)
        fail("cannot add a stream");
    stream->time_base = enc->time_base;
    check(avcodec_parameters_from_context(stream->codecpar, enc), "cannot copy encoder parameters");
    return stream;
}

void openEncoder(Track& t, const AVCodec* codec, const std::map<std::string, std::string>& options,
                 AVFormatContext* oc) {
    // Containers with this flag keep the codec headers in the stream description instead of in the
    // packets. The encoder has to know before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        t.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    t.enc->flags |= AV_CODEC_FLAG_BITEXACT;  // no version strings: same bytes on every run
    DictionaryPtr opts = toDictionary(options);
    check(withDictionary(opts,
                         [&](AVDictionary** d) { return avcodec_open2(t.enc.get(), codec, d); }),
          std::string("cannot open encoder '") + codec->name + "'");
    rejectLeftovers(opts, std::string("encoder '") + codec->name + "'");

    t.stream = newStreamFor(t.enc.get(), oc);
    t.frame.reset(av_frame_alloc());
    if (!t.frame)
        fail("out of memory allocating a frame");
}

// The order matters here: size, format, rate and colour range go into the context before
// openEncoder, while the stream's own fields and display matrix can follow only once openEncoder
// has created the stream. writeClip fills in the start time and the frame count afterwards.
Track makeVideoTrack(const ClipSpec& clip, int variant, AVFormatContext* oc) {
    Track t;
    t.type = AVMEDIA_TYPE_VIDEO;
    t.variant = variant;
    const AVCodec* codec = nullptr;
    t.enc = newEncoder(clip.videoCodec, AVMEDIA_TYPE_VIDEO, codec);

    if (clip.width <= 0 || clip.height <= 0)
        fail("invalid frame size");
    if (clip.frameRate.num <= 0 || clip.frameRate.den <= 0)
        fail("invalid frame rate");
    AVPixelFormat fmt = AV_PIX_FMT_YUV420P;
    if (!clip.pixelFormat.empty()) {
        fmt = av_get_pix_fmt(clip.pixelFormat.c_str());
        if (fmt == AV_PIX_FMT_NONE)
            fail("unknown pixel format '" + clip.pixelFormat + "'");
        // An encoder without a format list gives nothing to check against, so the requested format
        // goes straight to avcodec_open2.
        if (codec->pix_fmts) {
            bool supported = false;
            for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
                supported = supported || *f == fmt;
            if (!supported)
                fail("encoder '" + clip.videoCodec + "' does not take pixel format '" +
                     clip.pixelFormat + "'");
        }
    } else if (codec->pix_fmts) {
        fmt = codec->pix_fmts[0];
    }

    AVCodecContext* enc = t.enc.get();
    enc->width = clip.width;
    enc->height = clip.height;
    enc->pix_fmt = fmt;
    // One tick is one frame (1/25 s at 25 fps), so frame indices serve directly as timestamps.
    enc->time_base = av_inv_q(clip.frameRate);
    enc->framerate = clip.frameRate;
    enc->sample_aspect_ratio = clip.sampleAspect;
    if (clip.gopSize > 0)
        enc->gop_size = clip.gopSize;
    if (clip.videoBitrate > 0)
        enc->bit_rate = clip.videoBitrate;
    // The encoder and the frame keep the format that was chosen; only the scaler is given the
    // plain equivalent. Full range is recorded in the encoder before opening, since the format
    // name given to the scaler no longer says it.
    bool fullRange = false;
    const AVPixelFormat drawFormat = plainLayoutOf(fmt, fullRange);
    if (fullRange)
        enc->color_range = AVCOL_RANGE_JPEG;

    openEncoder(t, codec, clip.videoOptions, oc);
    t.stream->avg_frame_rate = clip.frameRate;
    t.stream->r_frame_rate = clip.frameRate;
    t.stream->sample_aspect_ratio = clip.sampleAspect;
    // Whole turns such as 360 get no matrix, like 0. The matrix is 3 x 3 integers in memory the
    // stream owns, and it must be attached before the header is written.
    if (clip.rotation % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(t.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix)
            fail("out of memory adding the display matrix");
        av_display_rotation_set(matrix, clip.rotation);
    }

    t.frame->format = fmt;
    t.frame->width = clip.width;
    t.frame->height = clip.height;
    t.frame->color_range = enc->color_range;
    // Allocates buffers from the format and size set just above, so those three fields have to
    // come first.
    check(av_frame_get_buffer(t.frame.get(), 0), "cannot allocate a video frame");

    // Source and target have the same size, so this only converts colours.
    t.sws.reset(sws_getContext(clip.width, clip.height, AV_PIX_FMT_RGB24, clip.width, clip.height,
                               drawFormat, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!t.sws)
        fail(std::string("cannot convert pictures to ") + av_get_pix_fmt_name(fmt));
    // The scaler takes the target as limited range unless told otherwise. The current settings are
    // read and handed back with only the target range changed to 1, which keeps the colour tables
    // and the picture adjustments.
    if (fullRange) {
        int *invTable = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(t.sws.get(), &invTable, &srcRange, &table, &dstRange,
                                     &brightness, &contrast, &saturation) >= 0)
            sws_setColorspaceDetails(t.sws.get(), invTable, srcRange, table, 1, brightness,
                                     contrast, saturation);
    }
    // Padded: vectorised scalers read a little past the last row.
    t.rgb.resize(static_cast<size_t>(clip.width) * clip.height * 3 + 64);
    t.skip.insert(clip.skipFrames.begin(), clip.skipFrames.end());
    t.quadrants = clip.quadrants;
    t.pattern = clip.pattern;
    return t;
}

Track makeAudioTrack(const ClipSpec& clip, int variant, AVFormatContext* oc) {
    Track t;
    t.type = AVMEDIA_TYPE_AUDIO;
    t.variant = variant;
    const AVCodec* codec = nullptr;
    t.enc = newEncoder(clip.audioCodec, AVMEDIA_TYPE_AUDIO, codec);

    if (clip.channels < 1 || clip.channels > 8)
        fail("channels must be 1 to 8");
    if (clip.sampleRate <= 0)
        fail("invalid sample rate");
    // The list ends with a zero; a null list means the encoder names no fixed rates.
    if (codec->supported_samplerates) {
        bool supported = false;
        for (const int* r = codec->supported_samplerates; *r; ++r)
            supported = supported || *r == clip.sampleRate;
        if (!supported)
            fail("encoder '" + clip.audioCodec + "' does not take " +
                 std::to_string(clip.sampleRate) + " Hz");
    }

    AVCodecContext* enc = t.enc.get();
    // Takes the encoder's first listed format, which may be planar or packed; putSample handles
    // either layout and throws for a sample type it cannot write.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    enc->sample_rate = clip.sampleRate;
    av_channel_layout_default(&enc->ch_layout, clip.channels);
    // One tick is one sample, so fillTone can use the sample position as the timestamp.
    enc->time_base = AVRational{1, clip.sampleRate};
    if (clip.audioBitrate > 0)
        enc->bit_rate = clip.audioBitrate;

    openEncoder(t, codec, clip.audioOptions, oc);

    // Readable only now, because the encoder sets frame_size when it is opened. Encoders that
    // accept any block size, such as PCM, get blocks of 1024 samples.
    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    t.chunk = (enc->frame_size > 0 && !variable) ? enc->frame_size : 1024;
    t.padLast =
        enc->frame_size > 0 && !variable && !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    // Also known only after opening. writeClip subtracts it from the tone's length, and drain uses
    // it to move the first packet to zero.
    t.lead = std::max(0, enc->initial_padding);
    return t;
}

void drawQuadrants(Track& t) {
    const int w = t.enc->width, h = t.enc->height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The lower half adds 2 and the right half adds 1: in a 160x120 picture, pixel (100,
            // 70) picks entry 3. With an odd size the middle column or row goes to the right or
            // lower half.
            const uint8_t* colour = kQuadrantColours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            std::copy(colour, colour + 3, t.rgb.data() + (static_cast<size_t>(y) * w + x) * 3);
        }
}

void drawGradient(Track& t) {
    const int w = t.enc->width, h = t.enc->height;
    const int barWidth = std::max(2, w / 10);
    // Moves 4 pixels per frame and wraps at the width, with half a width of shift per program. At
    // width 160, frame 10 puts the bar at 40 in the first program and at 120 in the second. Near
    // the right edge the bar is cut off rather than continued on the left.
    const int barX = static_cast<int>((t.next * 4 + t.variant * (w / 2)) % w);
    const uint8_t blue = t.variant == 0 ? 128 : 32;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = t.rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const bool bar = x >= barX && x < barX + barWidth;
            // Runs from 0 in the first column to 255 in the last; x = 80 of 160 gives 80 * 255 /
            // 159 = 128. The max avoids dividing by zero in a picture one pixel wide.
            row[x * 3 + 0] = bar ? 255 : static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            row[x * 3 + 1] = bar ? 255 : static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            row[x * 3 + 2] = bar ? 255 : blue;
        }
    }
}

// The state carries over from picture to picture, so each frame gets different noise. The padding
// bytes are filled too: a 160x120 picture takes 57600 + 64 steps, and changing the padding would
// change every later picture.
void drawNoise(Track& t) {
    for (uint8_t& byte : t.rgb) {
        t.noise = t.noise * 1664525u + 1013904223u;  // the same on every run
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<uint8_t>(t.noise >> 24);
    }
}

// Draws into rgb, then converts into the frame, whose buffer must already be writable. Quadrants
// win over any pattern that is also set.
void drawPicture(Track& t) {
    const int w = t.enc->width, h = t.enc->height;
    if (t.quadrants)
        drawQuadrants(t);
    else if (t.pattern == ClipSpec::Pattern::Noise)
        drawNoise(t);
    else if (t.pattern == ClipSpec::Pattern::Flat)
        std::fill(t.rgb.begin(), t.rgb.end(), uint8_t{128});
    else
        drawGradient(t);
    const uint8_t* src[1] = {t.rgb.data()};
    const int srcStride[1] = {w * 3};
    sws_scale(t.sws.get(), src, srcStride, 0, h, t.frame->data, t.frame->linesize);
}

// Needs next < total, which encodeNext makes sure of, so every block has at least one real sample.
void fillTone(Track& t, int count) {
    AVFrame* f = t.frame.get();
    // The encoder may still hold the previous buffer, so it is let go and a new one is allocated.
    // This also clears the frame's fields, which is why the format, rate and layout are set again
    // each time.
    av_frame_unref(f);
    f->format = t.enc->sample_fmt;
    f->sample_rate = t.enc->sample_rate;
    check(av_channel_layout_copy(&f->ch_layout, &t.enc->ch_layout), "cannot copy channel layout");
    // The last block may be short. One second at 44100 Hz with 1024 priming samples leaves 43076:
    // after 42 blocks of 1024, 68 real samples remain, and with padLast another 956 silent ones
    // follow.
    const int real = static_cast<int>(std::min<int64_t>(count, t.total - t.next));
    f->nb_samples = t.padLast ? count : real;
    check(av_frame_get_buffer(f, 0), "cannot allocate an audio frame");
    // The third audio track of the first program plays 440 * 3 = 1320 Hz. Every program after the
    // first builds on 660 Hz.
    const double freq = (t.variant == 0 ? 440.0 : 660.0) * (t.audioTrack + 1);
    const double step = 2.0 * std::numbers::pi * freq / t.enc->sample_rate;
    for (int i = 0; i < f->nb_samples; ++i) {
        // The phase comes from the absolute sample position, so the tone runs on without a jump
        // between blocks. All channels get the same value.
        const double v = i < real ? 0.25 * std::sin(step * static_cast<double>(t.next + i)) : 0.0;
        for (int c = 0; c < f->ch_layout.nb_channels; ++c)
            putSample(f, c, i, v);
    }
    f->pts = t.next;
    // Silent padding is not counted, so next lands exactly on total and the following encodeNext
    // call flushes.
    t.next += real;
}

// Takes every packet the encoder has ready and hands it to the muxer.
void drain(Track& t, AVFormatContext* oc, AVPacket* pkt) {
    for (;;) {
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are
        // normal ends. Other negative results throw.
        const int ret = avcodec_receive_packet(t.enc.get(), pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        check(ret, "encoding failed");
        if (t.type == AVMEDIA_TYPE_VIDEO && pkt->duration == 0)
            pkt->duration = 1;  // one frame in the encoder's 1/frame-rate time base
        // The shift is fixed at the first packet and reused for the rest, so spacing is unchanged.
        // A first pts of -1024 with a lead of 1024 gives 1024 and starts the track at 0. As lead
        // is at least 0, the result cannot be negative and be mistaken for the -1 marker.
        if (t.type == AVMEDIA_TYPE_AUDIO) {
            // The encoder stamps its priming samples before zero; count them as
            // the stream's first samples so the first packet starts the track.
            if (t.shift < 0)
                t.shift = std::max(t.lead, pkt->pts != AV_NOPTS_VALUE ? -pkt->pts : 0);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += t.shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += t.shift;
        }
        // The offset is in the stream's time base, so it is added after rescaling. At 25 fps in a
        // 1/90000 time base, frame 12 becomes 43200, and a 1.4 s offset of 126000 makes it 169200.
        av_packet_rescale_ts(pkt, t.enc->time_base, t.stream->time_base);
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += t.offset;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += t.offset;
        pkt->stream_index = t.stream->index;
        // The muxer takes over the packet's data and leaves pkt blank, so the same packet can be
        // used for the next round.
        check(av_interleaved_write_frame(oc, pkt), "cannot write a packet");
    }
}

// Sends the track's next frame (or the end of stream) to its encoder.
void encodeNext(Track& t, AVFormatContext* oc, AVPacket* pkt) {
    // A null frame tells the encoder that input has ended, and it then releases the packets it was
    // holding back. No frame may be sent to it afterwards.
    if (t.next >= t.total) {
        check(avcodec_send_frame(t.enc.get(), nullptr), "cannot flush the encoder");
        drain(t, oc, pkt);
        t.flushed = true;
        return;
    }
    if (t.type == AVMEDIA_TYPE_VIDEO) {
        // The index still advances although nothing is encoded, which leaves the gap in the
        // timestamps.
        if (t.skip.count(static_cast<int>(t.next))) {
            ++t.next;
            return;
        }
        // The encoder may still refer to the last picture; in that case this gives the frame its
        // own copy, so drawing cannot alter a picture waiting to be encoded.
        check(av_frame_make_writable(t.frame.get()), "cannot write a video frame");
        drawPicture(t);
        t.frame->pts = t.next;
        t.frame->pkt_duration = 1;
        ++t.next;
    } else {
        // Sets the timestamp and advances next itself, unlike the video branch.
        fillTone(t, t.chunk);
    }
    check(avcodec_send_frame(t.enc.get(), t.frame.get()), "cannot encode a frame");
    drain(t, oc, pkt);
}

// A text subtitle stream: its encoder, opened, and its stream.
struct SubtitleTrack {
    CodecContextPtr enc;
    // Stays null when the clip has no subtitles, which is how writeClip knows to skip
    // writeSubtitles. Owned by the output context.
    AVStream* stream = nullptr;
};

// The library's text subtitle encoders take their input as ASS events, so they need a script
// header even when the output is another format. The cues refer to its style by the name Default.
constexpr const char* kAssHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

SubtitleTrack makeSubtitleTrack(const ClipSpec& clip, AVFormatContext* oc) {
    SubtitleTrack t;
    const AVCodec* codec = avcodec_find_encoder_by_name(clip.subtitleCodec.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_SUBTITLE)
        fail("unknown subtitle encoder '" + clip.subtitleCodec + "'");
    t.enc.reset(avcodec_alloc_context3(codec));
    if (!t.enc)
        fail("out of memory allocating encoder '" + clip.subtitleCodec + "'");
    // Cue times are worked out in milliseconds and rescaled to the stream's time base when the
    // packets are made.
    t.enc->time_base = AVRational{1, 1000};
    const size_t headerSize = std::char_traits<char>::length(kAssHeader);
    // Allocated with the library's allocator because the codec context frees it. The extra byte
    // keeps the text null-terminated and is not counted in subtitle_header_size.
    t.enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(headerSize + 1));
    if (!t.enc->subtitle_header)
        fail("out of memory");
    std::copy(kAssHeader, kAssHeader + headerSize, t.enc->subtitle_header);
    t.enc->subtitle_header_size = static_cast<int>(headerSize);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        t.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(t.enc.get(), codec, nullptr),
          "cannot open encoder '" + clip.subtitleCodec + "'");
    t.stream = newStreamFor(t.enc.get(), oc);
    return t;
}

// The two cues; the muxer's interleaving queue holds them until the other
// streams reach their times.
void writeSubtitles(SubtitleTrack& t, const ClipSpec& clip, AVFormatContext* oc, AVPacket* pkt) {
    // Half the duration in milliseconds: 2 s gives 1000. With a 1.4 s start offset, the cues begin
    // at 1400 and 2400 ms.
    const int64_t half = std::llround(clip.durationSeconds * 500.0);
    const int64_t start = std::llround(clip.startOffsetSeconds * 1000.0);
    const char* texts[] = {"First line", "Second line"};
    for (int i = 0; i < 2; ++i) {
        // An event in the library's ASS packet form: read order, layer, style, name, three
        // margins, effect, text. It holds no times; those travel in the packet.
        std::string line = std::to_string(i) + ",0,Default,,0,0,0,," + texts[i];
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_ASS;
        // The rectangle and the subtitle only borrow this local string and the local array, so
        // neither may be released with avsubtitle_free.
        rect.ass = line.data();
        AVSubtitleRect* rects[] = {&rect};
        AVSubtitle sub{};
        sub.num_rects = 1;
        sub.rects = rects;
        sub.end_display_time = static_cast<uint32_t>(half);
        std::vector<uint8_t> buffer(4096);
        const int size = avcodec_encode_subtitle(t.enc.get(), buffer.data(),
                                                 static_cast<int>(buffer.size()), &sub);
        check(size, "cannot encode a subtitle");
        // Resets the packet's fields as well as allocating its data, so the times, flags and
        // stream index are set after it.
        check(av_new_packet(pkt, size), "out of memory");
        std::copy(buffer.begin(), buffer.begin() + size, pkt->data);
        pkt->pts = pkt->dts = av_rescale_q(start + i * half, AVRational{1, 1000}, t.stream->time_base);
        pkt->duration = av_rescale_q(half, AVRational{1, 1000}, t.stream->time_base);
        pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = t.stream->index;
        check(av_interleaved_write_frame(oc, pkt), "cannot write a subtitle");
    }
}

// Runs in a fixed order: check the clip, create the container, open all encoders and streams,
// write the header, then encode and finish. Streams, tags and side data must exist before the
// header, and timestamps can be computed only after it. Errors leave as exceptions, and makeClip
// removes the file.
void writeClip(const std::filesystem::path& path, const ClipSpec& clip) {
    if (!clip.video && !clip.audio)
        fail("a clip needs video or audio");
    // Written as a negated comparison so that NaN is refused too.
    if (!(clip.durationSeconds > 0.0))
        fail("duration must be positive");
    // The later stream lasts for the duration minus the delay, which has to leave something to
    // write.
    if (std::abs(clip.audioDelaySeconds) >= clip.durationSeconds && clip.video && clip.audio)
        fail("audio delay must be shorter than the duration");
    if (clip.startOffsetSeconds < 0.0)
        fail("start offset must not be negative");

    const std::string file = path.string();
    AVFormatContext* raw = nullptr;
    const int allocated = avformat_alloc_output_context2(
        &raw, nullptr, clip.container.empty() ? nullptr : clip.container.c_str(), file.c_str());
    OutputContextPtr oc(raw);
    if (allocated < 0 || !oc)
        fail(clip.container.empty() ? "no container matches the name " + file
                                    : "unknown container '" + clip.container + "'",
             allocated);

    oc->flags |= AVFMT_FLAG_BITEXACT;  // no random ids or version strings
    const bool transportStream = std::string_view(oc->oformat->name) == "mpegts";
    if (clip.programs < 1 || (clip.programs > 1 && !transportStream))
        fail("several programs need the mpegts container");

    // Video starts at the offset, audio after the delay (or the other way round).
    const double videoStart = clip.startOffsetSeconds + std::max(0.0, -clip.audioDelaySeconds);
    // A delay of 0.25 starts audio 0.25 s after the video; -0.25 leaves audio at the offset and
    // makes the video wait instead.
    const double audioStart = clip.startOffsetSeconds + std::max(0.0, clip.audioDelaySeconds);
    const double end = clip.startOffsetSeconds + clip.durationSeconds;

    std::vector<Track> tracks;
    for (int program = 0; program < clip.programs; ++program) {
        AVProgram* prog = nullptr;
        if (clip.programs > 1) {
            // Program ids count from 1, while the variant passed to the tracks counts from 0.
            prog = av_new_program(oc.get(), program + 1);
            if (!prog)
                fail("cannot add program " + std::to_string(program + 1));
            av_dict_set(&prog->metadata, "service_name",
                        ("Program " + std::to_string(program + 1)).c_str(), 0);
        }
        if (clip.video) {
            Track t = makeVideoTrack(clip, program, oc.get());
            t.startSeconds = videoStart;
            // Rounded to whole frames: 0.75 s at 25 fps is 18.75, so 19 frames.
            t.total = std::llround((end - videoStart) * av_q2d(clip.frameRate));
            tracks.push_back(std::move(t));
        }
        // Without languages there is still one track, which then gets no language tag.
        const size_t audioTracks = clip.audio ? std::max<size_t>(1, clip.audioLanguages.size()) : 0;
        for (size_t k = 0; k < audioTracks; ++k) {
            Track t = makeAudioTrack(clip, program, oc.get());
            t.audioTrack = static_cast<int>(k);
            if (k < clip.audioLanguages.size())
                av_dict_set(&t.stream->metadata, "language", clip.audioLanguages[k].c_str(), 0);
            // The total below uses the lead that makeAudioTrack read from the opened encoder. It
            // is kept at 1 or more, so a clip shorter than the priming still sends a sample.
            t.startSeconds = audioStart;
            // The priming samples are part of the stream's length.
            t.total =
                std::max<int64_t>(1, std::llround((end - audioStart) * clip.sampleRate) - t.lead);
            tracks.push_back(std::move(t));
        }
        // This program's tracks are the last ones added. With video and two audio tracks, the
        // second program finds 6 entries and links 3 to 5.
        if (prog)
            for (size_t i = tracks.size() - (clip.video + audioTracks); i < tracks.size(); ++i)
                av_program_add_stream_index(oc.get(), prog->id, tracks[i].stream->index);
    }

    SubtitleTrack subtitles;
    if (!clip.subtitleCodec.empty())
        subtitles = makeSubtitleTrack(clip, oc.get());

    for (const auto& [key, value] : clip.metadata)
        check(av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0), "cannot store tag " + key);

    // Formats with AVFMT_NOFILE do not write through oc->pb, so no file is opened for them here.
    if (!(oc->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE), "cannot create " + file);
    DictionaryPtr muxerOptions = toDictionary(clip.muxerOptions);
    check(withDictionary(muxerOptions,
                         [&](AVDictionary** d) { return avformat_write_header(oc.get(), d); }),
          std::string("cannot start the ") + oc->oformat->name + " file");
    // Can be checked only once the header call has consumed its options. By then the file may
    // exist, and makeClip deletes it.
    rejectLeftovers(muxerOptions, std::string("muxer '") + oc->oformat->name + "'");

    // The muxer has chosen each stream's time base now.
    for (Track& t : tracks)
        t.offset = av_rescale_q(std::llround(t.startSeconds * AV_TIME_BASE), AV_TIME_BASE_Q,
                                t.stream->time_base);

    PacketPtr pkt(av_packet_alloc());
    if (!pkt)
        fail("out of memory allocating a packet");
    if (subtitles.stream)
        writeSubtitles(subtitles, clip, oc.get(), pkt.get());
    // Feed the encoders in presentation order so the interleaver stays small.
    for (;;) {
        // Picks the unfinished track whose next frame or block starts earliest; on a tie the one
        // added first wins. After video frame 0 and 1024 audio samples at 44100 Hz, audio (0.023
        // s) goes before video frame 1 (0.04 s). A track that has reached its total is picked once
        // more, to be flushed.
        Track* due = nullptr;
        for (Track& t : tracks)
            if (!t.flushed &&
                (!due || t.startSeconds + t.nextTime() < due->startSeconds + due->nextTime()))
                due = &t;
        if (!due)
            break;
        encodeNext(*due, oc.get(), pkt.get());
    }

    // Also writes out packets still waiting in the interleaving queue, so it has to come before
    // the file is closed.
    check(av_write_trailer(oc.get()), "cannot finish " + file);
    // Closed explicitly so that an error reported on closing fails the clip. avio_closep also sets
    // oc->pb to null.
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
        check(avio_closep(&oc->pb), "cannot close " + file);
}

}  // namespace

void writeSrt(const std::filesystem::path& path, const std::vector<SubtitleCue>& cues) {
    // Binary mode keeps the line ends as a single newline on every platform.
    std::ofstream out(path, std::ios::binary);
    const auto stamp = [](double seconds) {
        // Rounds to whole milliseconds before splitting, so carries come out right: 59.9996 s
        // becomes 00:01:00,000 and 3661.5 s becomes 01:01:01,500.
        const long long ms = std::llround(seconds * 1000.0);
        char text[32];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60,
                      ms / 1000 % 60, ms % 1000);
        return std::string(text);
    };
    // SubRip numbers its cues from 1 and ends each with an empty line.
    for (size_t i = 0; i < cues.size(); ++i)
        out << i + 1 << "\n" << stamp(cues[i].start) << " --> " << stamp(cues[i].end) << "\n" << cues[i].text << "\n\n";
    // A stream stays failed once an operation fails, so this one test also covers a file that
    // could not be opened.
    if (!out)
        fail("cannot write " + path.string());
}

void makeClip(const std::filesystem::path& path, const ClipSpec& clip) {
    try {
        writeClip(path, clip);
    } catch (...) {
        // No half-written file stays behind.
        std::error_code ignored;
        // The output context inside writeClip is already destroyed by the time this runs. A failed
        // removal is ignored so that the caller sees the original error. A file that was at path
        // before is removed too, even if the clip was refused before anything was written.
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace kolmo::testsupport
