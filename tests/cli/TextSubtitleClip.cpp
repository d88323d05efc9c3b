// SPDX-License-Identifier: GPL-2.0-or-later
#include "TextSubtitleClip.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "support/ClipRemuxer.h"

namespace kolmo::clitest {

using namespace kolmo::testsupport;

namespace {

// Adds a SubRip track to a copy of a clip: the stream is declared before the header goes out, the
// text packets are written next, and the input's own packets follow last. A negative FFmpeg result
// becomes a std::runtime_error that names the step.
void check(int err, const char* step) {
    if (err < 0) throw std::runtime_error(std::string("subtitle clip: ") + step + ": " + avErrorText(err));
}

void writeLine(ClipRemuxer& remux, const AVStream* stream, int second) {
    PacketPtr packet(av_packet_alloc());
    const std::string text = "Line " + std::to_string(second + 1);
    check(av_new_packet(packet.get(), static_cast<int>(text.size())), "packet");
    std::memcpy(packet->data, text.data(), text.size());
    const AVRational ms{1, 1000};
    // Read after the header is written, since a muxer may change the time base then. The second
    // line (second = 1) starts at 1000 ms and lasts 800, leaving a 200 ms gap.
    const AVRational tb = stream->time_base;
    packet->stream_index = stream->index;
    packet->pts = packet->dts = av_rescale_q(second * 1000LL, ms, tb);
    packet->duration = av_rescale_q(800, ms, tb);
    packet->flags |= AV_PKT_FLAG_KEY;
    remux.Write(packet.get());
}

}  // namespace

void AddTextSubtitles(const std::filesystem::path& input, const std::filesystem::path& output, int lines) {
    ClipRemuxer remux(input, output, "matroska");
    AVStream* sub = remux.NewStream();
    sub->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    sub->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    remux.WriteHeader();
    for (int s = 0; s < lines; ++s) writeLine(remux, sub, s);
    remux.CopyPacketsAndFinish();
}

}  // namespace kolmo::clitest
