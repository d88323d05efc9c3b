// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TrimSpan.h"

#include <QRegularExpression>

#include <algorithm>

#include "app/batch/JobRecord.h"

namespace kolmo {

// Turns a record's start and length into absolute start and end times, and a chosen span back into
// those fields. In both directions length 0 means running to the end of the file. StoredTrim asks
// CanStore first and falls back to a cleared trim.
TTrimSpan SpanOfRecord(const TlvFilesRecord& job, std::int64_t duration) {
    const std::int64_t start = std::clamp<std::int64_t>(job.TrimStart, 0, std::max<std::int64_t>(0, duration));
    const std::int64_t end = job.TrimLength > 0 ? std::min(start + job.TrimLength, duration) : duration;
    return {start, std::max(start, end)};
}

bool CanStore(const TTrimSpan& span, std::int64_t duration) {
    if (duration <= 0) return span.Start == 0 && span.End == 0;
    return span.Start >= 0 && span.End - span.Start >= kTrimTolerance;
}

TTrimResult StoredTrim(const TTrimSpan& span, std::int64_t duration) {
    if (!CanStore(span, duration) || duration <= 0) return {0, 0, std::max<std::int64_t>(0, duration) / 1000000};
    const std::int64_t end = std::min(span.End, duration);
    TTrimResult r;
    r.TrimStart = span.Start;
    // With a duration of 10000000 and a span of 2000000 to 9999500, only 500 remain, so the length
    // becomes 0 and 8 seconds are shown.
    r.TrimLength = duration - end < kTrimTolerance ? 0 : end - span.Start;
    r.ShownSeconds = (r.TrimLength > 0 ? r.TrimLength : duration - r.TrimStart) / 1000000;
    return r;
}

std::optional<std::int64_t> ParseTimeText(const QString& text) {
    static const QRegularExpression pattern(R"(^\s*(?:(?:(\d+):)?(\d+):)?(\d+)(?:\.(\d{1,3})\d*)?\s*$)");
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const std::int64_t hours = m.captured(1).toLongLong(), minutes = m.captured(2).toLongLong();
    const std::int64_t seconds = m.captured(3).toLongLong();
    // Padding on the right makes ".5" 500 ms, not 5; "2:03.5" gives 123500000.
    const std::int64_t ms = m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, '0').toLongLong();
    return ((hours * 60 + minutes) * 60 + seconds) * 1000000 + ms * 1000;
}

}  // namespace kolmo
