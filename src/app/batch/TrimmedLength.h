// SPDX-License-Identifier: GPL-2.0-or-later
// What a row's conversion will last: the trimmed span, or the file from the
// trim start to its end, and the text the file list shows for a length.
#pragma once

#include <cstdint>
#include <string>

#include "app/batch/JobRecord.h"

namespace kolmo {

// The file's whole length in microseconds; 0 when unknown.
std::int64_t FileLength(const TlvFilesRecord& record);

// Microseconds; 0 when the file's length is unknown.
std::int64_t TrimmedLength(const TlvFilesRecord& record);

// Seconds with their fraction, to the millisecond, without trailing zeros:
// "7.5", "20", "0.04"; empty for a length that is not known (0 or less).
std::string SecondsWithFraction(std::int64_t microseconds);

// A length as a clock shows it, to the tenth of a second: "0:07.5", "1:35.7",
// "1:02:06" (hours only from one hour on; the tenth only when it is not 0);
// empty for a length that is not known (0 or less).
std::string ClockLength(std::int64_t microseconds);

}  // namespace kolmo
