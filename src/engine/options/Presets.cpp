// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/Presets.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/CustomFFmpeg.h"
#include "engine/options/OptionParsers.h"
#include "services/TextHelpers.h"

namespace kolmo {

namespace {

// A preset is a short list of options; anything much larger is not one
// (a video picked by mistake) and is not read into memory.
constexpr std::uintmax_t kMaxPresetFileSize = 1024 * 1024;

// The lengths are compared first, so "slow" does not match "slower". The count given to
// strncasecmp is needed because a string_view need not end in a null character.
bool equalsNoCase(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The whole text of a preset file, or nothing when there is no such file.
std::optional<std::string> readPresetFile(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path path(name);
    // With the error code overload a missing path or a directory gives no exception but an empty
    // result, which LoadPreset reports as not found.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // When the size cannot be read, file_size returns the largest value and sets ec, so that case
    // throws too. A file of exactly 1048576 bytes is still accepted.
    if (std::filesystem::file_size(path, ec) > kMaxPresetFileSize || ec)
        throw FFmpegException("Preset \"" + name + "\" is not a preset file (too large)");
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

const char* FindBuiltinPreset(std::string_view name) {
    // Searched in table order, so the first entry would win if two names differed only in case.
    for (const BuiltinPreset& p : BuiltinPresets())
        if (equalsNoCase(name, p.Name)) return p.Text;
    return nullptr;
}

std::vector<PresetLine> ParsePresetText(const std::string& text, const std::string& presetName) {
    std::vector<PresetLine> lines;
    for (const std::string& raw : SplitLines(Trim(text))) {
        PresetLine line;
        line.Line = Trim(raw);
        if (line.Line.empty()) continue;
        // Only the first "=" splits, so a value may contain more: "a=b=c" gives the key "a" and
        // the value "b=c".
        const auto eq = line.Line.find('=');
        if (eq != std::string::npos) {
            line.Key = Trim(std::string_view(line.Line).substr(0, eq));
            line.Value = Trim(std::string_view(line.Line).substr(eq + 1));
        }
        // A line without "=" leaves both fields empty and ends here as well, like "key=" and
        // "=value".
        if (line.Key.empty() || line.Value.empty())
            throw FFmpegException(presetName + ": Invalid syntax: \"" + line.Line + "\"");
        lines.push_back(std::move(line));
    }
    return lines;
}

// A name is looked up as a built-in preset, then as a built-in one prefixed with the codec, then
// as a file. The whole text is parsed before the first option is set, so a syntax error changes
// nothing, but an option refused later leaves the lines before it in force.
void TCustomFFmpeg::LoadPreset(char kind, const std::string& name) {
    if (name.empty()) return;

    std::optional<std::string> text;
    std::string presetName = name;
    // "fpre" means a file in any case, so a file that shares its name with a built-in preset can
    // still be loaded.
    if (kind != 'f') {
        if (const char* builtin = FindBuiltinPreset(name)) {
            text = builtin;
        } else {
            // "vpre slow" with libx264 chosen is the preset "libx264-slow".
            std::string codec;
            if (kind == 'v' && !options_.VideoCodecName.empty())
                codec = options_.VideoCodecName;
            else if (kind == 'a' && !options_.AudioCodecName.empty())
                codec = options_.AudioCodecName;
            else if (!options_.SubtitleCodecName.empty())
                codec = options_.SubtitleCodecName;
            if (!codec.empty()) {
                presetName = codec + "-" + name;
                if (const char* builtin = FindBuiltinPreset(presetName)) text = builtin;
            }
        }
    }
    // The file is sought under the name as given, without the codec prefix.
    if (!text) text = readPresetFile(name);
    if (!text) throw FFmpegException("Preset \"" + name + "\" not found");

    for (const PresetLine& line : ParsePresetText(*text, presetName)) {
        // The three codec keys need SetCodecName. The rest goes to SetGenericOption and not
        // through the option table, and here, unlike in SetOption, its refusal is an error.
        if (equalsNoCase(line.Key, "acodec"))
            SetCodecName(AVMEDIA_TYPE_AUDIO, line.Value);
        else if (equalsNoCase(line.Key, "vcodec"))
            SetCodecName(AVMEDIA_TYPE_VIDEO, line.Value);
        else if (equalsNoCase(line.Key, "scodec"))
            SetCodecName(AVMEDIA_TYPE_SUBTITLE, line.Value);
        else if (!SetGenericOption(line.Key, line.Value))
            throw FFmpegException(presetName + ": Invalid option or argument: \"" + line.Line +
                                  "\", parsed as \"" + line.Key + "\" = \"" + line.Value + "\"");
    }
}

}  // namespace kolmo
