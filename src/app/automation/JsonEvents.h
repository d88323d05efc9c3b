// SPDX-License-Identifier: GPL-2.0-or-later
// Machine-readable progress for scripts and other front ends: JSON objects,
// one per line. Strings are escaped as JSON wants (quotes, backslashes and
// control characters); bytes that are not UTF-8 (a file name can hold any)
// become U+FFFD, so every line parses.
//
//   {"event":"progress","task":1,"tasks":2,"file":"/in/a.mp4","percent":40,...}
//   {"event":"file","file":"/in/a.mp4","outcome":"converted","output":"/out/a_(new).mp4",...}
//   {"event":"summary","files":2,"converted":1,"failed":1,"stopped":0,"exit_status":1,...,"results":[...]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch/BatchTypes.h"

namespace kolmo {

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);
// A number as JSON writes it ("1.25"); null when it is not finite.
std::string JsonNumber(double value);

// An object whose members keep the order they were added in.
class TJsonObject {
public:
    TJsonObject& AddString(const std::string& key, std::string_view value);
    TJsonObject& AddInteger(const std::string& key, std::int64_t value);
    TJsonObject& AddNumber(const std::string& key, double value);
    TJsonObject& AddBool(const std::string& key, bool value);
    TJsonObject& AddNull(const std::string& key);
    TJsonObject& AddObject(const std::string& key, const TJsonObject& value);
    TJsonObject& AddArray(const std::string& key, const std::vector<TJsonObject>& values);
    // The members of other after these.
    TJsonObject& Append(const TJsonObject& other);
    std::string Text() const;  // one line

private:
    TJsonObject& addRaw(const std::string& key, std::string json);
    std::vector<std::pair<std::string, std::string>> members_;  // key, JSON text
};

// "converted", "failed", "stopped" or "not_started".
const char* OutcomeWord(TTaskOutcome::State state);

// One file's result: source, outcome, output (null when there is no file),
// whether an output begun was removed, reason; the seconds since the
// run started when it ended and the source's length in seconds, each left
// out (null) when below 0.
TJsonObject FileResult(const TTaskOutcome& outcome, double elapsedSeconds, double lengthSeconds);

std::string ProgressEvent(const TTaskProgress& progress, int taskCount, const std::string& source);
std::string FileEvent(const TJsonObject& result);
// A message for the user ("note", "warning"), as the console prints it.
std::string MessageEvent(const std::string& kind, const std::string& text);
// The end of a run: how many files came to each outcome, the exit status, the
// run's seconds and every file's result.
std::string SummaryEvent(const std::vector<TTaskOutcome>& outcomes, const std::vector<TJsonObject>& results,
                         int exitStatus, double seconds);

}  // namespace kolmo
