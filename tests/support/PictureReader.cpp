#include "support/PictureReader.h"

#include <algorithm>
#include <stdexcept>

#include "services/FrameToBitmap.h"
#include "support/AvHandles.h"

namespace kolmo::testsupport {

namespace {

struct Decoder {
    InputContextPtr input;
    CodecContextPtr codec;
    int stream = -1;
    AVRational timeBase{0, 1};
};

Decoder openDecoder(const std::filesystem::path& file) {
    Decoder d;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + file.string());
    d.input.reset(raw);
    avformat_find_stream_info(d.input.get(), nullptr);
    d.stream = av_find_best_stream(d.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d.stream < 0) throw std::runtime_error("no video in " + file.string());
    const AVStream* st = d.input->streams[d.stream];
    d.timeBase = st->time_base;
    d.codec.reset(avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id)));
    avcodec_parameters_to_context(d.codec.get(), st->codecpar);
    if (avcodec_open2(d.codec.get(), nullptr, nullptr) < 0)
        throw std::runtime_error("no decoder for " + file.string());
    return d;
}

}  // namespace

void ReadPicture(const std::filesystem::path& file, double seconds, Bitmap24& picture) {
    Decoder d = openDecoder(file);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    TFrameToBitmap converter;
    bool have = false;
    auto takeFrames = [&] {
        while (avcodec_receive_frame(d.codec.get(), frame.get()) == 0) {
            if (!converter.Convert(frame.get())) continue;
            have = true;
            const Bitmap24& b = *converter.Bitmap();
            picture.SetSize(b.Width(), b.Height());
            for (int y = 0; y < b.Height(); ++y) std::copy_n(b.ScanLine(y), b.Width() * 3, picture.ScanLine(y));
            const std::int64_t ts = frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE && ts * av_q2d(d.timeBase) >= seconds - 1e-3) return true;
        }
        return false;
    };
    while (av_read_frame(d.input.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == d.stream;
        if (ours) avcodec_send_packet(d.codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (ours && takeFrames()) return;
    }
    avcodec_send_packet(d.codec.get(), nullptr);
    takeFrames();
    if (!have) throw std::runtime_error("no picture decoded from " + file.string());
}

double MeanLevel(const Bitmap24& picture, int x, int y, int width, int height, int channel) {
    double sum = 0;
    long count = 0;
    for (int row = y; row < y + height; ++row) {
        const std::uint8_t* p = picture.ScanLine(row) + static_cast<std::size_t>(x) * 3;
        for (int col = 0; col < width; ++col, p += 3) {
            if (channel < 0) {
                sum += p[0] + p[1] + p[2];
                count += 3;
            } else {
                sum += p[channel];
                ++count;
            }
        }
    }
    return count ? sum / count : 0.0;
}

}  // namespace kolmo::testsupport
