// SPDX-License-Identifier: GPL-2.0-or-later
// One log file per conversion: the engine's messages of a task, written on
// the task's own thread while it converts. The files live in one folder
// ($XDG_STATE_HOME/kolmo/logs, by default ~/.local/state/kolmo/logs), and
// only the newest ones are kept.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include "services/FFmpegLogger.h"

namespace kolmo {

class TConversionLog : public TLogSink {
public:
    // Creates (or empties) the file; Good() says whether that worked.
    explicit TConversionLog(const std::string& path);
    bool Good() const { return file_.good(); }
    const std::string& Path() const { return path_; }
    // A line of the application's own ("Source: ...") at the top.
    void Note(const std::string& line);
    void Write(TLogLevel level, const std::string& msg) override;

private:
    std::string path_;
    std::ofstream file_;
};

inline constexpr std::size_t kKeptConversionLogs = 100;

// The folder of the conversion logs.
std::string ConversionLogDir();
// A new file name in folder for a conversion of source: the time, the
// source's name and, when that is taken, a number ("...-2.log").
std::string NewConversionLogPath(const std::string& folder, const std::string& source);
// Deletes the oldest ".log" files of folder until keep are left.
void PruneConversionLogs(const std::string& folder, std::size_t keep = kKeptConversionLogs);

}  // namespace kolmo
