// SPDX-License-Identifier: GPL-2.0-or-later
// A run's own log sink: passes every line the conversion thread logs on to
// the sink the caller gave the run, and keeps the last one at error level,
// which is the libraries' own reason when a call fails ("PSP mode need one
// video and one audio stream").
#pragma once

#include <mutex>
#include <string>

#include "services/FFmpegLogger.h"

namespace kolmo {

class ErrorLineSink : public TLogSink {
public:
    // Where the lines go on to (none: nowhere); set before the run logs.
    void SetNext(TLogSink* next) { next_ = next; }
    void Write(TLogLevel level, const std::string& msg) override;
    // The last error line since the previous call, without the libraries'
    // "[name @ address]" prefix; empty when there was none.
    std::string Take();

private:
    TLogSink* next_ = nullptr;
    std::mutex lock_;
    std::string last_;
};

}  // namespace kolmo
