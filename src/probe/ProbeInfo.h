// SPDX-License-Identifier: GPL-2.0-or-later
// The records the media probe fills: the container and one audio or video
// stream. A record left unfilled (no file, no such stream) holds -1 in every
// number, -1.0 as display aspect and empty strings.
#pragma once

#include <cstdint>
#include <string>

namespace kolmo {

struct TFileStreamInfo {
    std::int64_t StartTime = -1;  // microseconds; -1 when unknown
    std::int64_t Duration = -1;   // microseconds; -1 when unknown
    std::int32_t BitRate = -1;    // bits per second
    std::int64_t Timestamp = -1;  // seconds since 1970-01-01 (creation time); 0 when absent
    std::int32_t Year = -1;       // 0 when absent
    std::int32_t Track = -1;      // 0 when absent
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;

    bool operator==(const TFileStreamInfo&) const = default;
};

struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;          // "decoder(long name)"
    // The stream's own values in its time base (AV_NOPTS_VALUE when the
    // stream does not know them) and in microseconds (-1 then).
    std::int64_t StartPTS = -1;
    std::int64_t StartTime = -1;
    std::int64_t DurationPTS = -1;
    std::int64_t Duration = -1;
    std::int32_t BitRate = -1;
    std::int32_t Channels = -1;
    std::int32_t SampleRate = -1;
    std::int32_t SampleFormat = -1;  // the libraries' AVSampleFormat number

    bool operator==(const TAudioStreamInfo&) const = default;
};

struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    std::int64_t StartPTS = -1;  // as in TAudioStreamInfo
    std::int64_t StartTime = -1;
    std::int64_t DurationPTS = -1;
    std::int64_t Duration = -1;
    std::int32_t BitRate = -1;
    std::int32_t Height = -1;
    std::int32_t Width = -1;
    float DisplayAspect = -1.0f;    // width / height x pixel shape
    std::int32_t PixelFormat = -1;  // the libraries' AVPixelFormat number
    std::int32_t FrameRateNum = -1;  // the stream's real base frame rate
    std::int32_t FrameRateDen = -1;
    // Degrees clockwise the picture must be turned to stand upright: 0, 90,
    // 180 or 270.
    std::int32_t Rotation = -1;

    bool operator==(const TVideoStreamInfo&) const = default;
};

}  // namespace kolmo
