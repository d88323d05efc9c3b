// The first stage of a rotated video stream: every decoded picture is turned
// upright before anything else sees it, so the picture effects, watermarks,
// the crop bands, the scale and the preview all work on the picture as it is
// meant to be seen.
#pragma once

#include <memory>

#include "engine/pipeline/video/VideoFilterGraph.h"

namespace kolmo {

class UprightTurn {
public:
    // rotation: clockwise degrees (90, 180 or 270) that turn the stored picture upright.
    UprightTurn(int rotation, int width, int height, AVPixelFormat format, AVRational sampleAspect);

    // The upright picture, valid until the next call; throws FFmpegException
    // when the turn fails.
    const AVFrame* Turn(const AVFrame* picture);

private:
    std::unique_ptr<VideoFilterGraph> graph_;
    AVFramePtr out_;
};

}  // namespace kolmo
