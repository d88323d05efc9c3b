// SPDX-License-Identifier: GPL-2.0-or-later
// printf-style formatting into a std::string of any length.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kolmo {

__attribute__((format(printf, 1, 2))) inline std::string StrFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

}  // namespace kolmo
