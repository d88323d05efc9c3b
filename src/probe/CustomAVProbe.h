// SPDX-License-Identifier: GPL-2.0-or-later
// The media probe: opens a media file read-only (or looks at a container the
// conversion engine has already opened) and answers questions about it:
// format, size, duration, bit rate, metadata, the streams, and a multi-line
// description.
//
//   TAVProbe probe;
//   if (probe.LoadFile("clip.mp4")) {
//       TVideoStreamInfo video;
//       probe.GetVideoStreamInfo(-1, video);  // the first video stream
//       std::string text = probe.GetFileInfoText();
//   } else {
//       show(probe.LastErrorMessage());
//   }
//
// Every failure is kept in LastErrorMessage and logged through the engine
// logger. A probe is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "probe/ProbeInfo.h"
#include "probe/ProbeTracks.h"
#include "services/AVPtr.h"
#include "services/FFmpegLogger.h"
#include "services/WatchedInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kolmo {

class TCustomAVProbe {
public:
    TCustomAVProbe();
    virtual ~TCustomAVProbe();
    TCustomAVProbe(const TCustomAVProbe&) = delete;
    TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

    // Opens a file, with the demuxer named by formatName when that is not
    // empty. False with LastErrorMessage for files that cannot be read;
    // throws std::runtime_error only when the media libraries are not loaded.
    bool LoadFile(const std::string& fileName, const std::string& formatName = {});
    // How long LoadFile waits for data from a local file or pipe that gives
    // none before it fails ("no data for N s"); 0 or less: without limit.
    // A process-wide stop (services/StopFlags.h) ends the wait at once.
    void SetReadTimeout(std::int64_t microseconds) { readTimeoutUs_ = microseconds; }
    // Forgets the file; closes it only when LoadFile opened it.
    virtual void CloseFile();
    // Looks at a container someone else opened and keeps owning: the probe
    // never closes it and must not be used after its owner freed it.
    // Throws std::runtime_error when the media libraries are not loaded.
    virtual void AttachContext(AVFormatContext* context);

    void GetFileStreamInfo(TFileStreamInfo& info);
    // streamIndex -1: the first stream of the kind.
    void GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info);
    void GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info);
    // The description of the file, lines separated by CR LF; empty without a file.
    std::string GetFileInfoText();
    // The audio and subtitle tracks a user may choose from, in stream order;
    // empty without a file.
    std::vector<TTrackInfo> Tracks() const;

    std::string FileName();
    // The demuxer's short name.
    std::string FormatName();
    bool IsAudioStream(int streamIndex);
    bool IsVideoStream(int streamIndex);

    const std::string& LastErrorMessage() const { return lastErrorMessage_; }
    // The format name of the last successful LoadFile (empty when none was forced).
    const std::string& ForcedFormatName() const { return forcedFormatName_; }

    // All -1 while no file is open.
    std::int64_t FileSize() const { return fileSize_; }
    std::int32_t StreamCount() const { return streamCount_; }
    std::int32_t ProgramCount() const { return programCount_; }
    std::int32_t AudioStreamCount() const { return audioStreamCount_; }
    std::int32_t VideoStreamCount() const { return videoStreamCount_; }
    std::int32_t SubtitleStreamCount() const { return subtitleStreamCount_; }
    std::int32_t FirstAudioStream() const { return firstAudioStream_; }
    std::int32_t FirstVideoStream() const { return firstVideoStream_; }
    std::int32_t FirstSubtitleStream() const { return firstSubtitleStream_; }

protected:
    // Recomputes the size and the counters from the open container.
    virtual void Refresh();

    // The open container, nullptr when none.
    AVFormatContext* FormatContext() const { return context_; }
    // Keeps the message as LastErrorMessage and logs it at the level.
    void ReportError(TLogLevel level, const std::string& message);
    // Throws std::runtime_error naming the first library of the probe's set
    // that is not loaded.
    static void CheckLibraries();

private:
    // The stream a query for one kind of stream is about, or nullptr after
    // reporting why there is none. index -1 becomes the first of the kind.
    AVStream* queryStream(int& index, AVMediaType type);
    // The stream an IsAudioStream/IsVideoStream call is about, or nullptr.
    const AVStream* checkedStream(int index);
    void closeContext();
    // Why the opening of fileName failed with err: a stall or a stop first.
    std::string openFailure(const std::string& fileName, int err) const;

    // The I/O context of a "unicode:" name; declared before ownedContext_
    // so that the demuxer goes first.
    LibraryIOPtr io_;
    // Local files and pipes are read through this, for the stop and the
    // time-out; declared before ownedContext_ for the same reason.
    std::unique_ptr<WatchedInput> watch_;
    std::int64_t readTimeoutUs_ = kDefaultStallTimeoutUs;
    AVInputContextPtr ownedContext_;  // what LoadFile opened
    AVFormatContext* context_ = nullptr;  // the open container, owned or attached
    bool ownsContext_ = false;

    std::string lastErrorMessage_;
    std::string forcedFormatName_;

    std::int64_t fileSize_ = -1;
    std::int32_t streamCount_ = -1;
    std::int32_t programCount_ = -1;
    std::int32_t audioStreamCount_ = -1;
    std::int32_t videoStreamCount_ = -1;
    std::int32_t subtitleStreamCount_ = -1;
    std::int32_t firstAudioStream_ = -1;
    std::int32_t firstVideoStream_ = -1;
    std::int32_t firstSubtitleStream_ = -1;
};

}  // namespace kolmo
