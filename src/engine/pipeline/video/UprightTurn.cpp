#include "engine/pipeline/video/UprightTurn.h"

#include "engine/FFmpegException.h"
#include "services/DisplayRotation.h"

namespace kolmo {

UprightTurn::UprightTurn(int rotation, int width, int height, AVPixelFormat format, AVRational sampleAspect)
    : out_(makeFrame()) {
    if (!out_) throw FFmpegException("av_mallocz fail");
    TFilterGraphSpec spec;
    spec.Rotation = rotation;
    spec.InputWidth = width;
    spec.InputHeight = height;
    spec.InputFormat = format;
    spec.InputSampleAspect = sampleAspect;
    spec.OutputWidth = SwapsSides(rotation) ? height : width;
    spec.OutputHeight = SwapsSides(rotation) ? width : height;
    spec.OutputFormat = format;
    graph_ = std::make_unique<VideoFilterGraph>(spec);
}

const AVFrame* UprightTurn::Turn(const AVFrame* picture) {
    graph_->Push(picture);  // the graph takes its own reference
    av_frame_unref(out_.get());
    // A turn gives exactly one picture for each one pushed.
    if (!graph_->Pull(out_.get())) throw FFmpegException("Error while filtering video");
    out_->pts = picture->pts;
    return out_.get();
}

}  // namespace kolmo
