// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "engine/FFmpegException.h"
#include "engine/pipeline/SubtitleOutputPath.h"

using namespace kolmo;

namespace {

// Gives an opened encoder for text or bitmap subtitles: the picture size serves the bitmap kind,
// the style header the text kind. A failed open is reported here, but the context is returned all
// the same.
AVCodecContextPtr openEncoder(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->time_base = AVRational{1, 1000};
    ctx->width = 720;
    ctx->height = 576;
    // Text encoders want the style header a decoder would have given.
    const char* header =
        "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\nFormat: Name, Fontname, "
        "Fontsize\r\nStyle: Default,Arial,16\r\n\r\n[Events]\r\nFormat: Layer, Start, End, "
        "Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    // The context frees its header with the library's own allocator, so it gets an av_strdup copy
    // and not the literal. The size leaves out the closing zero.
    ctx->subtitle_header = reinterpret_cast<uint8_t*>(av_strdup(header));
    ctx->subtitle_header_size = static_cast<int>(std::strlen(header));
    EXPECT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0) << name;
    return ctx;
}

// A subtitle with one rectangle; freed with avsubtitle_free.
AVSubtitle textSubtitle() {
    AVSubtitle s{};
    // Display times are milliseconds counted from the packet's time.
    s.start_display_time = 500;
    s.end_display_time = 2500;
    s.num_rects = 1;
    // The array, the rectangle and its text are allocated with the av_ functions because
    // avsubtitle_free releases each of them.
    s.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    s.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    s.rects[0]->type = SUBTITLE_ASS;
    // An ASS event without its "Dialogue:" prefix: the text begins after the eighth comma, so the
    // encoder should see "Hello".
    s.rects[0]->ass = av_strdup("0,0,Default,,0,0,0,,Hello");
    return s;
}

AVSubtitle bitmapSubtitle() {
    AVSubtitle s{};
    s.end_display_time = 1000;
    s.num_rects = 1;
    s.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* r = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    s.rects[0] = r;
    r->type = SUBTITLE_BITMAP;
    r->w = 8;
    r->h = 2;
    r->nb_colors = 4;
    // One byte per pixel: 8 * 2 = 16 palette indices in data[0], and 4 colours of 4 bytes each in
    // data[1].
    r->linesize[0] = 8;
    r->data[0] = static_cast<uint8_t*>(av_mallocz(16));
    r->data[1] = static_cast<uint8_t*>(av_mallocz(4 * 4));
    // The indices run 0 to 3 and so stay inside the palette of four colours.
    for (int i = 0; i < 16; ++i) r->data[0][i] = static_cast<uint8_t>(i % 4);
    return s;
}

}  // namespace

TEST(SubtitlePath, TextSubtitleGivesOnePacketAtItsDisplayTime) {
    auto enc = openEncoder("subrip");
    // The last argument decides what a missing timestamp does: false skips the subtitle, true
    // throws, as MissingTimestamp shows.
    SubtitleOutputPath path(enc.get(), AVRational{1, 1000}, false);
    AVSubtitle sub = textSubtitle();
    std::int64_t pts = -1;
    path.Process(&sub, 90000, AVRational{1, 90000}, [&](AVPacket* p) { pts = p->pts; });
    EXPECT_EQ(path.Packets(), 1);
    EXPECT_EQ(pts, 1500) << "1 s packet time plus 500 ms start";
    avsubtitle_free(&sub);
}

TEST(SubtitlePath, DvbSubtitlesGiveASecondClearingPacket) {
    auto enc = openEncoder("dvbsub");
    SubtitleOutputPath path(enc.get(), AVRational{1, 90000}, false);
    AVSubtitle sub = bitmapSubtitle();
    std::vector<std::int64_t> pts;
    // The packet times are in the 1/90000 time base, so the end display time of 1000 ms puts the
    // second packet 90000 ticks after the first.
    path.Process(&sub, 0, AVRational{1, 90000}, [&](AVPacket* p) { pts.push_back(p->pts); });
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1] - pts[0], 90000) << "the clear comes at the end display time";
    // The clearing packet shows no rectangles, but the caller's subtitle must keep its count:
    // avsubtitle_free goes by num_rects and would otherwise leak the rectangle.
    EXPECT_EQ(sub.num_rects, 1u);
    avsubtitle_free(&sub);
}

TEST(SubtitlePath, MissingTimestamp) {
    auto enc = openEncoder("subrip");
    AVSubtitle sub = textSubtitle();
    SubtitleOutputPath lenient(enc.get(), AVRational{1, 1000}, false);
    // Without a timestamp there is no display time to compute, so no packet is written and the
    // count stays 0.
    lenient.Process(&sub, AV_NOPTS_VALUE, AVRational{1, 1000}, [](AVPacket*) {});
    EXPECT_EQ(lenient.Packets(), 0);
    SubtitleOutputPath strict(enc.get(), AVRational{1, 1000}, true);
    EXPECT_THROW(strict.Process(&sub, AV_NOPTS_VALUE, AVRational{1, 1000}, [](AVPacket*) {}),
                 FFmpegException);
    avsubtitle_free(&sub);
}

// The decoded subtitle is freed whatever the output path does with it: a
// sink that throws (a failed write) must not leak it (the sanitizer build
// reports the leak).
TEST(SubtitlePath, DecodedSubtitleIsFreedWhenTheOutputThrows) {
    auto enc = openEncoder("subrip");
    AVSubtitle sub = textSubtitle();
    sub.start_display_time = 0;  // the encoders take times counted from the packet
    std::uint8_t buffer[1024];
    // Encodes a subtitle to get a real SubRip payload for the decoder below. The bytes are in
    // buffer afterwards, so the source subtitle can be freed at once.
    const int size = avcodec_encode_subtitle(enc.get(), buffer, sizeof buffer, &sub);
    avsubtitle_free(&sub);
    ASSERT_GT(size, 0);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_SUBRIP);
    AVCodecContextPtr dec(avcodec_alloc_context3(codec));
    ASSERT_EQ(avcodec_open2(dec.get(), codec, nullptr), 0);
    AVPacketPtr packet = makePacket();
    // av_new_packet adds the zeroed padding that decoders may read past the data; the plain stack
    // buffer does not promise it.
    ASSERT_EQ(av_new_packet(packet.get(), size), 0);
    std::memcpy(packet->data, buffer, static_cast<std::size_t>(size));
    packet->pts = 0;

    int seen = 0;
    const auto throwing = [&](AVSubtitle& s) {
        // Counted before the throw, to prove that the sink was reached with a decoded subtitle:
        // three rounds with one rectangle each make 3.
        seen += static_cast<int>(s.num_rects);
        throw FFmpegException("av_interleaved_write_frame(): No space left on device");
    };
    for (int i = 0; i < 3; ++i) EXPECT_THROW(DecodeSubtitle(dec.get(), packet.get(), throwing), FFmpegException);
    EXPECT_EQ(seen, 3);
    // The decoder stays usable after the exceptions: the same packet decodes once more, now with a
    // sink that returns.
    EXPECT_EQ(DecodeSubtitle(dec.get(), packet.get(), [](AVSubtitle&) {}), 0);
}
