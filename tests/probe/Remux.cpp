// SPDX-License-Identifier: GPL-2.0-or-later
#include "Remux.h"

#include <stdexcept>

#include "services/AVPtr.h"
#include "services/Formatting.h"

namespace kolmo::probetest {

namespace {

// FFmpeg calls report errors as negative numbers; zero and positive results both count as success.
void check(int ret, const std::string& what) {
    if (ret < 0) throw std::runtime_error(ErrorText(what, ret));
}

}  // namespace

void remux(const std::filesystem::path& src, const std::filesystem::path& dst,
           const std::string& format, const std::vector<StreamEdit>& edits,
           const std::vector<int>& order) {
    AVFormatContext* rawIn = nullptr;
    check(avformat_open_input(&rawIn, src.c_str(), nullptr, nullptr), "open " + src.string());
    // Ownership starts only after the check: a failed open has already freed its context. From
    // here on a throw closes the input.
    AVInputContextPtr in(rawIn);
    check(avformat_find_stream_info(in.get(), nullptr), "stream info");

    AVFormatContext* rawOut = nullptr;
    check(avformat_alloc_output_context2(&rawOut, nullptr, format.c_str(), dst.c_str()), "muxer");
    AVOutputContextPtr out(rawOut);

    std::vector<int> sources = order;
    if (sources.empty())
        for (unsigned i = 0; i < in->nb_streams; ++i) sources.push_back(static_cast<int>(i));
    // Streams left out of order stay at -1 and lose their packets. With two sources, order {1}
    // gives {-1, 0} and order {1, 0} gives {1, 0}.
    std::vector<int> target(in->nb_streams, -1);  // source index -> output index
    for (int source : sources) {
        const AVStream* ist = in->streams[source];
        AVStream* ost = avformat_new_stream(out.get(), nullptr);
        if (!ost) throw std::runtime_error("new stream");
        target[source] = ost->index;
        check(avcodec_parameters_copy(ost->codecpar, ist->codecpar), "copy parameters");
        // The tag belongs to the source container; zero lets the new muxer choose its own.
        ost->codecpar->codec_tag = 0;
        // Only a proposal: writing the header may change it, so packets are rescaled to the value
        // the output stream holds afterwards.
        ost->time_base = ist->time_base;
        ost->sample_aspect_ratio = ist->sample_aspect_ratio;
        if (static_cast<std::size_t>(source) < edits.size()) {
            const StreamEdit& edit = edits[source];
            // The source's tags are not copied, so the new stream receives only these.
            for (const auto& [key, value] : edit.metadata)
                av_dict_set(&ost->metadata, key.c_str(), value.c_str(), 0);
            // The muxers refuse a stream whose two pixel shapes disagree.
            if (edit.sampleAspect.num != 0)
                ost->sample_aspect_ratio = ost->codecpar->sample_aspect_ratio = edit.sampleAspect;
        }
    }
    // Formats with this flag do their own output and need no file opened here.
    if (!(out->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&out->pb, dst.c_str(), AVIO_FLAG_WRITE), "create " + dst.string());
    check(avformat_write_header(out.get(), nullptr), "write header");

    AVPacketPtr pkt = makePacket();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        const int index = target[pkt->stream_index];
        if (index < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        av_packet_rescale_ts(pkt.get(), in->streams[pkt->stream_index]->time_base,
                             out->streams[index]->time_base);
        pkt->stream_index = index;
        // The byte position in the source file means nothing in the new one; -1 marks it unknown.
        pkt->pos = -1;
        // This call takes over the packet's data and leaves it blank, so no unref is needed before
        // the next read.
        check(av_interleaved_write_frame(out.get(), pkt.get()), "write packet");
    }
    // Also flushes packets still queued for interleaving.
    check(av_write_trailer(out.get()), "write trailer");
}

}  // namespace kolmo::probetest
