// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/SavedList.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "app/settings/AppText.h"
#include "app/settings/AtomicFile.h"
#include "app/settings/IniFile.h"

namespace kolmo {

namespace {

constexpr const char* kHeader = "kolmo-file-list 1";
constexpr const char* kRowStart = "[row]";
constexpr const char* kEnd = "end-of-list ";

// Every stored field of a row, by name; f is called with the name, the
// member and whether a list must hold it, for writing and for reading alike.
// Fields added later are optional: a list written before them reads them as
// their defaults.
template <class Row, class F>
void forEachField(Row& row, F&& f) {
    auto& r = row.Record;
    f("Checked", row.Checked, true);
    f("FileNo", r.FileNo, true);
    f("SourceFile", r.SourceFile, true);
    f("DestFile", r.DestFile, true);
    f("Duration", r.Duration, true);
    f("LengthUs", r.LengthUs, true);
    f("TrimStart", r.TrimStart, true);
    f("TrimLength", r.TrimLength, true);
    f("Zoom", r.Zoom, true);
    f("CropTop", r.CropTop, true);
    f("CropLeft", r.CropLeft, true);
    f("CropBottom", r.CropBottom, true);
    f("CropRight", r.CropRight, true);
    f("CropUpPreview", r.CropUpPreview, true);
    f("CropLeftPreview", r.CropLeftPreview, true);
    f("CropDownPreview", r.CropDownPreview, true);
    f("CropRightPreview", r.CropRightPreview, true);
    f("WatermarkText", r.WatermarkText, true);
    f("FontName", r.WatermarkFont.Name, true);
    f("FontSize", r.WatermarkFont.Size, true);
    f("FontColor", r.WatermarkFont.Color, true);
    f("FontBold", r.WatermarkFont.Bold, true);
    f("FontItalic", r.WatermarkFont.Italic, true);
    f("FontUnderline", r.WatermarkFont.Underline, true);
    f("FontStrikeOut", r.WatermarkFont.StrikeOut, true);
    f("TextX", r.TextX, true);
    f("TextY", r.TextY, true);
    f("TextHorizPos", r.TextHorizPos, true);
    f("TextVertPos", r.TextVertPos, true);
    f("WatermarkImage", r.WatermarkImage, true);
    f("ImageX", r.ImageX, true);
    f("ImageY", r.ImageY, true);
    f("ImageHorizPos", r.ImageHorizPos, true);
    f("ImageVertPos", r.ImageVertPos, true);
    f("ImageAlpha", r.ImageAlpha, true);
    f("TransparentStyle", r.TransparentStyle, true);
    f("Brightness", r.Brightness, true);
    f("Contrast", r.Contrast, true);
    f("Saturation", r.Saturation, true);
    f("Exposure", r.Exposure, true);
    f("ProcessText", r.ProcessText, true);
    f("ProcessImage", r.ProcessImage, true);
    f("LogFile", r.LogFile, true);
    f("Quality", r.Quality, false);
    f("AudioTrack", r.AudioTrack, false);
    f("SubtitleTrack", r.SubtitleTrack, false);
    f("BurnSubtitles", r.BurnSubtitles, false);
    f("Channels", r.Channels, false);
    f("FitSizeMB", r.FitSizeMB, false);
    f("ProfileCode", r.ProfileCode, false);
    f("ProfileChoices", r.ProfileChoices, false);
}

// Text values keep their line breaks and backslashes as escapes, so each
// value stays on its line.
std::string format(const std::string& v) { return EscapeLineBreaks(v); }
std::string format(bool v) { return v ? "1" : "0"; }
template <class N>
std::string format(N v) { return std::to_string(v); }
// Choices as "key=value" lines, in one escaped value.
std::string format(const std::map<std::string, std::string>& v) {
    std::string lines;
    for (const auto& [key, value] : v) lines += key + "=" + value + "\n";
    return EscapeLineBreaks(lines);
}

bool parse(std::string_view text, std::string& out) {
    auto v = UnescapeLineBreaks(std::string(text));
    if (v) out = std::move(*v);
    return v.has_value();
}
bool parse(std::string_view text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}
bool parse(std::string_view text, std::map<std::string, std::string>& out) {
    std::string lines;
    if (!parse(text, lines)) return false;
    out.clear();
    for (std::string_view rest = lines; !rest.empty();) {
        const auto br = rest.find('\n');
        const std::string_view line = rest.substr(0, br);
        rest.remove_prefix(br == std::string_view::npos ? rest.size() : br + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return true;
}
template <class N>
bool parse(std::string_view text, N& out) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty();
}

// A row's "name=value" lines, by name (a name given twice: the last value).
// The views point into the list's text.
using TRowValues = std::map<std::string_view, std::string_view>;

// One row from its lines; nothing when a value does not read or a field is
// missing.
std::optional<TSavedRow> parseRow(const TRowValues& values) {
    TSavedRow row;
    bool ok = true;
    forEachField(row, [&](const char* name, auto& member, bool required) {
        const auto it = values.find(name);
        ok = ok && (it == values.end() ? !required : parse(it->second, member));
    });
    if (!ok) return std::nullopt;
    return row;
}

// The lines of a text, without their line breaks.
class TLines {
public:
    explicit TLines(std::string_view text) : rest_(text) {}
    // False at the end of the text.
    bool Next(std::string_view& line) {
        if (rest_.empty()) return false;
        const auto br = rest_.find('\n');
        broken_ = br != std::string_view::npos;
        line = rest_.substr(0, broken_ ? br : rest_.size());
        rest_.remove_prefix(broken_ ? br + 1 : rest_.size());
        return true;
    }
    // The last line had its line break.
    bool Broken() const { return broken_; }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
    bool broken_ = false;
};

}  // namespace

bool KeepsFileList(const IniFile& settings) { return settings.ReadBool("settings", "KeepFileList", true); }

void SetKeepsFileList(IniFile& settings, bool on) { settings.WriteBool("settings", "KeepFileList", on); }

std::string SavedListPath(const std::string& settingsIniPath) {
    return (std::filesystem::path(settingsIniPath).parent_path() / "filelist.txt").string();
}

std::string SavedListText(const std::vector<TSavedRow>& rows) {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const TSavedRow& row : rows) {
        out << kRowStart << '\n';
        forEachField(row, [&](const char* name, const auto& member, bool) {
            out << name << '=' << format(member) << '\n';
        });
    }
    out << kEnd << rows.size() << '\n';
    return out.str();
}

std::optional<std::vector<TSavedRow>> ParseSavedList(const std::string& text) {
    TLines lines(text);
    std::string_view line;
    if (!lines.Next(line) || line != kHeader) return std::nullopt;
    std::vector<TSavedRow> rows;
    std::optional<TRowValues> current;
    const auto finishRow = [&] {
        if (!current) return true;
        auto row = parseRow(*current);
        if (row) rows.push_back(std::move(*row));
        current.reset();
        return row.has_value();
    };
    const std::string_view end(kEnd);
    while (lines.Next(line)) {
        if (line == kRowStart) {
            if (!finishRow()) return std::nullopt;
            current.emplace();
        } else if (line.substr(0, end.size()) == end) {
            std::size_t count = 0;
            // No line break after the closing line: the file was cut.
            if (!lines.Broken() || !finishRow() || !parse(line.substr(end.size()), count) || count != rows.size())
                return std::nullopt;
            if (!lines.AtEnd()) return std::nullopt;  // nothing after the end
            return rows;
        } else {
            const auto eq = line.find('=');
            if (!current || eq == std::string_view::npos) return std::nullopt;
            (*current)[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return std::nullopt;  // no closing line: cut short
}

void SaveList(const std::string& path, const std::vector<TSavedRow>& rows) {
    WriteFileAtomically(path, SavedListText(rows));
}

TLoadedList LoadList(const std::string& path) {
    TLoadedList result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    result.Found = true;
    std::ostringstream text;
    text << in.rdbuf();
    if (auto rows = ParseSavedList(text.str())) {
        result.Readable = true;
        result.Rows = std::move(*rows);
    }
    return result;
}

}  // namespace kolmo
