// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/TrimmedLength.h"

#include <algorithm>

#include "services/StringFormat.h"

namespace kolmo {

// Works out lengths in microseconds from a record and turns them into text; the exact LengthUs
// goes before Duration, which counts whole seconds.
std::int64_t FileLength(const TlvFilesRecord& record) {
    return record.LengthUs > 0 ? record.LengthUs : std::max<std::int64_t>(record.Duration, 0) * 1000000;
}

std::int64_t TrimmedLength(const TlvFilesRecord& record) {
    if (record.TrimLength > 0) return record.TrimLength;
    const std::int64_t length = FileLength(record);
    // A trim start of 5 s in a 20 s file leaves 15 s; a start past the end gives 0.
    return std::max<std::int64_t>(length - std::max<std::int64_t>(record.TrimStart, 0), 0);
}

std::string SecondsWithFraction(std::int64_t microseconds) {
    if (microseconds <= 0) return {};
    // Rounding comes before the split so that it carries: 999600 becomes 1000 ms and reads "1".
    const std::int64_t ms = (microseconds + 500) / 1000;
    std::string text = StrFormat("%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string ClockLength(std::int64_t microseconds) {
    if (microseconds <= 0) return {};
    // Rounded to tenths first, so 59.96 s becomes 600 tenths and reads "1:00", not "0:60".
    const long long tenths = (microseconds + 50000) / 100000, seconds = tenths / 10;
    std::string text = seconds >= 3600
                           ? StrFormat("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60)
                           : StrFormat("%lld:%02lld", seconds / 60, seconds % 60);
    if (tenths % 10 != 0) text += StrFormat(".%lld", tenths % 10);
    return text;
}

}  // namespace kolmo
