// SPDX-License-Identifier: GPL-2.0-or-later
// Watermark images read with the media libraries: the file is opened as a
// one-picture input, its first picture decoded and converted to straight
// BGRA. No GUI library is needed, so the command line reads them too.
#include <string>

#include "effects/Overlay.h"
#include "services/AVPtr.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kolmo {

namespace {

bool ToOverlay(const AVFrame& frame, TOverlay& overlay) {
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0) return false;
    // Same size, only the pixel layout changes: no filtering is wanted.
    SwsContextPtr scaler(sws_getContext(w, h, static_cast<AVPixelFormat>(frame.format), w, h, AV_PIX_FMT_BGRA,
                                        SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) return false;
    overlay.Width = w;
    overlay.Height = h;
    overlay.Pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    std::uint8_t* planes[4] = {overlay.Pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {w * 4, 0, 0, 0};
    return sws_scale(scaler.get(), frame.data, frame.linesize, 0, h, planes, strides) == h;
}

// The first picture of the file's best video stream.
bool DecodeFirstPicture(const std::string& path, AVFrame& frame) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
    AVInputContextPtr input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) return false;
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return false;
    AVPacketPtr packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream;
        const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0) return false;
        if (ours && avcodec_receive_frame(decoder.get(), &frame) == 0) return true;
    }
    avcodec_send_packet(decoder.get(), nullptr);
    return avcodec_receive_frame(decoder.get(), &frame) == 0;
}

}  // namespace

bool LoadOverlay(const std::string& path, TOverlay& overlay, std::string& error) {
    AVFramePtr frame = makeFrame();
    TOverlay read;
    if (!frame || !DecodeFirstPicture(path, *frame) || !ToOverlay(*frame, read)) {
        error = "Cannot read the watermark image \"" + path + "\": it is missing or not an image.";
        return false;
    }
    overlay = std::move(read);
    return true;
}

}  // namespace kolmo
