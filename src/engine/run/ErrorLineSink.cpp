// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run/ErrorLineSink.h"

namespace kolmo {

namespace {

// "[psp @ 0x5581...]PSP mode need ..." -> "PSP mode need ...".
std::string withoutPrefix(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text[0] == '[') {
        const auto end = text.find(']');
        // Only brackets holding " @ " are cut, so a line starting with "[info]" keeps it.
        if (end != std::string::npos && text.find(" @ ") < end) text.erase(0, end + 1);
    }
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

void ErrorLineSink::Write(TLogLevel level, const std::string& msg) {
    if (level >= llPanic && level <= llError) {
        std::string text = withoutPrefix(msg);
        // A blank error line does not wipe out the reason kept before it.
        if (!text.empty()) {
            std::lock_guard<std::mutex> guard(lock_);
            last_ = std::move(text);
        }
    }
    // Forwarded outside the lock and with its prefix, whatever the level.
    if (next_) next_->Write(level, msg);
}

std::string ErrorLineSink::Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string line;
    // Swapping empties last_, so the same line is not handed out twice.
    line.swap(last_);
    return line;
}

}  // namespace kolmo
