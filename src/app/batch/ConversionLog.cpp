// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/ConversionLog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/settings/AppPaths.h"
#include "app/settings/AppText.h"

namespace kolmo {

namespace fs = std::filesystem;

namespace {

// Writes a conversion's messages to a text file of its own, and also names such files and thins
// them out. New names begin with the local time, so the pruning can fall back on the name when two
// files were last written at the same moment.
const char* levelWord(TLogLevel level) {
    static const char* const words[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    // The level is the index, so the words must stay in the order of TLogLevel's values.
    return words[level];
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills a local buffer, where plain localtime would share one between the conversion threads.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

TConversionLog::TConversionLog(const std::string& path) : path_(path), file_(path, std::ios::trunc) {}

void TConversionLog::Note(const std::string& line) { file_ << line << '\n' << std::flush; }

void TConversionLog::Write(TLogLevel level, const std::string& msg) {
    std::string text = msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A message made only of line breaks leaves no line in the log.
    if (text.empty()) return;
    // Flushed line by line: a crash keeps everything up to its cause.
    file_ << '[' << levelWord(level) << "] " << text << '\n' << std::flush;
}

std::string ConversionLogDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // An unset, empty or relative XDG_STATE_HOME is passed over for .local/state under the home
    // folder.
    const fs::path base = state && fs::path(state).is_absolute() ? fs::path(state)
                                                                 : fs::path(HomeDir()) / ".local" / "state";
    return (base / "kolmo" / "logs").string();
}

std::string NewConversionLogPath(const std::string& folder, const std::string& source) {
    const std::string stem = timeStamp() + "-" + fs::path(source).stem().string();
    fs::path path = fs::path(folder) / FittedFileName(stem, ".log");
    std::error_code ec;
    // Numbering starts at 2, the unnumbered name being the first. If the check itself fails,
    // exists returns false and the loop ends.
    for (int n = 2; fs::exists(path, ec); ++n)
        path = fs::path(folder) / FittedFileName(stem, "-" + std::to_string(n) + ".log");
    return path.string();
}

void PruneConversionLogs(const std::string& folder, std::size_t keep) {
    struct Entry {
        fs::file_time_type time;
        fs::path path;
    };
    std::vector<Entry> logs;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing,
    // so nothing is deleted.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec) || e.path().extension() != ".log") continue;
        logs.push_back({e.last_write_time(ec), e.path()});
    }
    if (logs.size() <= keep) return;
    // Oldest first; files of the same moment by name, which starts with the time.
    std::sort(logs.begin(), logs.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    // With 103 logs and keep at 100, k runs from 0 to 2 and the three oldest go. One that cannot
    // be removed does not stop the rest.
    for (std::size_t k = 0; k + keep < logs.size(); ++k) fs::remove(logs[k].path, ec);
}

}  // namespace kolmo
