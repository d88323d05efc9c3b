// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/PictureReader.h"

#include <stdexcept>

#include "services/Bitmap24.h"
#include "support/AvHandles.h"

namespace kolmo::testsupport {

namespace {

// Opens a media file, decodes its video stream from the beginning until a frame reaches the wanted
// time, and gives that frame as packed RGB. readPicture does the demuxing and decoding and passes
// the chosen frame to toRgb, which converts the pixel format and keeps the size. ReadBitmap copies
// that result into a Bitmap24, and MeanLevel averages bytes of such a bitmap. No state is kept
// between calls, so each readPicture opens and decodes the file anew.
TPicture toRgb(const AVFrame* frame, double seconds) {
    TPicture p;
    p.width = frame->width;
    p.height = frame->height;
    p.seconds = seconds;
    // The scaler's vector code may write a few bytes past the last row of
    // a width it does not handle in whole blocks: room for them, then cut.
    constexpr size_t kScalerSlack = 64;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3 + kScalerSlack);
    SwsPtr sws(sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(frame->format), p.width, p.height,
                              AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) throw std::runtime_error("readPicture: no scaler");
    uint8_t* planes[1] = {p.rgb.data()};
    const int strides[1] = {p.width * 3};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, p.height, planes, strides);
    p.rgb.resize(p.rgb.size() - kScalerSlack);
    return p;
}

}  // namespace

TPicture readPicture(const std::filesystem::path& path, double seconds) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.string().c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("readPicture: cannot open " + path.string());
    InputContextPtr ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0)
        throw std::runtime_error("readPicture: no streams in " + path.string());
    const int index = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw std::runtime_error("readPicture: no video in " + path.string());
    const AVStream* st = ic->streams[index];
    CodecContextPtr dec = openDecoder(st);
    if (!dec) throw std::runtime_error("readPicture: no decoder for " + path.string());
    // The container's start time is in AV_TIME_BASE units, millionths of a second: 1400000 gives
    // 1.4, and a frame stamped 1.4 s then has time 0.
    const double start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time / double(AV_TIME_BASE) : 0.0;

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    bool draining = false;
    while (true) {
        // Taking frames out before sending another packet keeps the decoder's output empty, so it
        // has room for the next packet.
        const int got = avcodec_receive_frame(dec.get(), frame.get());
        if (got == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            const double t = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base) - start;
            // The margin absorbs rounding in the time arithmetic: a frame computed at 1.9999999
            // still answers a request for 2.0.
            if (t >= seconds - 1e-6) return toRgb(frame.get(), t);
            av_frame_unref(frame.get());
            continue;
        }
        if (got == AVERROR_EOF || draining) break;
        if (av_read_frame(ic.get(), pkt.get()) < 0) {
            // The null packet starts draining, which brings out frames the decoder held back for
            // reordering; without it the last pictures of a file would be missed.
            avcodec_send_packet(dec.get(), nullptr);
            draining = true;
            continue;
        }
        if (pkt->stream_index == index) avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
    }
    throw std::runtime_error("readPicture: no picture at or after the time in " + path.string());
}

void ReadBitmap(const std::filesystem::path& path, double seconds, Bitmap24& picture) {
    const TPicture p = readPicture(path, seconds);
    picture.SetSize(p.width, p.height);
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* out = picture.ScanLine(y);
        for (int x = 0; x < p.width; ++x, out += 3) {
            const auto [r, g, b] = p.at(x, y);
            out[0] = b;
            out[1] = g;
            out[2] = r;
        }
    }
}

double MeanLevel(const Bitmap24& picture, int x, int y, int width, int height, int channel) {
    double sum = 0;
    long count = 0;
    for (int row = y; row < y + height; ++row) {
        const std::uint8_t* p = picture.ScanLine(row) + static_cast<std::size_t>(x) * 3;
        for (int col = 0; col < width; ++col, p += 3) {
            if (channel < 0) {
                sum += p[0] + p[1] + p[2];
                // Three bytes count as three samples: a pixel of 10, 20, 30 adds 60 to the sum and
                // 3 to the count, a mean of 20.
                count += 3;
            } else {
                sum += p[channel];
                ++count;
            }
        }
    }
    // An empty rectangle gives 0 instead of dividing by zero.
    return count ? sum / count : 0.0;
}

}  // namespace kolmo::testsupport
