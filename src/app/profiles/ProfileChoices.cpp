// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/ProfileChoices.h"

#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/options/PanelValues.h"

namespace kolmo {

namespace {

// A section's keys (lower case) with their values.
std::map<std::string, std::string> sectionOf(const IniFile& ini, const std::string& section) {
    // emplace keeps the first of two keys that differ only in letter case.
    std::map<std::string, std::string> values;
    for (auto& [key, value] : ini.ReadSectionValues(section)) values.emplace(LowerCase(key), std::move(value));
    return values;
}

}  // namespace

TProfileChoices::TProfileChoices(const IniFile& settings, const IniFile& formatIni, int code,
                                 std::map<std::string, std::string> overrides)
    : code_(code), settings_(sectionOf(settings, ProfileSection(code))) {
    fill(formatIni, std::move(overrides));
}

// settings_ stays empty, so Para goes from the overrides straight to the defaults.
TProfileChoices::TProfileChoices(const IniFile& formatIni, int code, std::map<std::string, std::string> overrides)
    : code_(code) {
    fill(formatIni, std::move(overrides));
}

// The order matters: the H.264 test asks Para, which needs settings_ from the constructor and
// overrides_ and defaults_ from the lines before it. The extras go in by emplace, so they never
// replace a default that is already there.
void TProfileChoices::fill(const IniFile& formatIni, std::map<std::string, std::string> overrides) {
    definition_ = sectionOf(formatIni, ProfileSection(code_));
    for (auto& [key, value] : overrides) overrides_[LowerCase(key)] = value;
    for (const TPanelWrite& w : DefaultPanelWrites(formatIni, code_)) defaults_[LowerCase(w.Key)] = w.Value;
    // H.264 chosen on the command line, or in a settings file the panel did
    // not fill, converts with the profile's H.264 extras, as choosing it in
    // the panel would have copied them.
    if (Para("paraVideoEncoder") == "libx264")
        for (const TPanelWrite& w : H264Extras(formatIni, code_)) defaults_.emplace(LowerCase(w.Key), w.Value);
}

// A profile without the key gives the word "null", not an empty string.
std::string TProfileChoices::Format() const { return Definition("Format", "null"); }

namespace {
// Shared by FileExt and ProfileFileExt so that both fall back to the same extension.
constexpr const char* kFileExtKey = "FileExt";
constexpr const char* kDefaultFileExt = "mp4";
}  // namespace

std::string TProfileChoices::FileExt() const { return Definition(kFileExtKey, kDefaultFileExt); }

std::string ProfileFileExt(const IniFile& formatIni, int code) {
    return formatIni.ReadString(ProfileSection(code), kFileExtKey, kDefaultFileExt);
}

// The default stands in for a missing key only; a key present with an empty value gives the empty
// value.
std::string TProfileChoices::Definition(const std::string& key, const std::string& defaultValue) const {
    const auto it = definition_.find(LowerCase(key));
    return it != definition_.end() ? it->second : defaultValue;
}

// Being present decides, not having content: an override with an empty value still hides the
// user's setting and the default.
std::optional<std::string> TProfileChoices::Para(const std::string& key) const {
    const std::string lower = LowerCase(key);
    if (auto it = overrides_.find(lower); it != overrides_.end()) return it->second;
    if (auto it = settings_.find(lower); it != settings_.end()) return it->second;
    if (auto it = defaults_.find(lower); it != defaults_.end()) return it->second;
    return std::nullopt;
}

std::string TProfileChoices::Para(const std::string& key, const std::string& defaultValue) const {
    return Para(key).value_or(defaultValue);
}

// Overrides are written over the settings, the same precedence as in Para: paraGop 12 in the
// settings and 30 in the overrides gives 30.
std::map<std::string, std::string> TProfileChoices::Chosen() const {
    std::map<std::string, std::string> chosen = settings_;
    for (const auto& [key, value] : overrides_) chosen[key] = value;
    return chosen;
}

}  // namespace kolmo
