#include "support/PictureReader.h"

#include <stdexcept>

#include "support/AvHandles.h"

namespace kolmo::testsupport {

namespace {

TPicture toRgb(const AVFrame* frame, double seconds) {
    TPicture p;
    p.width = frame->width;
    p.height = frame->height;
    p.seconds = seconds;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    SwsPtr sws(sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(frame->format), p.width, p.height,
                              AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) throw std::runtime_error("readPicture: no scaler");
    uint8_t* planes[1] = {p.rgb.data()};
    const int strides[1] = {p.width * 3};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, p.height, planes, strides);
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
    const double start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time / double(AV_TIME_BASE) : 0.0;

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    bool draining = false;
    while (true) {
        const int got = avcodec_receive_frame(dec.get(), frame.get());
        if (got == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            const double t = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base) - start;
            if (t >= seconds - 1e-6) return toRgb(frame.get(), t);
            av_frame_unref(frame.get());
            continue;
        }
        if (got == AVERROR_EOF || draining) break;
        if (av_read_frame(ic.get(), pkt.get()) < 0) {
            avcodec_send_packet(dec.get(), nullptr);
            draining = true;
            continue;
        }
        if (pkt->stream_index == index) avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
    }
    throw std::runtime_error("readPicture: no picture at or after the time in " + path.string());
}

}  // namespace kolmo::testsupport
