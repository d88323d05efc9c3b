// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/MyProfiles.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/options/PanelValues.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/ValueRanges.h"

namespace kolmo {

namespace {

// Checks, stores and applies My profiles, each kept as one INI section named after the profile,
// with its Base code and "para" choices. MyProfileProblem is the common gate: Save throws on what
// it reports, and List leaves such sections out. CaptureMyProfile builds a profile from the
// choices in effect for a catalogue profile, and ChooseMyProfile writes one back into the settings
// as the user's choices for its base. TMyProfiles holds just a path and an edition and opens the
// file anew for each operation, so no content is cached between calls.
constexpr std::size_t kLongestName = 64;
const char* const kBaseKey = "Base";

// The choices every My profile pins when they have a value: the option
// panel's, with the H.264 extras. Other "para" keys of the settings or the
// command line are kept as well.
constexpr const char* kPanelKeys[] = {
    "paraVideoSize",  "paraVideoEncoder", "paraVideoBitRate", "paraFrameRate",  "paraZoom",
    "paraSampleRate", "paraAudioEncoder", "paraAudioBitRate", "paraChannel",    "paraVolume",
    "paraBitExact",   "paraMaxBitrate",   "paraBufferSize",   "paraLevel",      "paraQscale",
    "paraGop",        "paraCoder"};

// "para" alone is too short to be a choice; at least one more character must follow.
bool isChoiceKey(const std::string& key) { return key.size() > 4 && SameText(key.substr(0, 4), "para"); }

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
// otherwise be negative and count as below 0x20.
bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Text that is no integer counts as 0 and so fails, like 0 itself.
bool positiveInteger(const std::string& v) { return ParseInteger(v).value_or(0) > 0; }
bool integerOrAsSource(const std::string& v) { return v == kAsSource || ParseInteger(v).has_value(); }
bool positiveOrAsSource(const std::string& v) { return v == kAsSource || ParseNumber(v).value_or(0) > 0; }
// Also applied to choice keys in choiceProblem, where it keeps "=", blanks and brackets out of
// what becomes a key=value line.
bool codecName(const std::string& v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

// What a choice's value must be, and how that is said.
struct TChoiceRule {
    const char* key;
    // A plain function pointer, so a lambda in the table cannot capture anything.
    bool (*fits)(const std::string&);
    // Completes the sentence "... which is not ", so it has no full stop.
    const char* expected;
};

// Tests the form of a value; kRangeRules then tests its size for some of the same keys. A key
// without a rule here is still accepted, with any value free of control characters.
constexpr TChoiceRule kChoiceRules[] = {
    {"paraVideoSize",
     [](const std::string& v) { return CheckFrameSize(v).Result == TFrameSizeCheck::AsSource || CheckFrameSize(v).Result == TFrameSizeCheck::Valid; },
     "a frame size WIDTHxHEIGHT of even numbers or \"as source\""},
    {"paraVideoBitRate", IsVideoBitRateText, "a whole number of kbit/s or \"as source\""},
    {"paraSampleRate", integerOrAsSource, "a whole number of Hz or \"as source\""},
    {"paraAudioBitRate", IsAudioBitRateText, "a number of kbit/s or \"as source\""},
    {"paraFrameRate", positiveOrAsSource, "a frame rate above 0 or \"as source\""},
    {"paraChannel", [](const std::string& v) { return v == kAsSource || positiveInteger(v); }, "1, 2 or \"as source\""},
    {"paraVolume", [](const std::string& v) { return ParseInteger(v).has_value(); }, "a whole number (256: unchanged)"},
    {"paraZoom", [](const std::string& v) { return ZoomIndex(v) >= 0; }, "full, lbox, pan or center"},
    {"paraVideoEncoder", codecName, "an encoder name"},
    {"paraAudioEncoder", codecName, "an encoder name"},
    {"paraBitExact", [](const std::string& v) { return SameText(v, "true") || SameText(v, "false"); }, "true or false"},
    {"paraMaxBitrate", positiveInteger, "a whole number above 0"},
    {"paraBufferSize", positiveInteger, "a whole number above 0"},
    {"paraLevel", positiveInteger, "a whole number above 0"},
    {"paraQscale", positiveInteger, "a whole number above 0"},
    {"paraGop", positiveInteger, "a whole number above 0"},
    {"paraCoder", [](const std::string& v) { return ParseInteger(v).value_or(-1) >= 0; }, "a whole number of 0 or more"},
};

// The numbers the converter takes, whatever the profile's encoder.
struct TRangeRule {
    const char* key;
    // Gives the reason as text, or an empty string when the value fits.
    std::string (*problem)(const std::string&);
};

const TRangeRule kRangeRules[] = {
    {"paraVideoSize", [](const std::string& v) { return FrameSizeProblem(v); }},
    {"paraFrameRate", [](const std::string& v) { return FrameRateProblem(v); }},
    {"paraVideoBitRate", [](const std::string& v) { return VideoBitRateProblem(v, ""); }},
    {"paraAudioBitRate", [](const std::string& v) { return AudioBitRateProblem(v, ""); }},
};

// Returns the middle of a sentence, which MyProfileProblem wraps in "The choice " and a full stop.
// The form is tested before the range, so the range functions only see values that passed their
// form rule.
std::string choiceProblem(const std::string& key, const std::string& value) {
    if (!isChoiceKey(key) || !codecName(key)) return "'" + key + "' is not a choice of the option panel";
    if (hasControl(value)) return "the value of '" + key + "' holds a control character";
    for (const TChoiceRule& rule : kChoiceRules)
        if (SameText(key, rule.key) && !rule.fits(value))
            return "'" + key + "' is '" + value + "', which is not " + rule.expected;
    for (const TRangeRule& rule : kRangeRules)
        if (SameText(key, rule.key))
            if (const std::string problem = rule.problem(value); !problem.empty())
                return "'" + key + "' is '" + value + "': " + problem;
    return {};
}

// A missing or unreadable Base leaves -1, and keys that are neither Base nor a choice are dropped.
// Nothing is judged here; List does that through MyProfileProblem.
TMyProfile readSection(const IniFile& store, const std::string& section) {
    TMyProfile profile{section, -1, {}};
    for (auto& [key, value] : store.ReadSectionValues(section)) {
        if (isChoiceKey(key)) profile.Choices.emplace_back(key, value);
        else if (SameText(key, kBaseKey)) profile.Base = ParseInteger(value).value_or(-1);
    }
    return profile;
}

}  // namespace

// The map compares keys exactly and keeps the first of two equal ones; a profile that passed
// MyProfileProblem has no repeated keys to lose.
std::map<std::string, std::string> TMyProfile::Overrides() const { return {Choices.begin(), Choices.end()}; }

std::optional<std::string> TMyProfile::Choice(const std::string& key) const {
    for (const auto& [k, v] : Choices)
        if (SameText(k, key)) return v;
    return std::nullopt;
}

std::string MyProfileTitle(const std::string& name) { return std::string(kMyProfilePrefix) + name; }

// "my:  Phone " gives "Phone". A bare "My:" gives an empty name, not nothing, so the caller still
// learns that a My profile was meant.
std::optional<std::string> MyProfileSelector(const std::string& text) {
    const std::string trimmed = Trim(text);
    if (trimmed.size() < 3 || !SameText(trimmed.substr(0, 3), "My:")) return std::nullopt;
    return Trim(trimmed.substr(3));
}

// The name becomes a section header in the store, hence no brackets or line breaks. The empty
// check must stay first, because front() further down needs at least one character.
std::string MyProfileNameProblem(const std::string& name) {
    if (Trim(name).empty()) return "A My profile needs a name.";
    if (Trim(name) != name) return "A My profile's name does not begin or end with a blank.";
    if (name.size() > kLongestName) return "A My profile's name has at most " + std::to_string(kLongestName) + " characters.";
    if (hasControl(name)) return "A My profile's name cannot hold a line break, a tab or another control character.";
    if (name.find_first_of("[]") != std::string::npos) return "A My profile's name cannot hold \"[\" or \"]\".";
    if (name.front() == ';' || name.front() == '#') return "A My profile's name cannot begin with \";\" or \"#\".";
    return {};
}

// Reports the first problem found: name, then base, then the choices in their order. Keys are
// compared in lower case, so paraGop and PARAGOP count as the same choice given twice.
std::string MyProfileProblem(const TMyProfile& profile, EditionKind edition) {
    if (std::string problem = MyProfileNameProblem(profile.Name); !problem.empty()) return problem;
    if (!FindProfile(CatalogueOf(edition), profile.Base))
        return "The base profile " + std::to_string(profile.Base) + " is not in the catalogue (see --list-profiles).";
    std::set<std::string> seen;
    for (const auto& [key, value] : profile.Choices) {
        if (std::string problem = choiceProblem(key, value); !problem.empty()) return "The choice " + problem + ".";
        if (!seen.insert(LowerCase(key)).second) return "The choice '" + key + "' is given twice.";
    }
    return {};
}

// Only the last extension is replaced and the folder is kept: "a/my.conf.ini" gives
// "a/my.conf-myprofiles.ini".
std::string MyProfilesPath(const std::string& settingsIniPath) {
    const std::filesystem::path settings(settingsIniPath);
    return (settings.parent_path() / (settings.stem().string() + "-myprofiles.ini")).string();
}

// An unusable section is skipped but stays in the file, so one bad entry does not hide the others.
std::vector<TMyProfile> TMyProfiles::List() const {
    const IniFile store(path_);
    std::vector<TMyProfile> profiles;
    for (const std::string& section : store.Sections()) {
        TMyProfile profile = readSection(store, section);
        if (MyProfileProblem(profile, edition_).empty()) profiles.push_back(std::move(profile));
    }
    std::sort(profiles.begin(), profiles.end(),
              [](const TMyProfile& a, const TMyProfile& b) { return LowerCase(a.Name) < LowerCase(b.Name); });
    return profiles;
}

// Searches the usable profiles only, unlike sectionOf, which sees every section of the file.
std::optional<TMyProfile> TMyProfiles::Find(const std::string& name) const {
    for (TMyProfile& profile : List())
        if (SameText(profile.Name, name)) return profile;
    return std::nullopt;
}

// Looks at raw sections, including those List skips. An unusable entry therefore still occupies
// its name in Save, and Delete can remove it.
std::string TMyProfiles::sectionOf(const std::string& name) const {
    for (const std::string& section : IniFile(path_).Sections())
        if (SameText(section, name)) return section;
    return {};
}

// The profile is checked in full before the store is touched, so a refused one changes nothing.
void TMyProfiles::Save(const TMyProfile& profile, bool replace) {
    if (std::string problem = MyProfileProblem(profile, edition_); !problem.empty()) throw TMyProfileError(problem);
    if (!replace && !sectionOf(profile.Name).empty())
        throw TMyProfileError("There is already a My profile named \"" + profile.Name + "\".");
    // Base goes in first, then the choices in their order, which is the form readSection takes
    // apart again.
    TChoiceList values{{kBaseKey, std::to_string(profile.Base)}};
    values.insert(values.end(), profile.Choices.begin(), profile.Choices.end());
    // A name given in other letter case replaces the old spelling too.
    IniFile(path_).ReplaceSection(profile.Name, values);
}

// Checks the new name only, not the profile's content. A missing source is reported before a taken
// target.
void TMyProfiles::Rename(const std::string& from, const std::string& to) {
    if (std::string problem = MyProfileNameProblem(to); !problem.empty()) throw TMyProfileError(problem);
    const std::string section = sectionOf(from);
    if (section.empty()) throw TMyProfileError("There is no My profile named \"" + from + "\".");
    IniFile store(path_);
    // false is taken to mean that the target name is in use.
    if (!store.RenameSection(section, to))
        throw TMyProfileError("There is already a My profile named \"" + to + "\".");
}

void TMyProfiles::Delete(const std::string& name) {
    const std::string section = sectionOf(name);
    if (section.empty()) throw TMyProfileError("There is no My profile named \"" + name + "\".");
    IniFile(path_).EraseSection(section);
}

// The name is not checked here; Save does that.
TMyProfile CaptureMyProfile(const std::string& name, int code, const IniFile* settings, const IniFile& formatIni,
                            const std::map<std::string, std::string>& overrides) {
    const TProfileChoices choices = settings ? TProfileChoices(*settings, formatIni, code, overrides)
                                             : TProfileChoices(formatIni, code, overrides);
    // Candidate keys in order of preferred spelling: the panel's, then those of the user's
    // section, then the overrides'. The last two bring in "para" keys the panel list does not
    // name.
    std::vector<std::string> keys(std::begin(kPanelKeys), std::end(kPanelKeys));
    if (settings)
        for (const std::string& key : settings->ReadSection(ProfileSection(code))) keys.push_back(key);
    for (const auto& entry : overrides) keys.push_back(entry.first);
    TMyProfile profile{name, code, {}};
    std::set<std::string> taken;
    for (const std::string& key : keys) {
        // The first spelling wins. The value does not depend on it, because Para looks keys up
        // without regard to case: a "PARAGOP" in the settings is captured as paraGop.
        if (!isChoiceKey(key) || !taken.insert(LowerCase(key)).second) continue;
        if (auto value = choices.Para(key)) profile.Choices.emplace_back(key, *value);
    }
    return profile;
}

// Rebuilds the base profile's section from three parts: the old keys that are not choices, the
// panel indexes, and the profile's choices. FormatName and FormatCode are then set to select it.
void ChooseMyProfile(const TMyProfile& profile, IniFile& settings, const IniFile& formatIni) {
    const std::string section = ProfileSection(profile.Base);
    const auto indexes = PanelIndexWrites(formatIni, profile.Base, [&](const std::string& key) { return profile.Choice(key); });
    TChoiceList values;
    for (auto& [key, value] : settings.ReadSectionValues(section)) {
        // Every old choice goes, even one the profile lacks. A leftover paraGop would win over the
        // base profile's default and change the conversion. Old index keys go as well, since new
        // ones are appended below.
        const bool replaced = isChoiceKey(key) || std::any_of(indexes.begin(), indexes.end(), [&](const TPanelWrite& w) {
                                  return SameText(w.Key, key);
                              });
        if (!replaced) values.emplace_back(key, value);
    }
    for (const TPanelWrite& w : indexes) values.emplace_back(w.Key, w.Value);
    values.insert(values.end(), profile.Choices.begin(), profile.Choices.end());
    settings.ReplaceSection(section, values);
    settings.WriteString("settings", "FormatName", MyProfileTitle(profile.Name));
    settings.WriteInteger("settings", "FormatCode", profile.Base);
}

}  // namespace kolmo
