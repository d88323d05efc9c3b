// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/EncoderEnd.h"

#include <algorithm>

#include "services/AVPtr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {

namespace {

// A black picture or a frame of silence in the encoder's own format.
AVFramePtr blankFrame(const AVCodecContext* encoder) {
    // Gives null on any failure, and the caller then ends the stream without a blank frame.
    AVFramePtr frame = makeFrame();
    if (!frame) return nullptr;
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        frame->format = encoder->pix_fmt;
        frame->width = encoder->width;
        frame->height = encoder->height;
    } else {
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        // Encoders that take blocks of any length report a frame size of 0, so a length has to be
        // chosen for them.
        frame->nb_samples = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) return nullptr;
    }
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    // The buffer entries are filled from the front, so the first empty one ends the loop.
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
        std::fill_n(frame->buf[plane]->data, frame->buf[plane]->size, 0);
    frame->pts = 0;
    return frame;
}

}  // namespace

void EndEncoderStream(AVCodecContext* encoder) {
    // Sending frames is only valid on an opened encoder; anything else has no stream to end.
    if (!encoder || !avcodec_is_open(encoder) || !av_codec_is_encoder(encoder->codec)) return;
    if (encoder->codec_type != AVMEDIA_TYPE_VIDEO && encoder->codec_type != AVMEDIA_TYPE_AUDIO) return;
    if (encoder->frame_number == 0) {
        AVFramePtr blank = blankFrame(encoder);
        if (blank) avcodec_send_frame(encoder, blank.get());
    }
    // A null frame starts draining. AVERROR_EOF says this was done before, and whatever is left is
    // still taken.
    const int sent = avcodec_send_frame(encoder, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return;
    AVPacketPtr packet = makePacket();
    if (!packet) return;
    // Until the encoder says it has given everything, or fails.
    while (avcodec_receive_packet(encoder, packet.get()) >= 0) av_packet_unref(packet.get());
}

}  // namespace kolmo
