// SPDX-License-Identifier: GPL-2.0-or-later
// One run of kolmo-convert's converter: the profile it converts with, and
// one batch of files converted with it (a watch folder converts one batch
// after another).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/batch/BatchSession.h"
#include "cli/ConvertRequest.h"
#include "cli/ProgressReport.h"
#include "services/StopSignals.h"

namespace kolmo {

// A catalogue profile with the command line's choices, or a My profile:
// its base profile with its own choices (the command line's over them), the
// user's settings for that profile left aside.
struct TRunProfile {
    int Code = 1;
    std::string Title;  // "Profile 0: PSP MPEG-4 Excellent Quality (*.mp4)"
    std::map<std::string, std::string> Overrides;
    bool OverridesOnly = false;
};

// Throws TUsageError when the profile named does not exist.
TRunProfile ResolveRunProfile(const TGlobalObject& global, const TConvertRequest& request);

struct TRunResult {
    std::vector<TTaskOutcome> Outcomes;  // every file's, in the order given
    bool Interrupted = false;            // stopped by Ctrl-C or a termination request
    bool AllConverted = false;
    bool AnyPartial = false;  // some only as far as their damaged sources went
    // A conversion hangs in a library call and was given up: its thread is
    // still there, and the program should end without waiting for it.
    bool ThreadsLeftHanging = false;
};

// What a front end adds to a batch's run (the watch folder).
struct TRunHooks {
    // Asked at every look at the batch: true stops it (without counting as
    // an interruption), e.g. when a source changes while it converts.
    std::function<bool()> StopWhen;
    // Each file's end is reported as it comes; off, the caller reports the
    // outcomes it keeps.
    bool ReportEnds = true;
};

// Converts files as one batch (the request's jobs at once, its trim, crop
// and effects for each) into outputFolder (empty: the settings' output
// folder). Ctrl-C stops it; a second one ends the program.
TRunResult ConvertFiles(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                        const std::vector<std::string>& files, const std::string& outputFolder,
                        TProgressReport& report, TStopSignals& stopSignals, const TRunHooks& hooks = {});

// The run's choices as they are now (the settings' with the command line's
// over them): what a run on another machine passes as its overrides.
std::map<std::string, std::string> RunProfileChoices(const TGlobalObject& global, const TRunProfile& profile);

// "." + the extension the run's profile gives its outputs.
std::string RunProfileSuffix(const TGlobalObject& global, const TRunProfile& profile);

// 0 when every file converted, 3 when every file converted but some only
// partly (damaged sources, --salvage), 130 after Ctrl-C or a termination
// request, 1 otherwise.
int RunExitStatus(const TRunResult& result);

}  // namespace kolmo
