// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/BitstreamFilters.h"

#include "engine/FFmpegException.h"
#include "services/FFmpegLogger.h"
#include "services/Formatting.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {

// Builds the chain in the order of specs: the first filter gets the stream's parameters and time
// base, and each later one gets what the filter before it puts out.
void BitstreamFilterChain::Init(const BsfChain& specs, const AVCodecParameters* par,
                                AVRational timeBase) {
    filters_.clear();
    const AVCodecParameters* in = par;
    AVRational tb = timeBase;
    for (const BsfSpec& spec : specs) {
        const AVBitStreamFilter* f = av_bsf_get_by_name(spec.Name.c_str());
        if (!f) throw FFmpegException("Unknown bitstream filter " + spec.Name);
        AVBSFContext* raw = nullptr;
        if (av_bsf_alloc(f, &raw) < 0) throw FFmpegException("av_mallocz fail");
        // Owned from here on, so the exceptions below free the context.
        AVBSFContextPtr ctx(raw);
        avcodec_parameters_copy(ctx->par_in, in);
        ctx->time_base_in = tb;
        // Private options must be set before av_bsf_init, which reads them. Several are written as
        // "a=1:b=2".
        if (!spec.Args.empty() && ctx->priv_data &&
            av_set_options_string(ctx->priv_data, spec.Args.c_str(), "=", ":") < 0)
            throw FFmpegException("Invalid arguments for bitstream filter " + spec.Name + ": " +
                                  spec.Args);
        const int err = av_bsf_init(ctx.get());
        if (err < 0) throw FFmpegException(ErrorText(spec.Name, err));
        in = ctx->par_out;
        // Both outputs are valid only after av_bsf_init. The parameters pointer stays good after
        // the move below, since that moves the owner and not the context.
        tb = ctx->time_base_out;
        filters_.push_back(std::move(ctx));
    }
}

void BitstreamFilterChain::Filter(AVPacket* packet, int streamIndex, const std::string& codecName,
                                  bool exitOnError, const std::function<void(AVPacket*)>& write) {
    if (filters_.empty()) {
        write(packet);
        return;
    }
    run(0, packet, streamIndex, codecName, exitOnError, write);
}

// Passes the packet through the filters starting at index from. With two filters, run(0) calls
// run(1) for each packet it gets out, and run(2) finds the end and writes.
void BitstreamFilterChain::run(std::size_t from, AVPacket* packet, int streamIndex,
                               const std::string& codecName, bool exitOnError,
                               const std::function<void(AVPacket*)>& write) {
    if (from == filters_.size()) {
        write(packet);
        return;
    }
    AVBSFContext* bsf = filters_[from].get();
    // The filter takes its own reference, so the caller's packet stays intact
    // for the failure case.
    AVPacketPtr copy = makePacket();
    if (av_packet_ref(copy.get(), packet) < 0) throw FFmpegException("av_mallocz fail");
    int err = av_bsf_send_packet(bsf, copy.get());
    // Unless errors are fatal, the unfiltered packet skips this filter and goes on to the next, so
    // it is not lost.
    if (err < 0) {
        const std::string text = ErrorText(std::string(bsf->filter->name) + " failed for stream " +
                                               std::to_string(streamIndex) + ", codec " +
                                               (codecName.empty() ? "copy" : codecName),
                                           err);
        if (exitOnError) throw FFmpegException(text);
        TFFLogger::Logger().Log(this, llError, text);
        run(from + 1, packet, streamIndex, codecName, exitOnError, write);
        return;
    }
    AVPacketPtr out = makePacket();
    // One input may yield no packet, one or several. Any negative result ends the loop, usually
    // because the filter wants more input.
    while ((err = av_bsf_receive_packet(bsf, out.get())) >= 0) {
        out->stream_index = packet->stream_index;
        run(from + 1, out.get(), streamIndex, codecName, exitOnError, write);
        av_packet_unref(out.get());
    }
}

// Works from front to back: what a filter still held passes through the later ones before they get
// their own end signal, after which they would accept no more packets. The null packet is that
// signal, so Filter must not follow without a new Init.
void BitstreamFilterChain::Flush(const std::function<void(AVPacket*)>& write) {
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        av_bsf_send_packet(filters_[i].get(), nullptr);
        AVPacketPtr out = makePacket();
        while (av_bsf_receive_packet(filters_[i].get(), out.get()) >= 0) {
            run(i + 1, out.get(), -1, {}, false, write);
            av_packet_unref(out.get());
        }
    }
}

}  // namespace kolmo
