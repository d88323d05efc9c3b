// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/SubtitleOutputPath.h"

#include <memory>

#include "engine/FFmpegException.h"
#include "services/FFmpegLogger.h"

namespace kolmo {

namespace {
// Turns subtitle packets into decoded subtitles and those into packets for an output stream.
// DecodeSubtitle lends its result to a callback for the length of the call, and Process can encode
// it there: it works out the times in microseconds, encodes into a reused scratch buffer of this
// size and passes a packet in stream time base to the sink. A refused input packet is only
// reported by return value, while a failed encoding throws. GiveSubtitleHeader prepares a text
// encoder and belongs before the encoder is opened.
constexpr std::size_t kSubtitleBufferSize = 1024 * 1024;

// Releases the rects the subtitle points to, not the struct itself, which lives on
// DecodeSubtitle's stack.
struct SubtitleFree {
    void operator()(AVSubtitle* s) const { avsubtitle_free(s); }
};
}  // namespace

void GiveSubtitleHeader(AVCodecContext* encoder, const AVCodecParameters* input) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(encoder->codec_id);
    if (encoder->subtitle_header || !desc || !(desc->props & AV_CODEC_PROP_TEXT_SUB)) return;
    static const char kPlainHeader[] =
        "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
        "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
        "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\r\n\r\n"
        "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    const bool own = (input->codec_id == AV_CODEC_ID_ASS || input->codec_id == AV_CODEC_ID_SSA) &&
                     input->extradata_size > 0;
    const std::uint8_t* header = own ? input->extradata : reinterpret_cast<const std::uint8_t*>(kPlainHeader);
    const int size = own ? input->extradata_size : static_cast<int>(sizeof kPlainHeader - 1);
    // The extra zero byte keeps the header terminated as a string, though subtitle_header_size
    // does not count it. Extradata need not end in a zero, and the plain header's own is left out
    // of size.
    encoder->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(size) + 1));
    if (!encoder->subtitle_header) throw FFmpegException("av_mallocz fail");
    std::copy(header, header + size, encoder->subtitle_header);
    encoder->subtitle_header_size = size;
}

int DecodeSubtitle(AVCodecContext* decoder, const AVPacket* packet,
                   const std::function<void(AVSubtitle& subtitle)>& onSubtitle) {
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(decoder, &sub, &got, const_cast<AVPacket*>(packet)) < 0) return -1;
    // No subtitle came out, which is not an error: the callback is skipped.
    if (!got) return 0;
    const std::unique_ptr<AVSubtitle, SubtitleFree> owner(&sub);
    onSubtitle(sub);
    return 0;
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
        // Moves the start offset into the timestamp, so the encoder sees a display that starts at
        // 0. In the first pass a packet at 10 s with display times 500 and 2500 ms gives a pts of
        // 10500000 and display times 0 and 2000.
        sub->pts = av_rescale_q(pts, inputTimeBase, AV_TIME_BASE_Q) +
                   static_cast<std::int64_t>(sub->start_display_time) * 1000;
        sub->end_display_time -= sub->start_display_time;
        sub->start_display_time = 0;
        if (i == 1) sub->num_rects = 0;  // the clearing packet
        const int size = avcodec_encode_subtitle(encoder_, buffer_.data(),
                                                 static_cast<int>(buffer_.size()), sub);
        if (size < 0) {
            // avsubtitle_free goes by num_rects, so a 0 left from the clearing packet would leak
            // the rects.
            sub->num_rects = rects;
            throw FFmpegException("Subtitle encoding failed");
        }
        if (av_new_packet(packet.get(), size) < 0) throw FFmpegException("Subtitle encoding failed");
        std::copy(buffer_.begin(), buffer_.begin() + size, packet->data);
        packet->pts = av_rescale_q(sub->pts, AV_TIME_BASE_Q, streamTimeBase_);
        // The first packet adds 0, as its start time was just reset. The clearing one adds the
        // display length: 2000 ms is 180000 ticks of 1/90000, or 2 s.
        if (dvb) {
            // The display times count in 90 kHz units on top of the packet time.
            const std::int64_t ms = i == 0 ? sub->start_display_time : sub->end_display_time;
            packet->pts += av_rescale_q(90 * ms, AVRational{1, 90000}, streamTimeBase_);
        }
        packet->dts = packet->pts;
        // The packet is unreferenced and reused right after the call, so a sink that keeps the
        // data needs its own reference.
        sink(packet.get());
        av_packet_unref(packet.get());
        ++packets_;
    }
    sub->num_rects = rects;
}

}  // namespace kolmo
