// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/video/UprightTurn.h"

#include "engine/FFmpegException.h"
#include "services/DisplayRotation.h"

namespace kolmo {

// Runs pictures one at a time through a filter graph that turns them upright and draws the
// subtitles. The constructor fixes the graph to one size and format. Turn then pushes a picture
// and pulls its result at once, with in_ as a private reference to the input and out_ holding the
// result.
UprightTurn::UprightTurn(int rotation, int width, int height, AVPixelFormat format, AVRational sampleAspect,
                         const TBurnedSubtitles& subtitles)
    : in_(makeFrame()), out_(makeFrame()) {
    if (!in_ || !out_) throw FFmpegException("av_mallocz fail");
    TFilterGraphSpec spec;
    spec.Rotation = rotation;
    spec.InputWidth = width;
    spec.InputHeight = height;
    spec.InputFormat = format;
    spec.InputSampleAspect = sampleAspect;
    // When the sides swap, 1920x1080 is asked for as 1080x1920, the graph's own upright size, so
    // it adds no scale step.
    spec.OutputWidth = SwapsSides(rotation) ? height : width;
    spec.OutputHeight = SwapsSides(rotation) ? width : height;
    spec.OutputFormat = format;
    spec.SubtitlesFile = subtitles.File;
    spec.SubtitlesIndex = subtitles.Index;
    graph_ = std::make_unique<VideoFilterGraph>(spec);
}

const AVFrame* UprightTurn::Turn(const AVFrame* picture, std::int64_t ptsUs) {
    av_frame_unref(in_.get());
    if (av_frame_ref(in_.get(), picture) < 0) throw FFmpegException("Error while filtering video");
    in_->pts = ptsUs;  // the graph counts in microseconds
    graph_->Push(in_.get());  // the graph takes its own reference
    av_frame_unref(in_.get());
    av_frame_unref(out_.get());
    // The stage gives exactly one picture for each one pushed.
    if (!graph_->Pull(out_.get())) throw FFmpegException("Error while filtering video");
    // The graph's pts is in microseconds, so the caller's own value is put back.
    out_->pts = picture->pts;
    return out_.get();
}

}  // namespace kolmo
