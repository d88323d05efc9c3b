// SPDX-License-Identifier: GPL-2.0-or-later
// What a batch is made of and what it reports, without the engine: the
// rows to convert, the per-picture work, the outcome of each task, progress
// and the labels made of it. The window and the command line see these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/batch/JobRecord.h"
#include "app/batch/UserQuestions.h"

namespace kolmo {

class Bitmap24;

struct TBatchRow {
    TlvFilesRecord* Job = nullptr;  // the row's record; the batch sets its Zoom
    bool Checked = true;
    std::string Caption;  // the source file's path
};

// A row handed to a batch that keeps its own copy of the record.
struct TBatchJob {
    TlvFilesRecord Record;
    bool Checked = true;
    std::string Caption;  // the source file's path
};

enum class TBatchStart { NothingChecked, Started };

// The upright size of a file's picture, as its probe found it at the file's
// turn; 0 x 0 for a file without video.
struct TPictureSize {
    int Width = 0, Height = 0;
};

// The per-picture work of a batch's tasks (effects and watermarks), which
// needs a drawing library and so sits above this one. Tasks of one batch
// convert on threads of their own: every call may come from any of them,
// for different tasks at once.
class TBatchPictures {
public:
    virtual ~TBatchPictures() = default;
    // At the task's turn, on its conversion thread: takes what its pictures
    // need from the record and says whether they need the per-picture hook
    // at all. problems gets a line for what cannot be drawn (a watermark
    // image that cannot be read); the task converts without it.
    virtual bool PrepareTask(int taskIndex, const TlvFilesRecord& job, TPictureSize picture,
                             std::vector<std::string>& problems) = 0;
    // On the task's conversion thread, for each picture of a task whose
    // PrepareTask said yes.
    virtual void Draw(int taskIndex, Bitmap24& picture) = 0;
    // The task has ended: what PrepareTask kept for it may go.
    virtual void TaskEnded(int /*taskIndex*/) {}
};

// Asked on the thread that starts the batch, before Start returns: the
// conversion threads never wait for an answer.
struct TBatchCallbacks {
    TWarn Warn;                     // a message box of the desktop, a line on the console
    TAskDefaultSize AskDefaultSize;  // the 320x240 question, asked once for the batch
};

// What one task of the batch came to.
struct TTaskOutcome {
    int Row = -1;
    std::string Source;
    std::string Output;
    enum State { Waiting, Converted, Failed, Stopped } Result = Waiting;
    std::string Message;  // why it failed
    // The output it had begun was removed (a stop, a failure): Output then
    // names no file.
    bool OutputRemoved = false;
    // Converted, but more than 5 % over the size it was to be fitted to;
    // Message says by how much.
    bool OverTarget = false;
    // Converted from a damaged source as far as it went (the salvage
    // choice): Message says how far, "source ends at 41 % of its stated
    // length".
    bool Partial = false;
    // Output, when it names a file that is there.
    std::string ExistingOutput() const { return OutputRemoved ? std::string() : Output; }
};

// The labels of a progress report.
struct TProgressView {
    int Percent = -1;  // -1: the total length is unknown
    std::string TimeText, LengthText, SizeText, ProgressText, OutputText;
    // How fast it goes and where it is heading; empty while not known.
    std::string SpeedText, RemainingText, ExpectedSizeText;
};

// One progress report of a task. The durations are those of the pass
// under way: a file fitted to a size is converted twice over.
struct TTaskProgress {
    int Task = -1;
    int Pass = 1, Passes = 1;
    int FrameNumber = 0;
    int FPS = 0;
    std::int64_t CurrentSize = 0;      // bytes
    std::int64_t CurrentDuration = 0;  // microseconds converted
    std::int64_t TotalDuration = 0;    // microseconds to convert; 0 when unknown
    // For the speed: the file's time converted and the wall-clock time gone
    // since the task's first report (or since the batch last resumed).
    std::int64_t RateDuration = 0;  // microseconds of the file
    std::int64_t RateElapsed = 0;   // microseconds of wall-clock time
};

// A task's newest preview picture: 24-bit, blue-green-red, rows of Stride bytes.
struct TBatchPicture {
    int Task = -1;
    int Width = 0, Height = 0, Stride = 0;
    std::vector<std::uint8_t> Bits;
};

// The task's share done over all its passes, 0..100; -1 when the length is unknown.
int TaskPercent(const TTaskProgress& progress);
// The progress labels for a report; caption is the row's source path.
TProgressView DescribeTaskProgress(const TTaskProgress& progress, int taskCount, const std::string& caption);
// The path shortened for a label: under 51 characters as it is, else its
// first 44 characters, ".." and its extension.
std::string ShortCaption(const std::string& path);

}  // namespace kolmo
