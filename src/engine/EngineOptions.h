// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's option state: every value the option vocabulary fills and the
// input, output and transcode code reads. A default-constructed EngineOptions
// holds the defaults RestoreOptionDefaults gives.
//
// Text fields that the vocabulary calls "none" when unset are empty strings.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/WatchedInput.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace kolmo {

// Engine limits.
inline constexpr int kMaxFiles = 20;          // inputs, outputs
inline constexpr int kMaxStreams = 20;        // streams per file (stream ids, itsscale)
inline constexpr int kMaxStreamMaps = 400;
inline constexpr int kMaxMetaDataMaps = 20;
inline constexpr int kMaxHookArgs = 63;
inline constexpr int kMaxCodecThreads = 64;   // the codecs' own limit is lower for most

// Indices of MaxFrames.
enum MaxFramesIndex { mfVideo = 0, mfAudio = 1, mfData = 2, mfSubtitle = 3 };

// "AudioQScale" when no audio quality was given.
inline constexpr float kNoAudioQScale = -99999.0f;

struct StreamMapEntry {
    std::int32_t FileIndex = 0;
    std::int32_t StreamIndex = 0;
    std::int32_t SyncFileIndex = 0;
    std::int32_t SyncStreamIndex = 0;
    bool operator==(const StreamMapEntry&) const = default;
};

struct MetaDataMapEntry {
    std::int32_t OutFile = 0;
    std::int32_t InFile = 0;
    bool operator==(const MetaDataMapEntry&) const = default;
};

// One bitstream filter of a chain: the filter's name and the text after its
// first "=" (empty when there is none). The transcode instantiates them.
struct BsfSpec {
    std::string Name;
    std::string Args;
    bool operator==(const BsfSpec&) const = default;
};
using BsfChain = std::vector<BsfSpec>;

using QuantMatrix = std::array<std::uint16_t, 64>;

struct EngineOptions {
    // Per file: consumed or cleared when a file is opened.
    std::array<std::int32_t, kMaxStreams> StreamIdMap{};
    std::string ForcedFormatName;
    std::int32_t FrameWidth = 0;
    std::int32_t FrameHeight = 0;
    float FrameAspectRatio = 0.0f;
    std::int32_t FramePixFmt = -1;
    // True when FramePixFmt came from "pix_fmt" (or a target) rather than
    // from an opened input.
    bool FramePixFmtRequested = false;
    std::int32_t AudioSampleFmt = -1;
    std::int32_t CropTop = 0;
    std::int32_t CropBottom = 0;
    std::int32_t CropLeft = 0;
    std::int32_t CropRight = 0;
    std::array<std::int32_t, 4> MaxFrames{std::numeric_limits<std::int32_t>::max(),
                                          std::numeric_limits<std::int32_t>::max(),
                                          std::numeric_limits<std::int32_t>::max(),
                                          std::numeric_limits<std::int32_t>::max()};
    AVRational FrameRate{0, 0};
    float VideoQScale = 0.0f;
    std::optional<QuantMatrix> IntraMatrix;
    std::optional<QuantMatrix> InterMatrix;
    std::optional<std::string> VideoRcOverride;
    bool VideoDisable = false;

    // Video.
    std::int32_t VideoDiscard = 0;
    std::string VideoCodecName;
    std::int32_t VideoStreamCopy = 0;
    std::uint32_t VideoCodecTag = 0;
    std::string VideoLanguage;
    bool SameQuality = false;
    bool Deinterlace = false;
    std::int32_t TopFieldFirst = -1;
    std::int32_t MeThreshold = 0;
    std::int32_t IntraDcPrecision = 8;
    bool QpHistogram = false;
    std::string VideoFilters;
    bool IntraOnly = false;
    std::int32_t VideoGlobalHeader = 0;
    std::int32_t VideoChannel = 0;
    std::string VideoStandard;
    bool ForceFps = false;
    std::int32_t VideoSyncMethod = -1;
    std::int32_t PassNumber = 0;
    std::string PassLogFilePrefix;
    std::string VstatsFileName;
    bool DoPsnr = false;
    bool HookEnabled = false;
    BsfChain VideoBsfChain;

    // Audio and subtitles.
    std::int32_t AudioSampleRate = 44100;
    std::int32_t AudioChannels = 2;
    std::int64_t AudioChannelLayout = 0;
    float AudioQScale = kNoAudioQScale;
    bool AudioDisable = false;
    std::string AudioCodecName;
    std::int32_t AudioStreamCopy = 0;
    std::uint32_t AudioCodecTag = 0;
    std::string AudioLanguage;
    std::int32_t AudioVolume = 256;
    std::int32_t AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;
    BsfChain AudioBsfChain;
    bool SubtitleDisable = false;
    std::string SubtitleCodecName;
    std::int32_t SubtitleStreamCopy = 0;
    std::string SubtitleLanguage;
    std::uint32_t SubtitleCodecTag = 0;
    BsfChain SubtitleBsfChain;
    // The input streams chosen for the audio and the subtitle output
    // ("astream", "sstream": stream numbers of the input file); -1 leaves the
    // choice to the engine.
    std::int32_t PreferredAudioStream = -1;
    std::int32_t PreferredSubtitleStream = -1;
    // Subtitles drawn into the picture ("burnsubs"): the file that holds them
    // and which of its subtitle streams (counted among them from 0); no file:
    // none are drawn.
    std::string BurnSubtitlesFile;
    std::int32_t BurnSubtitlesIndex = 0;

    // Timing, muxing and run.
    std::int64_t RecordingTime = std::numeric_limits<std::int64_t>::max();
    std::int64_t StartTime = 0;
    std::int64_t RecTimestamp = 0;
    std::int64_t InputTsOffset = 0;
    std::array<std::array<double, kMaxStreams>, kMaxFiles> InputTsScale{};
    std::vector<std::pair<std::string, std::string>> Metadata;
    std::vector<StreamMapEntry> StreamMaps;
    std::vector<MetaDataMapEntry> MetaDataMaps;
    float MuxPreload = 0.5f;
    float MuxMaxDelay = 0.7f;
    bool LoopInput = false;
    std::int32_t LoopOutput = -1;
    std::int64_t LimitFileSize = 0;
    // An input that gives no data for this long fails ("rw_timeout",
    // microseconds; 0 or less: wait without limit).
    std::int64_t InputRwTimeout = kDefaultStallTimeoutUs;
    bool CopyTs = false;
    bool Shortest = false;
    float DtsDeltaThreshold = 10.0f;
    std::int32_t ProgramId = 0;
    std::int32_t CopyInitialNonKeyframes = 0;
    bool RateEmulation = false;
    bool InputSync = false;
    bool ExitOnError = false;
    std::int32_t Verbose = 1;
    bool HexDump = false;
    bool PacketDump = false;
    bool PgmyuvCompat = false;
    // Threads per codec and for the scaler (0: automatic). Any value but 1
    // also gives each video encoder a thread of its own; 1 keeps the whole
    // run on the conversion thread.
    std::int32_t ThreadCount = 0;
    std::int32_t SwsFlags = 4;  // bicubic
    // Not an option: this run's share of the cores when several convert at
    // once (0: none, all cores): decoders, scaler and filter chains.
    std::int32_t SharedThreads = 0;
};

// The scaler's threads: the run's own count, or, where the codecs choose
// (0), its share of the cores, as for the decoders and the filter chains.
// The encoders keep ThreadCount: some write other bytes for other counts;
// decoders, scaler and filters give the same pictures with any number.
inline int ScalerThreads(const EngineOptions& o) { return o.ThreadCount == 0 ? o.SharedThreads : o.ThreadCount; }

}  // namespace kolmo
