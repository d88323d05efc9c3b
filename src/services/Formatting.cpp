// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/StringFormat.h"
#include "services/Formatting.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

namespace kolmo {

namespace {

// The local standard-time offset in days.
double localOffsetDays() {
    // tzset() loads the global timezone from the TZ setting, so it has to run before timezone is
    // read.
    tzset();
    // timezone counts seconds west of UTC, hence the minus sign. One hour east gives -3600, which
    // becomes -60 minutes and then 60 / 1440 = 0.0417 days.
    return -static_cast<double>(timezone / 60) / 1440.0;
}

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30

}  // namespace

// Fixed texts win over the system's own; codes without one fall through to the errno lookup and at
// last to the bare number.
std::string ErrorCodeText(int code) {
    switch (code) {
        case AVERROR(ENOENT):
            return "No such file or directory";
        case AVERROR(EIO):
            return "I/O error";
        case AVERROR(ENOMEM):
            return "Not enough memory";
        case AVERROR(EINVAL):
        case AVERROR_INVALIDDATA:
            return "Invalid data found when processing input";
        case AVERROR_EOF:
        case AVERROR(EPIPE):
            return "End of file";
        case AVERROR(EDOM):
            return "Number syntax expected in filename";
        case AVERROR(EILSEQ):
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_MUXER_NOT_FOUND:
            return "Unknown format";
        case AVERROR(EPROTONOSUPPORT):
        case AVERROR_PROTOCOL_NOT_FOUND:
            return "Unsupported network protocol";
        case AVERROR_PATCHWELCOME:
            return "Not yet implemented in FFmpeg";
        default:
            break;
    }
    // The system's text for an errno code ("No space left on device"), then
    // the number.
    if (code < 0 && code > -4096)
        if (const char* text = strerrordesc_np(-code)) return text;
    // Reached by positive codes, by the library's own tag codes (far below -4096) without a case
    // above, and by errno values the system has no text for. A code of 5 gives "Error number 5
    // occurred".
    return StrFormat("Error number %d occurred", code);
}

std::string ErrorText(const std::string& prefix, int code) {
    return prefix + ": " + ErrorCodeText(code);
}

std::string FormatTime(std::int64_t t) {
    // The marker is the smallest 64-bit value, so it must be caught before the arithmetic below
    // treats it as a time.
    if (t == AV_NOPTS_VALUE) return "N/A";
    // Every part is cut, not rounded, so no part can spill into the next. 3725042000 gives 1 hour,
    // 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms: "01:02:05.042".
    const std::int64_t hours = t / 1000000 / 60 / 60;
    const std::int64_t minutes = (t / 1000000 / 60) % 60;
    const std::int64_t seconds = (t / 1000000) % 60;
    const std::int64_t millis = (t % 1000000) * 1000 / 1000000;
    return StrFormat("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(hours),
                   static_cast<long long>(minutes), static_cast<long long>(seconds),
                   static_cast<long long>(millis));
}

std::string FormatSize(std::int64_t n) {
    // The limits are exclusive, so an exact power stays in the smaller unit: 1024 prints as "1024
    // Byte" and 1048576 as "1024.00 KB", while 1536 prints as "1.50 KB".
    if (n > 1073741824) return StrFormat("%.2f GB", n / 1073741824.0);
    if (n > 1048576) return StrFormat("%.2f MB", n / 1048576.0);
    if (n > 1024) return StrFormat("%.2f KB", n / 1024.0);
    return StrFormat("%lld Byte", static_cast<long long>(n));
}

double UnixToDateTime(std::int64_t seconds) {
    return static_cast<double>(seconds) / 86400.0 + kUnixEpochDays + localOffsetDays();
}

std::int64_t DateTimeToUnix(double dateTime) {
    // Undoes UnixToDateTime. A second is a tiny fraction of a day that a double holds only
    // approximately, so the product is rounded; cutting it could land one second low.
    return std::llround((dateTime - kUnixEpochDays - localOffsetDays()) * 86400.0);
}

std::string FormatDateTime(const std::string& format, double dateTime) {
    // Break the date-time into its fields as UTC: the offset is already in it.
    const double wholeMs = std::round((dateTime - kUnixEpochDays) * 86400000.0);
    const std::int64_t ms = static_cast<std::int64_t>(wholeMs);
    // Rounds down for times before 1970 too, where plain division would round towards zero. For ms
    // = -1 this gives (-1 - 999) / 1000 = -1, and milli becomes -1 + 1000 = 999, so milli stays
    // within 0 to 999.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milli = static_cast<int>(ms - static_cast<std::int64_t>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);

    std::string out;
    std::size_t i = 0;
    // Tests for a token at position i and steps over it only on a match, so a failed test leaves i
    // for the next one.
    auto take = [&](const char* token) {
        std::size_t len = std::char_traits<char>::length(token);
        if (format.compare(i, len, token) != 0) return false;
        i += len;
        return true;
    };
    while (i < format.size()) {
        // The four-letter token must be tried before "yy", or "yyyy" would match as two short
        // years and print 2024 as "2424".
        if (take("yyyy"))
            out += StrFormat("%04d", tm.tm_year + 1900);
        else if (take("yy"))
            out += StrFormat("%02d", (tm.tm_year + 1900) % 100);
        else if (take("mm"))
            out += StrFormat("%02d", tm.tm_mon + 1);
        else if (take("dd"))
            out += StrFormat("%02d", tm.tm_mday);
        else if (take("hh"))
            out += StrFormat("%02d", tm.tm_hour);
        else if (take("nn"))
            out += StrFormat("%02d", tm.tm_min);
        else if (take("ss"))
            out += StrFormat("%02d", tm.tm_sec);
        else if (take("zzz"))
            out += StrFormat("%03d", milli);
        else
            out += format[i++];
    }
    return out;
}

}  // namespace kolmo
