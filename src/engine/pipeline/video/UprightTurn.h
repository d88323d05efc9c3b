// SPDX-License-Identifier: GPL-2.0-or-later
// The first stage of a video stream that needs one: every decoded picture is
// turned upright (a rotated stream) and gets the burned-in subtitles before
// anything else sees it, so the picture effects, watermarks, the crop bands,
// the scale and the preview all work on the picture as it is meant to be seen.
#pragma once

#include <memory>
#include <string>

#include "engine/pipeline/video/VideoFilterGraph.h"

namespace kolmo {

// Subtitles drawn into the picture: the file and which of its subtitle
// streams (from 0); no file: none.
struct TBurnedSubtitles {
    std::string File;
    int Index = 0;
};

class UprightTurn {
public:
    // rotation: clockwise degrees (0, 90, 180 or 270) that turn the stored picture upright.
    UprightTurn(int rotation, int width, int height, AVPixelFormat format, AVRational sampleAspect,
                const TBurnedSubtitles& subtitles = {});

    // The upright picture, valid until the next call; ptsUs: its time in the
    // input (the subtitles shown are those of that time). Throws
    // FFmpegException when the turn fails.
    const AVFrame* Turn(const AVFrame* picture, std::int64_t ptsUs);

private:
    std::unique_ptr<VideoFilterGraph> graph_;
    AVFramePtr in_;
    AVFramePtr out_;
};

}  // namespace kolmo
