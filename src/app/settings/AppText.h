// SPDX-License-Identifier: GPL-2.0-or-later
// Small text helpers of the application shell: the rules by which settings
// values are read ("integer", "number", case-blind comparison, trimming).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/TextHelpers.h"  // Trim

namespace kolmo {

std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-blind

// The whole text is a signed decimal integer that fits 32 bits (no blanks).
std::optional<int> ParseInteger(std::string_view text);
// The trimmed text as an integer; throws std::runtime_error ("'abc' is not a
// valid integer value") when it is not one.
int RequireInteger(const std::string& text);
// An integer or a decimal number ("29.97", "-1.5").
std::optional<double> ParseNumber(std::string_view text);

// Splits at every ",": the characters between commas become items in order,
// the text after the last comma is the last item; nothing is trimmed.
std::vector<std::string> SplitChoices(std::string_view text);

// A path shortened for a label or a title: under `under` characters as it
// is, else its first `keep` characters, ".." and its extension.
std::string ShortenPath(const std::string& path, std::size_t under, std::size_t keep);

// Line breaks, tabs and backslashes written as escapes (backslash and n, r
// or t, two backslashes), so a text stays one field of one line; and back
// (nothing for an escape it does not know).
std::string EscapeLineBreaks(const std::string& text);
// stem + tail as a file name the system takes (NAME_MAX bytes at most): the
// stem cut where needed, at the start of a UTF-8 character.
std::string FittedFileName(const std::string& stem, const std::string& tail);
std::optional<std::string> UnescapeLineBreaks(const std::string& text);

// The literal that means "keep the input's value".
inline constexpr std::string_view kAsSource = "as source";

}  // namespace kolmo
