// SPDX-License-Identifier: GPL-2.0-or-later
#include "BrokenAudioClip.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "services/AVPtr.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kolmo::playertest {

namespace {

// Builds a sound file with one unreadable packet, using libavformat alone: the samples are raw
// PCM, so no encoder takes part and the stream's parameters are filled in by hand. After the
// header, a loop writes packets of equal length, each filled by fillTone except the broken one,
// and the trailer completes the file. Negative FFmpeg results become exceptions through check.
constexpr int kRate = 8000;
constexpr int kPacketSamples = 400;

void check(int ret, const char* step) {
    if (ret < 0) throw std::runtime_error(std::string(step) + " failed: " + std::to_string(ret));
}

// One packet of a 440 Hz tone starting at sample first.
void fillTone(AVPacket* packet, std::int64_t first) {
    check(av_new_packet(packet, kPacketSamples * 2), "packet");
    for (int i = 0; i < kPacketSamples; ++i) {
        // Time is counted from the start of the clip, not of the packet, so the wave runs on
        // without a jump between packets.
        const double t = static_cast<double>(first + i) / kRate;
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
        std::memcpy(packet->data + 2 * i, &sample, 2);
    }
}

}  // namespace

void WriteBrokenAudioClip(const std::filesystem::path& path, double seconds, double brokenAt) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), "output");
    AVOutputContextPtr out(raw);
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st) throw std::runtime_error("new stream failed");
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->format = AV_SAMPLE_FMT_S16;
    par->sample_rate = kRate;
    par->bits_per_coded_sample = 16;
    par->block_align = 2;
    av_channel_layout_default(&par->ch_layout, 1);
    st->time_base = AVRational{1, kRate};
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(out.get(), nullptr), "header");

    const auto total = static_cast<std::int64_t>(seconds * kRate);
    // Rounded down to a packet boundary, since first takes only such values. For example, 0.52 s
    // is sample 4160, and the packet at 4000 is the broken one.
    const auto broken = static_cast<std::int64_t>(brokenAt * kRate) / kPacketSamples * kPacketSamples;
    AVPacketPtr packet = makePacket();
    for (std::int64_t first = 0; first < total; first += kPacketSamples) {
        if (first == broken)
            check(av_new_packet(packet.get(), 1), "packet");
        else
            fillTone(packet.get(), first);
        packet->stream_index = st->index;
        // The muxer may replace the time base while writing the header, so times are converted to
        // the stream's present one. In milliseconds, sample 400 becomes 50.
        packet->pts = packet->dts = av_rescale_q(first, AVRational{1, kRate}, st->time_base);
        packet->duration = av_rescale_q(kPacketSamples, AVRational{1, kRate}, st->time_base);
        // Takes over the packet's data and leaves the packet blank, ready to be filled again in
        // the next round.
        check(av_interleaved_write_frame(out.get(), packet.get()), "write packet");
    }
    check(av_write_trailer(out.get()), "trailer");
}

}  // namespace kolmo::playertest
