// SPDX-License-Identifier: GPL-2.0-or-later
// The periodic progress report of a run: one text line plus the values the
// progress event carries, computed from a snapshot of the output streams.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kolmo {

// What the progress event carries.
struct TProgressValues {
    std::int32_t FileIndex = -1;
    std::int32_t FrameNumber = -1;
    std::int32_t FPS = -1;
    float Quality = -1.0f;
    float BitRate = 0.0f;  // kbit/s
    std::int64_t CurrentSize = 0;      // bytes
    std::int64_t CurrentDuration = 0;  // microseconds
    std::int64_t TotalDuration = -1;   // microseconds
};

// One output stream as the report sees it.
struct TReportStream {
    bool IsVideo = false;
    bool Active = true;       // in join mode only the current input's streams
    std::int32_t FrameNumber = 0;
    float Quality = -1.0f;    // last coded quality in quantiser units; -1 for stream copy
    double PtsSeconds = 0.0;  // the stream's current position
    // Signal-to-noise figures, when the encoder computes them.
    bool Psnr = false;
    int Width = 0;
    int Height = 0;
    std::array<std::uint64_t, 3> FrameError{};  // last coded frame, per plane
    std::array<std::uint64_t, 3> TotalError{};  // accumulated over the run
};

struct TReportInput {
    std::int64_t CurrentSize = 0;
    std::span<const TReportStream> Streams;
    std::int32_t FileIndex = -1;
    bool IsLast = false;
    double ElapsedSeconds = 0.0;  // wall time since the loop started
    std::int32_t Verbose = 1;
    bool HasCallback = false;
    std::int32_t DupFrames = 0;
    std::int32_t DropFrames = 0;
    bool DupDropChanged = false;
    std::array<std::int32_t, 52>* QpHistogram = nullptr;  // set when the histogram is kept
    std::int64_t VideoSize = 0;
    std::int64_t AudioSize = 0;
    std::int64_t ExtraSize = 0;
    std::int64_t TotalDuration = -1;
};

// The length the output will have, which the progress counts against: the
// inputs' length less the part the start time skips, no longer than the
// recording time (max: none). Without a known input length, the recording
// time, else fallback.
std::int64_t ExpectedOutputLength(std::int64_t inputLength, std::int64_t startTime, std::int64_t recordingTime,
                                  std::int64_t fallback);

struct TReportResult {
    bool Abandoned = false;  // a video stream has produced no frame yet: no report at all
    TProgressValues Values;
    std::string Line;
    bool CallProgress = false;    // hand Values to the progress event
    bool LogLine = false;         // log Line at llVerbose (no progress event)
    bool DupDropLogged = false;   // log DupDropLine at llVerbose and clear the changed flag
    std::string DupDropLine;
    std::string Summary;          // the final size summary, when IsLast
};

// Lines are cut at this many bytes.
inline constexpr std::size_t kReportLineMax = 1023;

TReportResult BuildReport(const TReportInput& in);

}  // namespace kolmo
