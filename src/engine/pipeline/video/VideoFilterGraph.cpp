// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/video/VideoFilterGraph.h"

#include <cstdio>

#include "engine/FFmpegException.h"
#include "services/UprightFilter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace kolmo {

namespace {

// Builds a libavfilter graph once, in the constructor, and then runs pictures through it. The
// constructor links one filter behind the other and splices the user's chain in just before the
// sink. Push sends a picture through fitted first, so the source gets the size and format it was
// made for, and Pull takes results from the sink. Errors while building end in fail; errors while
// pushing throw a message of their own.
[[noreturn]] void fail() { throw FFmpegException("Error opening filters!"); }

void check(int err) {
    if (err < 0) fail();
}

// The new filter belongs to the graph, so the returned pointer is never freed by itself.
AVFilterContext* addFilter(AVFilterGraph* graph, const char* filter, const char* name,
                           const char* args) {
    AVFilterContext* ctx = nullptr;
    check(avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filter), name, args, nullptr,
                                       graph));
    return ctx;
}

// The inout list entry for avfilter_graph_parse_ptr; freed by the caller.
AVFilterInOut* endPoint(const char* name, AVFilterContext* ctx) {
    AVFilterInOut* io = avfilter_inout_alloc();
    if (!io) fail();
    // A heap copy, because avfilter_inout_free releases the name with the entry.
    io->name = av_strdup(name);
    io->filter_ctx = ctx;
    io->pad_idx = 0;
    io->next = nullptr;
    return io;
}

// The "subtitles" filter, its file name set as an option so that no
// character of the name needs escaping.
AVFilterContext* subtitlesFilter(AVFilterGraph* graph, const std::string& file, int index) {
    const AVFilter* filter = avfilter_get_by_name("subtitles");
    if (!filter) fail();
    // Only allocated here: the options have to be in place before avfilter_init_str, which opens
    // the file they name.
    AVFilterContext* ctx = avfilter_graph_alloc_filter(graph, filter, "subtitles");
    if (!ctx) fail();
    check(av_opt_set(ctx, "filename", file.c_str(), AV_OPT_SEARCH_CHILDREN));
    check(av_opt_set_int(ctx, "stream_index", index, AV_OPT_SEARCH_CHILDREN));
    check(avfilter_init_str(ctx, nullptr));
    return ctx;
}

}  // namespace

VideoFilterGraph::VideoFilterGraph(const TFilterGraphSpec& spec)
    : graph_(avfilter_graph_alloc()),
      inputWidth_(spec.InputWidth),
      inputHeight_(spec.InputHeight),
      inputFormat_(spec.InputFormat) {
    if (!graph_) fail();
    // Has to be set before the first filter is added to the graph.
    graph_->nb_threads = spec.Threads;
    char args[512];
    // A zero denominator is written as 1, so an aspect of 0/0 goes in as 0/1, which means unknown.
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  spec.InputWidth, spec.InputHeight, spec.InputFormat, spec.InputTimeBase.num,
                  spec.InputTimeBase.den, spec.InputSampleAspect.num,
                  spec.InputSampleAspect.den ? spec.InputSampleAspect.den : 1);
    source_ = addFilter(graph_.get(), "buffer", "src", args);

    sink_ = addFilter(graph_.get(), "buffersink", "out", nullptr);
    // With a single format on offer, avfilter_graph_config inserts a conversion when the chain
    // ends in another one.
    const AVPixelFormat formats[] = {spec.OutputFormat, AV_PIX_FMT_NONE};
    check(av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE,
                              AV_OPT_SEARCH_CHILDREN));

    // The tail of the chain so far. append links it to the new filter and moves it on, so the
    // order of the steps below is the order of the filters.
    AVFilterContext* last = source_;
    auto append = [&](const char* filter, const char* name, const char* filterArgs) {
        AVFilterContext* next = addFilter(graph_.get(), filter, name, filterArgs);
        check(avfilter_link(last, 0, next, 0));
        last = next;
    };
    for (const UprightStep& step : UprightSteps(spec.Rotation)) append(step.Filter, step.Filter, step.Args);
    // After the turn, so the text stands upright, and before crop and scale, so it is cut and
    // resized with the picture.
    if (!spec.SubtitlesFile.empty()) {
        AVFilterContext* next = subtitlesFilter(graph_.get(), spec.SubtitlesFile, spec.SubtitlesIndex);
        check(avfilter_link(last, 0, next, 0));
        last = next;
    }
    // A quarter turn exchanges the sides: 1920x1080 stored gives 1080x1920 upright, and the crop
    // bands are taken off that.
    const bool swap = spec.Rotation == 90 || spec.Rotation == 270;
    const int uprightWidth = swap ? spec.InputHeight : spec.InputWidth;
    const int uprightHeight = swap ? spec.InputWidth : spec.InputHeight;
    if (spec.CropTop || spec.CropBottom || spec.CropLeft || spec.CropRight) {
        const int w = uprightWidth - spec.CropLeft - spec.CropRight;
        const int h = uprightHeight - spec.CropTop - spec.CropBottom;
        // For an upright 1920x1080 with 140 lines off the top and the bottom this gives
        // x=0:y=140:w=1920:h=800.
        std::snprintf(args, sizeof args, "x=%d:y=%d:w=%d:h=%d", spec.CropLeft, spec.CropTop, w, h);
        append("crop", "crop", args);
    }
    const int keptWidth = uprightWidth - spec.CropLeft - spec.CropRight;
    const int keptHeight = uprightHeight - spec.CropTop - spec.CropBottom;
    // Those 1920x800 need no scale filter for an output of 1920x800, but do for one of 1280x720.
    if (keptWidth != spec.OutputWidth || keptHeight != spec.OutputHeight) {
        std::snprintf(args, sizeof args, "%d:%d:flags=0x%X", spec.OutputWidth, spec.OutputHeight,
                      static_cast<unsigned>(spec.SwsFlags));
        append("scale", "scale", args);
    }
    // Has to follow the scale filter, which changes the sample aspect to keep the displayed shape
    // and would alter a value set earlier.
    if (spec.OutputSampleAspect.num > 0 && spec.OutputSampleAspect.den > 0) {
        std::snprintf(args, sizeof args, "r=%d/%d", spec.OutputSampleAspect.num, spec.OutputSampleAspect.den);
        append("setsar", "shape", args);
    }
    std::snprintf(args, sizeof args, "flags=0x%X", static_cast<unsigned>(spec.SwsFlags));
    // These flags are for the scale filters libavfilter inserts by itself. The graph frees the
    // string, so it gets a heap copy.
    graph_->scale_sws_opts = av_strdup(args);

    // The user's chain sits between "in" (the last filter so far) and "out" (the sink).
    AVFilterInOut* outputs = endPoint("in", last);
    // The parser names the ends from the existing graph's side: the tail's open output is listed
    // in outputs, the sink's open input in inputs.
    AVFilterInOut* inputs = endPoint("out", sink_);
    // The "null" filter passes pictures on unchanged, so an empty chain still joins the two ends.
    const char* chain = spec.Chain.empty() ? "null" : spec.Chain.c_str();
    const int err = avfilter_graph_parse_ptr(graph_.get(), chain, &inputs, &outputs, nullptr);
    // Both lists are freed before err is checked, as a throw would leak the entries the parser
    // left in them.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(err);
    check(avfilter_graph_config(graph_.get(), nullptr));
}

// Known once the constructor has configured the graph; the user's chain may have made it differ
// from the size in the spec.
int VideoFilterGraph::OutputWidth() const { return av_buffersink_get_w(sink_); }
int VideoFilterGraph::OutputHeight() const { return av_buffersink_get_h(sink_); }
AVRational VideoFilterGraph::OutputSampleAspect() const {
    return av_buffersink_get_sample_aspect_ratio(sink_);
}

// A null picture is returned as null, so the end of the stream reaches the source. A matching
// picture passes without a copy; another one is scaled into fittedPicture_, which is reused for
// the next.
const AVFrame* VideoFilterGraph::fitted(const AVFrame* picture) {
    if (!picture || (picture->width == inputWidth_ && picture->height == inputHeight_ &&
                     picture->format == inputFormat_))
        return picture;
    const auto format = static_cast<AVPixelFormat>(picture->format);
    // sws_getCachedContext either reuses the old context or frees it, so ownership is released
    // first; otherwise reset could free it a second time.
    fitter_.reset(sws_getCachedContext(fitter_.release(), picture->width, picture->height, format, inputWidth_,
                                       inputHeight_, inputFormat_, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!fitter_) throw FFmpegException("Error while filtering video");
    if (!fittedPicture_) fittedPicture_ = makeFrame();
    AVFrame* out = fittedPicture_.get();
    if (!out) throw FFmpegException("Error while filtering video");
    av_frame_unref(out);  // the graph keeps its own reference to the last one
    out->width = inputWidth_;
    out->height = inputHeight_;
    out->format = inputFormat_;
    // The buffer is allocated from the size and format set above. Copying the properties carries
    // the pts over to the scaled picture.
    if (av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, picture) < 0 ||
        sws_scale(fitter_.get(), picture->data, picture->linesize, 0, picture->height, out->data, out->linesize) <= 0)
        throw FFmpegException("Error while filtering video");
    return out;
}

void VideoFilterGraph::Push(const AVFrame* picture) {
    picture = fitted(picture);
    // KEEP_REF: the graph takes its own reference, the caller keeps the picture.
    if (av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(picture),
                                     AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        throw FFmpegException("Error while filtering video");
}

// Any negative result gives false, be it no picture yet, the end of the stream or an error. The
// frame should hold no buffers on entry, as the sink overwrites it.
bool VideoFilterGraph::Pull(AVFrame* frame) {
    return av_buffersink_get_frame(sink_, frame) >= 0;
}

}  // namespace kolmo
