// SPDX-License-Identifier: GPL-2.0-or-later
// Presets: lists of options (lines name=value) loaded by "apre", "vpre",
// "spre" and "fpre". 40 of them are built in; any other name is a file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolmo {

struct BuiltinPreset {
    const char* Name;
    const char* Text;  // lines name=value separated by line feeds
};

// The built-in presets in table order.
std::span<const BuiltinPreset> BuiltinPresets();
// The text of the built-in preset of that name (compared without regard to
// case), or nullptr.
const char* FindBuiltinPreset(std::string_view name);

struct PresetLine {
    std::string Line;  // the line as written, trimmed
    std::string Key;
    std::string Value;
};

// Splits a preset text into its option lines: the text is trimmed, CR LF and
// CR become line feeds, blank lines are skipped, each line is split at its
// first "=". A line with an empty key or value throws
// "<presetName>: Invalid syntax: \"<line>\"".
std::vector<PresetLine> ParsePresetText(const std::string& text, const std::string& presetName);

}  // namespace kolmo
