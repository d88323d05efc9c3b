// SPDX-License-Identifier: GPL-2.0-or-later
// The records through which the application describes one conversion task:
// its input, its output and the output's metadata. A numeric field left at
// its reset value means "unset".
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

namespace kolmo {

struct TInputOptions {
    std::string FileName;  // UTF-8
    std::string FileFormat;
    std::int64_t StartTime = AV_NOPTS_VALUE;  // microseconds
    std::int32_t ProgramID = -1;
    std::string ExtOptions;
};

struct TStreamInfo {
    double Timestamp = -1.0;  // local date-time, days since 1899-12-30
    std::int32_t Year = -1;
    std::int32_t Track = -1;
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

struct TOutputOptions {
    std::string FileName;  // UTF-8; empty means the name given to SetOutputFile
    std::string FileFormat;
    std::int32_t PacketSize = -1;
    std::int32_t MuxRate = -1;
    float MuxDelay = -1.0f;    // seconds
    float MuxPreload = -1.0f;  // seconds

    std::string AudioCodec;
    std::string AudioPreset;
    bool DisableAudio = false;
    std::int32_t AudioVolume = -1;
    std::int32_t AudioChannels = -1;
    std::int32_t AudioSampleRate = -1;
    std::int32_t AudioBitrate = -1;  // bits/s
    std::int32_t AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    std::int32_t AudioSyncMethod = 0;
    std::string AudioTag;

    std::string VideoCodec;
    std::string VideoPreset;
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string FrameAspectRatio;
    std::int32_t CropTop = -1;
    std::int32_t CropBottom = -1;
    std::int32_t CropLeft = -1;
    std::int32_t CropRight = -1;
    std::int32_t GopSize = -1;
    std::int32_t VideoBitrate = -1;  // bits/s
    std::int32_t VideoMaxRate = -1;
    std::int32_t VideoMinRate = -1;
    std::int32_t VideoBitrateTolerance = -1;
    std::int32_t VideoBufSize = -1;
    std::int32_t VideoSyncMethod = -1;
    std::string VideoTag;
    std::string VideoFilters;
    std::string VideoLanguage;

    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;

    bool InputSync = false;
    bool CopyTimestamps = false;
    std::int64_t StartTime = AV_NOPTS_VALUE;      // microseconds
    std::int64_t RecordingTime = AV_NOPTS_VALUE;  // microseconds
    TStreamInfo Metadata;
    std::int32_t TargetType = 0;          // 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
    std::int32_t TargetNorm = 0;          // 0 "auto", 1 "pal", 2 "ntsc", other "auto"
    std::int32_t TargetFallbackNorm = 1;  // 1 "pal", other "ntsc"
    bool CustomHook = false;
    bool Join = false;
    std::string ExtOptions;
};

void ResetInputOptions(TInputOptions& options);
void ResetOutputOptions(TOutputOptions& options);

}  // namespace kolmo
