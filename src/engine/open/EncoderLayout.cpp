// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/EncoderLayout.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <vector>

#include "services/AVPtr.h"
#include "services/FFmpegLoader.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {

namespace {

// A side pair standing for a back pair (5.1(side) against 5.1).
std::uint64_t sidesAsBacks(std::uint64_t mask) {
    if (mask & AV_CH_SIDE_LEFT) mask = (mask & ~AV_CH_SIDE_LEFT) | AV_CH_BACK_LEFT;
    if (mask & AV_CH_SIDE_RIGHT) mask = (mask & ~AV_CH_SIDE_RIGHT) | AV_CH_BACK_RIGHT;
    return mask;
}

struct Candidate {
    AVChannelLayout Layout;
    // Lower is nearer: same count first, then fewer channels (the nearest
    // count first), then more; within a count, the most shared positions;
    // then the order found.
    std::tuple<int, int, int, int> Rank;
};

Candidate rank(const AVChannelLayout& wanted, const AVChannelLayout& layout, int order) {
    const int n = wanted.nb_channels, c = layout.nb_channels;
    const int group = c == n ? 0 : (c < n ? 1 : 2);
    const std::uint64_t w = wanted.u.mask, l = layout.u.mask;
    const int shared = std::max(std::popcount(w & l), std::popcount(sidesAsBacks(w) & sidesAsBacks(l)));
    return {layout, {group, std::abs(c - n), -shared, order}};
}

bool native(const AVChannelLayout& layout) {
    return layout.order == AV_CHANNEL_ORDER_NATIVE && layout.nb_channels > 0;
}

// The candidates nearest first: every layout of the wanted count, then the
// nearest of each other count.
std::vector<Candidate> ranked(const AVChannelLayout& wanted, std::vector<AVChannelLayout> layouts) {
    std::vector<Candidate> all;
    for (const auto& layout : layouts)
        if (native(layout)) all.push_back(rank(wanted, layout, static_cast<int>(all.size())));
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.Rank < b.Rank; });
    std::vector<Candidate> chosen;
    for (const auto& c : all) {
        const bool countSeen = std::any_of(chosen.begin(), chosen.end(), [&](const Candidate& k) {
            return k.Layout.nb_channels == c.Layout.nb_channels;
        });
        if (!countSeen || c.Layout.nb_channels == wanted.nb_channels) chosen.push_back(c);
    }
    return chosen;
}

std::vector<AVChannelLayout> listedLayouts(const AVCodec& codec) {
    std::vector<AVChannelLayout> list;
    for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l) list.push_back(*l);
    return list;
}

std::vector<AVChannelLayout> standardLayouts() {
    std::vector<AVChannelLayout> list;
    void* opaque = nullptr;
    while (const AVChannelLayout* l = av_channel_layout_standard(&opaque)) list.push_back(*l);
    return list;
}

// Opens a scratch copy of the encoder settings with the layout; its
// messages are pushed below every log level.
bool opensWith(const AVCodecContext& settings, const AVChannelLayout& layout) {
    AVCodecContextPtr trial(avcodec_alloc_context3(settings.codec));
    if (!trial) return false;
    auto* source = const_cast<AVCodecContext*>(&settings);  // av_opt_copy only reads it
    if (av_opt_copy(trial.get(), source) < 0) return false;
    // Private options only where the encoder has them (its private data then
    // starts with its class).
    if (settings.codec->priv_class && trial->priv_data && source->priv_data &&
        av_opt_copy(trial->priv_data, source->priv_data) < 0)
        return false;
    trial->sample_fmt = settings.sample_fmt;
    trial->sample_rate = settings.sample_rate;
    trial->time_base = settings.time_base;
    trial->log_level_offset = 100;
    av_channel_layout_uninit(&trial->ch_layout);
    if (av_channel_layout_copy(&trial->ch_layout, &layout) < 0) return false;
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    return avcodec_open2(trial.get(), settings.codec, nullptr) >= 0;
}

}  // namespace

AVChannelLayout NearestEncoderLayout(const AVCodecContext& settings, const AVChannelLayout& wanted) {
    const AVCodec* codec = settings.codec;
    if (!codec || !native(wanted)) return wanted;
    if (codec->ch_layouts) {
        const std::vector<AVChannelLayout> listed = listedLayouts(*codec);
        const bool taken = std::any_of(listed.begin(), listed.end(), [&](const AVChannelLayout& l) {
            return av_channel_layout_compare(&l, &wanted) == 0;
        });
        const std::vector<Candidate> list = ranked(wanted, listed);
        return taken || list.empty() ? wanted : list.front().Layout;
    }
    if (opensWith(settings, wanted)) return wanted;
    for (const auto& c : ranked(wanted, standardLayouts()))
        if (av_channel_layout_compare(&c.Layout, &wanted) != 0 && opensWith(settings, c.Layout)) return c.Layout;
    return wanted;
}

std::string LayoutName(const AVChannelLayout& layout) {
    char name[128] = "";
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0) return std::to_string(layout.nb_channels) + " channels";
    return name;
}

}  // namespace kolmo
