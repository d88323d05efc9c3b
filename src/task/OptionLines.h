// SPDX-License-Identifier: GPL-2.0-or-later
// Extra option lines of the task option records: "name=value" lines separated
// by line breaks or by the literal "<CRLF>".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kolmo {

struct TOptionLine {
    std::string Name;   // lower-cased, not trimmed
    std::string Value;  // everything after the first "=", not trimmed
};

// The whole text is trimmed; every kind of line break and every "<CRLF>"
// separates lines; empty lines are dropped. A line without "=" is a name
// with an empty value.
std::vector<TOptionLine> SplitOptionLines(const std::string& text);

}  // namespace kolmo
