// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/LayoutTone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/AvHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace kolmo::testsupport {

namespace {

// Builds a one-stream WAV file by filling in the codec parameters by hand, as PCM samples need no
// encoder. The header must be written after the parameters are complete and before the first
// packet; the trailer comes last. Each library call's error code passes through check, which turns
// a failure into an exception naming the step.
void check(int err, const std::string& step) {
    if (err < 0) throw std::runtime_error("makeLayoutTone: " + step + ": " + avErrorText(err));
}

}  // namespace

void makeLayoutTone(const std::filesystem::path& path, const std::string& layout, double seconds) {
    constexpr int kRate = 48000, kBlock = 1024;
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "wav", path.c_str()), "output");
    OutputContextPtr out(raw);
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (!st) throw std::runtime_error("makeLayoutTone: stream");
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = kRate;
    par->format = AV_SAMPLE_FMT_S16;
    check(av_channel_layout_from_string(&par->ch_layout, layout.c_str()), "layout " + layout);
    const int channels = par->ch_layout.nb_channels;
    par->bits_per_coded_sample = 16;
    // Two bytes per sample for each channel, so six channels make blocks of 12 bytes.
    par->block_align = 2 * channels;
    par->bit_rate = static_cast<std::int64_t>(kRate) * 16 * channels;
    st->time_base = AVRational{1, kRate};
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
    check(avformat_write_header(out.get(), nullptr), "header");

    // Half a second gives 24000 samples: 23 full blocks of 1024 and a last one of 448.
    const auto total = static_cast<std::int64_t>(std::llround(seconds * kRate));
    PacketPtr packet = makePacket();
    for (std::int64_t first = 0; first < total; first += kBlock) {
        const int samples = static_cast<int>(std::min<std::int64_t>(kBlock, total - first));
        std::vector<std::int16_t> block(static_cast<std::size_t>(samples) * channels);
        for (int i = 0; i < samples; ++i) {
            // Time is taken from the start of the file, not of the block, so the sine runs on
            // without a jump between blocks.
            const double t = static_cast<double>(first + i) / kRate;
            const auto value = static_cast<std::int16_t>(std::lround(8191.0 * std::sin(2 * M_PI * 440.0 * t)));
            for (int c = 0; c < channels; ++c) block[static_cast<std::size_t>(i) * channels + c] = value;
        }
        const int bytes = static_cast<int>(block.size() * sizeof(std::int16_t));
        // Each round needs a new buffer, because the interleaved write takes over the packet's
        // reference.
        check(av_new_packet(packet.get(), bytes), "packet");
        std::memcpy(packet->data, block.data(), static_cast<std::size_t>(bytes));
        // With a time base of one tick per sample, the index of the block's first sample is its
        // timestamp.
        packet->pts = packet->dts = first;
        packet->duration = samples;
        packet->stream_index = 0;
        check(av_interleaved_write_frame(out.get(), packet.get()), "write");
    }
    check(av_write_trailer(out.get()), "trailer");
}

}  // namespace kolmo::testsupport
