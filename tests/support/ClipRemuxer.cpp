// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/ClipRemuxer.h"

#include <stdexcept>
#include <string>

namespace kolmo::testsupport {

namespace {

// Copies a clip's packets into a new container without decoding them. The constructor gives the
// output one stream per input stream in the same order, so indices match and streams added later
// come after them. Added streams must be described before WriteHeader, and packets can be written
// only after it.
void check(int err, const char* step) {
    if (err < 0) throw std::runtime_error(std::string("remux: ") + step + ": " + avErrorText(err));
}

}  // namespace

ClipRemuxer::ClipRemuxer(const std::filesystem::path& input, const std::filesystem::path& output, const char* muxer)
    : output_(output) {
    AVFormatContext* rawIn = nullptr;
    check(avformat_open_input(&rawIn, input.c_str(), nullptr, nullptr), "open input");
    in_.reset(rawIn);
    check(avformat_find_stream_info(in_.get(), nullptr), "stream info");
    AVFormatContext* rawOut = nullptr;
    check(avformat_alloc_output_context2(&rawOut, nullptr, muxer, output.c_str()), "output");
    out_.reset(rawOut);
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        AVStream* st = NewStream();
        check(avcodec_parameters_copy(st->codecpar, in_->streams[i]->codecpar), "copy parameters");
        // Tags belong to a container format; zero lets the new muxer choose its own.
        st->codecpar->codec_tag = 0;
        st->time_base = in_->streams[i]->time_base;
    }
}

AVStream* ClipRemuxer::NewStream() {
    AVStream* st = avformat_new_stream(out_.get(), nullptr);
    if (!st) throw std::runtime_error("remux: no new stream");
    return st;
}

void ClipRemuxer::WriteHeader() {
    check(avio_open(&out_->pb, output_.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(out_.get(), nullptr), "header");
}

// The muxer takes over the packet's reference and leaves it blank, so the copy loop can reuse one
// packet.
void ClipRemuxer::Write(AVPacket* packet) { check(av_interleaved_write_frame(out_.get(), packet), "write packet"); }

void ClipRemuxer::CopyPacketsAndFinish() {
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(in_.get(), packet.get()) >= 0) {
        const AVRational from = in_->streams[packet->stream_index]->time_base;
        // Writing the header may change a stream's time base. Matroska counts milliseconds, so 512
        // ticks of 1/12800 become 40.
        av_packet_rescale_ts(packet.get(), from, out_->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        Write(packet.get());
    }
    check(av_write_trailer(out_.get()), "trailer");
}

}  // namespace kolmo::testsupport
