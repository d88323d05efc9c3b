// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/UprightFilter.h"

#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace kolmo {

// Turns pictures upright through a small filter graph whose filters are chosen here from the
// rotation. Turn pushes one picture in and pulls the turned one into a frame that it reuses, after
// building a new graph when size or format differ from the last one built. A rotation not listed
// gives no filters, so the picture passes unturned.
std::vector<UprightStep> UprightSteps(int rotation) {
    switch (rotation) {
        case 90: return {{"transpose", "dir=clock"}};
        case 180: return {{"hflip", nullptr}, {"vflip", nullptr}};
        case 270: return {{"transpose", "dir=cclock"}};
        default: return {};
    }
}

AVRational TurnedAspect(AVRational sampleAspect, int rotation) {
    const bool swaps = rotation == 90 || rotation == 270;
    // At 90 degrees 16:15 becomes 15:16. An unknown 0:1 is not swapped, as that would put the zero
    // in the denominator.
    if (!swaps || sampleAspect.num <= 0 || sampleAspect.den <= 0) return sampleAspect;
    return AVRational{sampleAspect.den, sampleAspect.num};
}

UprightFilter::UprightFilter(int rotation) : rotation_(rotation), out_(makeFrame()) {}

bool UprightFilter::makeGraph(const AVFrame* picture) {
    graph_.reset(avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    // Marks the graph as unusable until it is fully configured: if a step below fails, the next
    // Turn finds a different format and builds again.
    format_ = -1;
    if (!graph_ || !out_) return false;
    graph_->nb_threads = 1;  // runs on the caller's thread, no pool of its own
    // An aspect with a numerator of zero or less goes in as 0/1, which the libraries read as
    // unknown.
    const AVRational aspect = picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio
                                                                   : AVRational{0, 1};
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=%d/%d",
                  picture->width, picture->height, picture->format, aspect.num, aspect.den);
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                     graph_.get()) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_.get()) < 0)
        return false;
    // The end of the chain so far. For 180 it grows from the source over hflip to vflip; for 0 the
    // source is linked straight to the sink.
    AVFilterContext* last = source_;
    for (const UprightStep& step : UprightSteps(rotation_)) {
        AVFilterContext* next = nullptr;
        if (avfilter_graph_create_filter(&next, avfilter_get_by_name(step.Filter), step.Filter, step.Args,
                                         nullptr, graph_.get()) < 0 ||
            avfilter_link(last, 0, next, 0) < 0)
            return false;
        last = next;
    }
    if (avfilter_link(last, 0, sink_, 0) < 0 || avfilter_graph_config(graph_.get(), nullptr) < 0) return false;
    // Recorded only after the configuration succeeded, since Turn takes a match to mean a working
    // graph.
    width_ = picture->width;
    height_ = picture->height;
    format_ = picture->format;
    return true;
}

const AVFrame* UprightFilter::Turn(const AVFrame* picture) {
    if (picture->width != width_ || picture->height != height_ || picture->format != format_)
        if (!makeGraph(picture)) return nullptr;
    // KEEP_REF: the graph takes its own reference, the caller keeps the picture.
    if (av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(picture), AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return nullptr;
    // Releases the previous result first, because the sink overwrites the frame without freeing
    // what it refers to.
    av_frame_unref(out_.get());
    // The turn gives exactly one picture for each one pushed.
    if (av_buffersink_get_frame(sink_, out_.get()) < 0) return nullptr;
    return out_.get();
}

}  // namespace kolmo
