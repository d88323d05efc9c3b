// SPDX-License-Identifier: GPL-2.0-or-later
// Turning a stored picture upright with the media libraries' filters: the one
// place that decides which filters a display rotation (DisplayRotation) needs,
// used by the engine's filter path, and a small filter graph that runs just
// that turn on single pictures of any pixel format, used by the preview player.
#pragma once

#include <vector>

#include "services/AVPtr.h"

namespace kolmo {

// One filter of the turn: its name and its arguments (null: none).
struct UprightStep {
    const char* Filter;
    const char* Args;
};

// The filters, in order, that turn a picture clockwise by rotation degrees
// (0, 90, 180 or 270): none for 0.
std::vector<UprightStep> UprightSteps(int rotation);

// The sample aspect of the turned picture: a quarter turn swaps the shape of
// the pixels too. Unknown (0 or negative) stays as it is.
AVRational TurnedAspect(AVRational sampleAspect, int rotation);

// Turns pictures clockwise by a fixed rotation in a graph of "buffer", the
// turn and "buffersink". The graph is made for the first picture's size and
// format and made anew when they change. The turned picture keeps the
// format where the filters take it (10-bit 4:2:0 stays so); otherwise the
// graph converts to the nearest one they take, with no fewer bits (a quarter
// turn of 4:2:2 gives 4:4:4).
class UprightFilter {
public:
    explicit UprightFilter(int rotation);
    UprightFilter(const UprightFilter&) = delete;
    UprightFilter& operator=(const UprightFilter&) = delete;

    int Rotation() const { return rotation_; }

    // The picture turned upright, valid until the next call; null when the
    // graph cannot be made or fails.
    const AVFrame* Turn(const AVFrame* picture);

private:
    bool makeGraph(const AVFrame* picture);

    int rotation_;
    AVFilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
    int width_ = 0, height_ = 0, format_ = -1;
    AVFramePtr out_;
};

}  // namespace kolmo
