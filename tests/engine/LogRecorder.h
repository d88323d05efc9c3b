// SPDX-License-Identifier: GPL-2.0-or-later
// Records what reaches the process-wide logger while a test runs.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "services/FFmpegLogger.h"

namespace kolmo::testing {

// Listens to the process-wide logger for as long as the object lives and keeps a copy of each line
// for searching. The constructor sets the level and the listener, the destructor undoes both. One
// mutex guards the lines, so messages may arrive from other threads while a test counts them.
class LogRecorder {
public:
    explicit LogRecorder(TLogLevel level = llVerbose) : previous_(TFFLogger::Logger().LogLevel()) {
        TFFLogger& logger = TFFLogger::Logger();
        logger.SetLogLevel(level);
        logger.InstallLibraryCallback();
        logger.SetOnLog([this](const TLogInfo& info) {
            std::lock_guard<std::mutex> lock(lock_);
            lines_.push_back(info);
        });
    }
    ~LogRecorder() {
        // The listener holds this, so it must go before the members do. It is cleared, not put
        // back to an earlier one, so recorders should not overlap.
        TFFLogger::Logger().SetOnLog(nullptr);
        TFFLogger::Logger().SetLogLevel(previous_);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Lines holding text (at the level, when given).
    int Count(const std::string& text, int level = -1) const {
        std::lock_guard<std::mutex> lock(lock_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const TLogInfo& i) {
            return i.Msg.find(text) != std::string::npos && (level < 0 || i.LogLevel == level);
        }));
    }
    // Takes no lock itself: Count does, and std::mutex cannot be locked twice by one thread.
    bool Contains(const std::string& text, int level = -1) const { return Count(text, level) > 0; }
    void Clear() {
        std::lock_guard<std::mutex> lock(lock_);
        lines_.clear();
    }
    std::string All() const {
        std::lock_guard<std::mutex> lock(lock_);
        std::string all;
        for (const auto& i : lines_) all += i.Msg + "\n";
        return all;
    }

private:
    TLogLevel previous_;
    mutable std::mutex lock_;
    std::vector<TLogInfo> lines_;
};

}  // namespace kolmo::testing
