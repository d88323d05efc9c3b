/*
 * Turns one decoded subtitle into one encoded packet, or two for DVB, and hands each to the
 * caller's sink in the output stream's time base. Process moves the display start into the
 * timestamp, encodes into a buffer kept between calls, then copies the bytes into a packet. The
 * AVSubtitle is altered on the way: its rect count is put back on return, its display times are
 * not.
 */
#include "engine/SubtitleOutputPath.h"

#include "engine/FFmpegException.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

namespace {
constexpr std::size_t kSubtitleBufferSize = 1024 * 1024;
}

void SubtitleOutputPath::Process(AVSubtitle* sub, std::int64_t pts, AVRational inputTimeBase,
                                 const PacketSink& sink) {
    if (pts == AV_NOPTS_VALUE) {
        if (exitOnError_) throw FFmpegException("Subtitle packets must have a pts");
        TFFLogger::Logger().Log(logSender_, llError, "Subtitle packets must have a pts");
        return;
    }
    if (buffer_.empty()) buffer_.resize(kSubtitleBufferSize);

    const bool dvb = encoder_->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const int count = dvb ? 2 : 1;
    // Rects are restored for the caller, who frees the subtitle.
    const unsigned rects = sub->num_rects;
    AVPacketPtr packet = makePacket();
    for (int i = 0; i < count; ++i) {
        sub->pts = av_rescale_q(pts, inputTimeBase, AV_TIME_BASE_Q) +
                   static_cast<std::int64_t>(sub->start_display_time) * 1000;
        sub->end_display_time -= sub->start_display_time;
        sub->start_display_time = 0;
        if (i == 1) sub->num_rects = 0;  // the clearing packet
        const int size = avcodec_encode_subtitle(encoder_, buffer_.data(),
                                                 static_cast<int>(buffer_.size()), sub);
        if (size < 0) {
            sub->num_rects = rects;
            throw FFmpegException("Subtitle encoding failed");
        }
        // The packet needs data of its own: buffer_ is overwritten by the next encode, while the
        // sink may still hold a reference.
        if (av_new_packet(packet.get(), size) < 0) throw FFmpegException("Subtitle encoding failed");
        std::copy(buffer_.begin(), buffer_.begin() + size, packet->data);
        packet->pts = av_rescale_q(sub->pts, AV_TIME_BASE_Q, streamTimeBase_);
        if (dvb) {
            // The display times count in 90 kHz units on top of the packet time.
            const std::int64_t ms = i == 0 ? sub->start_display_time : sub->end_display_time;
            // The display start is 0 by now, so the first packet gains nothing. A subtitle shown
            // for 2000 ms has its clearing packet moved by 90 * 2000 = 180000 ticks, which is 2 s.
            packet->pts += av_rescale_q(90 * ms, AVRational{1, 90000}, streamTimeBase_);
        }
        packet->dts = packet->pts;
        sink(packet.get());
        av_packet_unref(packet.get());
        ++packets_;
    }
    sub->num_rects = rects;
}

}  // namespace kolmo
