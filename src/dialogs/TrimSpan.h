// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic of the trim dialog: the span a job record asks for, what OK
// stores for a chosen span, and the typed time text. Times are microseconds.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kolmo {

struct TlvFilesRecord;

struct TTrimSpan {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    bool operator==(const TTrimSpan&) const = default;
};

// What OK writes: the record's two fields and the seconds the list shows,
// which is always the length that will be converted.
struct TTrimResult {
    std::int64_t TrimStart = 0;
    std::int64_t TrimLength = 0;  // 0: to the end
    std::int64_t ShownSeconds = 0;
    bool operator==(const TTrimResult&) const = default;
};

// Spans shorter than this cannot be stored; ends this close to the file's
// end mean "to the end".
constexpr std::int64_t kTrimTolerance = 1000;

// The span the record describes in a file of this duration (the whole file
// when it has no trim).
TTrimSpan SpanOfRecord(const TlvFilesRecord& job, std::int64_t duration);
// A span OK may store: it ends after it starts, by at least the tolerance.
// With no known duration (the file could not be played) only the empty span
// is allowed, and it clears the trim.
bool CanStore(const TTrimSpan& span, std::int64_t duration);
TTrimResult StoredTrim(const TTrimSpan& span, std::int64_t duration);

// "01:02:03.456", "2:03.5", "75" (seconds): the microseconds, or nothing.
std::optional<std::int64_t> ParseTimeText(const QString& text);

}  // namespace kolmo
