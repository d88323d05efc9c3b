// SPDX-License-Identifier: GPL-2.0-or-later
// One file of a batch at its turn, on its conversion thread: probed as it
// is now, its options built, its output name chosen and held, then converted
// in one pass or two, each pass by an engine of its own made for it. Every
// pass's files are opened before the first runs, so a pass that cannot start
// fails the file before anything is encoded. The file has one outcome:
// converted only when its final output is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/batch/BatchTypes.h"
#include "app/batch/JobPlan.h"
#include "engine/open/FileIdentity.h"
#include "services/ThreadPriority.h"

namespace kolmo {

class Bitmap24;
class TCustomFFmpeg;

// What the batch gives a file at its turn. Called on the file's conversion
// threads; none of them waits for anything but a short lock.
class TJobHost {
public:
    virtual ~TJobHost() = default;
    virtual bool StopRequested() const = 0;
    // The engine now converting the file (nullptr: none any more). While it
    // is attached the batch may stop or pause it; it is attached before its
    // run is let go.
    virtual void Attach(TCustomFFmpeg* engine) = 0;
    // The output name the file holds (the file made for it).
    virtual void Claimed(const std::string& path, const FileIdentity& identity) = 0;
    virtual void Progress(const TTaskProgress& progress) = 0;
    virtual void Picture(const Bitmap24& picture) = 0;
    virtual void Problems(const std::vector<std::string>& lines) = 0;
};

struct TJobSettings {
    const TBatchPlan* Batch = nullptr;
    TBatchPictures* Pictures = nullptr;  // none: pictures are converted as they are
    int Task = 0;
    std::int64_t ReportIntervalUs = 500000;
    TThreadPriority Priority = TThreadPriority::tpNormal;
    int ThreadShare = 0;  // see TCustomFFmpeg::SetThreadShare
    bool PreviewPictures = false;
};

struct TJobResult {
    TTaskOutcome Outcome;   // Row is left to the caller
    TlvFilesRecord Record;  // the record with what the batch set: the zoom used, the log file
};

TJobResult RunJob(const TJobSettings& settings, const TlvFilesRecord& record, TJobHost& host);

}  // namespace kolmo
