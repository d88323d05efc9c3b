#include "TextSubtitleClip.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "support/AvHandles.h"

namespace kolmo::clitest {

using namespace kolmo::testsupport;

namespace {

void check(int err, const char* step) {
    if (err < 0) throw std::runtime_error(std::string("subtitle clip: ") + step + ": " + avErrorText(err));
}

void writeLine(AVFormatContext* out, int streamIndex, int second) {
    PacketPtr packet(av_packet_alloc());
    const std::string text = "Line " + std::to_string(second + 1);
    check(av_new_packet(packet.get(), static_cast<int>(text.size())), "packet");
    std::memcpy(packet->data, text.data(), text.size());
    const AVRational ms{1, 1000};
    const AVRational tb = out->streams[streamIndex]->time_base;
    packet->stream_index = streamIndex;
    packet->pts = packet->dts = av_rescale_q(second * 1000LL, ms, tb);
    packet->duration = av_rescale_q(800, ms, tb);
    packet->flags |= AV_PKT_FLAG_KEY;
    check(av_interleaved_write_frame(out, packet.get()), "write subtitle");
}

}  // namespace

void AddTextSubtitles(const std::filesystem::path& input, const std::filesystem::path& output, int lines) {
    AVFormatContext* rawIn = nullptr;
    check(avformat_open_input(&rawIn, input.c_str(), nullptr, nullptr), "open input");
    InputContextPtr in(rawIn);
    check(avformat_find_stream_info(in.get(), nullptr), "stream info");
    AVFormatContext* rawOut = nullptr;
    check(avformat_alloc_output_context2(&rawOut, nullptr, "matroska", output.c_str()), "output");
    OutputContextPtr out(rawOut);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out.get(), nullptr);
        if (!st) throw std::runtime_error("subtitle clip: no stream");
        check(avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar), "parameters");
        st->codecpar->codec_tag = 0;
    }
    AVStream* sub = avformat_new_stream(out.get(), nullptr);
    if (!sub) throw std::runtime_error("subtitle clip: no subtitle stream");
    sub->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    sub->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    check(avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(out.get(), nullptr), "header");
    for (int s = 0; s < lines; ++s) writeLine(out.get(), sub->index, s);
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const AVRational from = in->streams[packet->stream_index]->time_base;
        av_packet_rescale_ts(packet.get(), from, out->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        check(av_interleaved_write_frame(out.get(), packet.get()), "write packet");
    }
    check(av_write_trailer(out.get()), "trailer");
}

}  // namespace kolmo::clitest
