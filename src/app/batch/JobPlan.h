// SPDX-License-Identifier: GPL-2.0-or-later
// What a file of a batch becomes at its turn: the batch's choices, read
// once when it starts, and the file as its probe finds it then, made into
// the engine's input and output option records. Nothing here is read from
// a file before its turn, so a file replaced meanwhile converts as it is now.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/JobRecord.h"
#include "app/options/OptionBuilder.h"
#include "services/TaskOptions.h"

namespace kolmo {

class TAVProbe;
class TProfileChoices;

// The batch's side of every file's conversion.
struct TBatchPlan {
    int ProfileCode = 1;
    std::shared_ptr<const TProfileChoices> Choices;
    // Task -> the choices of a file that carries its own profile; null: the
    // batch's. Read when the batch starts, as the batch's are.
    std::vector<std::shared_ptr<const TProfileChoices>> TaskChoices;
    std::string OutputFolder;  // made before the batch starts
    std::optional<std::string> LogDir;
    bool DefaultSize = false;  // the answer to the 320x240 question
    // Damaged sources convert as far as they go ("-err_detect ignore_err"),
    // their outcome marked partial, instead of failing.
    bool Salvage = false;
};

// What a file becomes. Refusal, when not empty, says why it is not converted.
struct TJobPlan {
    TSourceFacts Source;
    TInputOptions Input;
    TOutputOptions Output;  // the pass that writes the file
    bool TwoPasses = false;  // fitted to a size: a first pass learns the pictures
    std::int64_t TargetBytes = 0;  // the size it is fitted to; 0: none
    std::string Zoom;        // the zoom mode used
    std::string Refusal;
};

// The builder's view of a file the probe has open.
TSourceFacts DescribeSource(TAVProbe& probe);

// The choices a task converts with: its file's own, or the batch's.
const TProfileChoices& ChoicesOfTask(const TBatchPlan& batch, int task);

// Builds the options of one file from its probe (open on it) with the
// choices it converts with. Throws std::runtime_error for a choice of the
// profile that cannot be read.
TJobPlan PlanJob(const TBatchPlan& batch, const TProfileChoices& choices, const TlvFilesRecord& job,
                 TAVProbe& probe);

// The first of two passes: the second's options, learning into the
// statistics files that start with passLog, writing nothing else.
TOutputOptions FirstPassOptions(const TOutputOptions& output, const std::string& passLog);
// The second pass reads what the first learnt.
void MakeSecondPass(TOutputOptions& output, const std::string& passLog);

}  // namespace kolmo
