// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the task option records into engine options.
#pragma once

#include <string>
#include <vector>

#include "engine/CustomFFmpeg.h"
#include "services/TaskOptions.h"
#include "task/OptionLines.h"

namespace kolmo {

// The input record before the input is opened: extra option lines, format,
// start time and program id. Throws what the engine's option setter throws.
void ApplyInputOptions(TCustomFFmpeg& engine, const TInputOptions& options);

// What an output record leaves for after the output has opened: the stream
// options still pending and the defaults, for the extra streams that the
// "newaudio", "newvideo" and "newsubtitle" lines add.
struct TOutputPlan {
    std::vector<TOptionLine> Defaults;  // "def_acodec" ... with non-empty values
    std::vector<TOptionLine> Pending;   // stream options of the extra lines, in order
    std::vector<TOptionLine> Lines;     // all extra lines
    bool Join = false;
};

// The output record before the output is opened (everything but the extra
// streams). Throws what the engine's option setter throws.
TOutputPlan ApplyOutputOptions(TCustomFFmpeg& engine, const TOutputOptions& options);

// After the output has opened: the extra streams, each with its pending
// stream options (or the defaults) applied first.
void AddExtraStreams(TCustomFFmpeg& engine, TOutputPlan& plan);

// Each of the tasks converting at once gets its share of the cores; one
// task at a time takes them all (0). See TCustomFFmpeg::SetThreadShare.
int CoreShare(int tasksAtOnce);

// Opens an input with its record's options (none: as the engine stands);
// throws FFmpegException with the engine's reason when it cannot.
void OpenTaskInput(TCustomFFmpeg& engine, const std::string& fileName, const TInputOptions* options);
// Creates an output with its record's options, extra streams included;
// throws FFmpegException with the engine's reason when it cannot.
void OpenTaskOutput(TCustomFFmpeg& engine, const std::string& fileName, const TOutputOptions* options);

}  // namespace kolmo
