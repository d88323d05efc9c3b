// SPDX-License-Identifier: GPL-2.0-or-later
#include "SubtitleClip.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/AVPtr.h"
#include "support/ClipRemuxer.h"

namespace kolmo::playertest {

namespace {

// Encodes one bitmap subtitle and adds it to a copy of a clip. AddSubtitle opens the encoder
// first, because the new stream takes its parameters from it, and creates the stream before the
// header is written. It then fills in an AVSubtitle, encodes it into a packet, writes that and
// lets the remuxer copy the rest. Failures leave as exceptions.
void check(int ret, const char* step) {
    if (ret < 0) throw std::runtime_error(std::string(step) + " failed: " + std::to_string(ret));
}

// A subtitle owned by value.
struct Subtitle {
    // Zeroed, so the destructor can free it at any stage, even if an exception comes before a
    // rectangle exists.
    AVSubtitle sub{};
    ~Subtitle() { avsubtitle_free(&sub); }
};

}  // namespace

void AddSubtitle(const std::filesystem::path& input, const std::filesystem::path& output, int width,
                 int height, double start, double end, std::uint32_t argb) {
    testsupport::ClipRemuxer remux(input, output, "matroska");

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) throw std::runtime_error("no dvdsub encoder");
    AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = width;
    encoder->height = height;
    encoder->time_base = AVRational{1, 1000};
    check(avcodec_open2(encoder.get(), codec, nullptr), "open encoder");
    AVStream* subStream = remux.NewStream();
    check(avcodec_parameters_from_context(subStream->codecpar, encoder.get()), "parameters");
    subStream->time_base = AVRational{1, 1000};

    remux.WriteHeader();

    // The subtitle: every pixel colour 1 of a four-colour palette.
    Subtitle s;
    s.sub.start_display_time = 0;
    // Display times are milliseconds counted from pts, while pts is in microseconds. A subtitle
    // from 1.5 to 2 s has pts 1500000 and an end of 500.
    s.sub.end_display_time = static_cast<std::uint32_t>((end - start) * 1000);
    s.sub.pts = static_cast<std::int64_t>(start * AV_TIME_BASE);
    // Everything hung on the subtitle must come from FFmpeg's allocator, because avsubtitle_free
    // releases it.
    s.sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    s.sub.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    s.sub.num_rects = 1;
    AVSubtitleRect* rect = s.sub.rects[0];
    rect->type = SUBTITLE_BITMAP;
    rect->x = 0;
    rect->y = 0;
    rect->w = width;
    rect->h = height;
    // DVD subtitles store two bits for a pixel, which allows four colours.
    rect->nb_colors = 4;
    rect->linesize[0] = width;
    rect->data[0] = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(width) * height));
    std::memset(rect->data[0], 1, static_cast<std::size_t>(width) * height);
    // The palette has 256 entries of 4 bytes. Entry 1, the one the bitmap uses, gets the colour;
    // the others stay zero, which is fully transparent.
    rect->data[1] = static_cast<std::uint8_t*>(av_mallocz(4 * 256));
    reinterpret_cast<std::uint32_t*>(rect->data[1])[1] = argb;

    std::vector<std::uint8_t> buffer(1 << 20);
    const int size = avcodec_encode_subtitle(encoder.get(), buffer.data(),
                                             static_cast<int>(buffer.size()), &s.sub);
    check(size, "encode subtitle");
    AVPacketPtr packet = makePacket();
    check(av_new_packet(packet.get(), size), "packet");
    std::memcpy(packet->data, buffer.data(), static_cast<std::size_t>(size));
    packet->stream_index = subStream->index;
    // Converted after WriteHeader, since the muxer may have changed the stream's time base there.
    packet->pts = packet->dts =
        av_rescale_q(static_cast<std::int64_t>(start * 1000), AVRational{1, 1000}, subStream->time_base);
    packet->duration = av_rescale_q(static_cast<std::int64_t>((end - start) * 1000),
                                    AVRational{1, 1000}, subStream->time_base);
    remux.Write(packet.get());
    remux.CopyPacketsAndFinish();
}

}  // namespace kolmo::playertest
