// SPDX-License-Identifier: GPL-2.0-or-later
// The filter path of a video output: the decoded picture enters a "buffer"
// source, is turned upright, passes an optional crop and scale (and takes the output's pixel
// shape) and the user's chain, and leaves
// through a sink that offers only the encoder's pixel format.
#pragma once

#include <cstdint>
#include <string>

#include "services/AVPtr.h"

namespace kolmo {

struct TFilterGraphSpec {
    int InputWidth = 0;
    int InputHeight = 0;
    AVPixelFormat InputFormat = AV_PIX_FMT_NONE;
    AVRational InputTimeBase{1, AV_TIME_BASE};  // of the timestamps pushed in
    AVRational InputSampleAspect{0, 1};
    // Clockwise degrees (0, 90, 180, 270) that turn the picture upright; the
    // turn comes first, crop and size apply to the upright picture.
    int Rotation = 0;
    // Subtitles drawn on the upright picture: the file and which of its
    // subtitle streams (from 0); no file: none.
    std::string SubtitlesFile;
    int SubtitlesIndex = 0;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    int OutputWidth = 0;   // the encoder's size
    int OutputHeight = 0;
    // The pixel shape the pictures of that size are shown with (what the
    // output's aspect asks for); the user's chain starts from it. 0/x: the
    // shape the scaling leaves.
    AVRational OutputSampleAspect{0, 1};
    AVPixelFormat OutputFormat = AV_PIX_FMT_NONE;
    int SwsFlags = 4;
    int Threads = 0;    // for the filters that slice pictures (0: one per core)
    std::string Chain;  // the user's filters, joined by ","
};

class VideoFilterGraph {
public:
    // Builds and configures the graph; throws FFmpegException("Error opening
    // filters!") when any step fails.
    explicit VideoFilterGraph(const TFilterGraphSpec& spec);
    VideoFilterGraph(const VideoFilterGraph&) = delete;
    VideoFilterGraph& operator=(const VideoFilterGraph&) = delete;

    // The size arriving at the sink: the encoder's size from now on.
    int OutputWidth() const;
    int OutputHeight() const;
    AVRational OutputSampleAspect() const;

    // Pushes a picture (its pts in the input time base); nullptr ends the stream.
    // A picture of another size or pixel format than the graph was built for
    // (a stream that changes, or a damaged one) is first scaled to that size
    // and format: the filters' buffers were made for it.
    void Push(const AVFrame* picture);
    // Takes the next picture ready at the sink into frame; false when none is ready.
    bool Pull(AVFrame* frame);

private:
    AVFilterGraphPtr graph_;
    const AVFrame* fitted(const AVFrame* picture);

    AVFilterContext* source_ = nullptr;  // owned by the graph
    AVFilterContext* sink_ = nullptr;
    int inputWidth_ = 0, inputHeight_ = 0;
    AVPixelFormat inputFormat_ = AV_PIX_FMT_NONE;
    SwsContextPtr fitter_;  // made when a picture of another shape arrives
    AVFramePtr fittedPicture_;
};

}  // namespace kolmo
