// SPDX-License-Identifier: GPL-2.0-or-later
// Texts users see for library errors, times, sizes and dates.
#pragma once

#include <cstdint>
#include <string>

namespace kolmo {

// Prefix + ": " + the text for a media-library error code.
std::string ErrorText(const std::string& prefix, int code);
// The text alone.
std::string ErrorCodeText(int code);

// "hh:mm:ss.mmm" of a time in microseconds (hours not reduced modulo 24);
// "N/A" for AV_NOPTS_VALUE.
std::string FormatTime(std::int64_t microseconds);
// "1.50 GB", "2.00 MB", "1.00 KB" or "1024 Byte".
std::string FormatSize(std::int64_t bytes);

// Local date-times are days since 1899-12-30 (fraction = time of day), shifted
// by the local standard-time offset.
double UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(double dateTime);
// Formats a date-time with the tokens yyyy, yy, mm, dd, hh, nn, ss and zzz;
// every other character is copied.
std::string FormatDateTime(const std::string& format, double dateTime);

}  // namespace kolmo
