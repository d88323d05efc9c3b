// SPDX-License-Identifier: GPL-2.0-or-later
// Where kolmo-convert tells what it does: the console (bars, lines and a
// table for people) or JSON lines (for scripts and other front ends). Called
// from the thread that follows the batch, and from the logger's threads for
// messages; every implementation locks.
#pragma once

#include <string>
#include <vector>

#include "app/batch/BatchTypes.h"

namespace kolmo {

class TProgressReport {
public:
    virtual ~TProgressReport() = default;
    virtual void Progress(const TTaskProgress& progress, int taskCount, const std::string& source) = 0;
    virtual void TaskEnded(const TTaskOutcome& outcome) = 0;
    // A message for the user.
    virtual void Line(const std::string& text) = 0;
    virtual void Warning(const std::string& text) = 0;
    // The end: every file's outcome, and the exit status they give.
    virtual void Summary(const std::vector<TTaskOutcome>& outcomes, int exitStatus) = 0;
};

}  // namespace kolmo
