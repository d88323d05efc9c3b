// SPDX-License-Identifier: GPL-2.0-or-later
// My profiles: a profile of the catalogue kept under a name of the user's,
// together with the option panel's choices it converts with ("para" values:
// frame size, encoders, bit rates, zoom ...). A My profile converts exactly as
// its base profile does with those choices, in the desktop application (which
// puts them into the option panel when the profile is chosen) and on the
// command line (--profile "My: NAME").
//
// They are kept in a file of their own beside the settings file, one section
// per profile, written under the settings' lock in one step like the settings.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/profiles/Edition.h"

namespace kolmo {

class IniFile;

inline constexpr std::string_view kMyProfilePrefix = "My: ";
inline constexpr const char* kMyProfilesCategory = "My profiles";

using TChoiceList = std::vector<std::pair<std::string, std::string>>;

struct TMyProfile {
    std::string Name;
    int Base = -1;        // code of the catalogue profile it converts with
    TChoiceList Choices;  // "para" key and value, in the order they were taken

    // The choices as the option builder takes overrides.
    std::map<std::string, std::string> Overrides() const;
    std::optional<std::string> Choice(const std::string& key) const;  // case-blind key
    bool operator==(const TMyProfile&) const = default;
};

// A refused My profile operation; the message says why, for the user.
struct TMyProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "My: NAME" as the chooser and the command line show a My profile.
std::string MyProfileTitle(const std::string& name);
// The name in "My: NAME" (prefix case-blind, blanks around the name dropped);
// nothing when the text does not name a My profile.
std::optional<std::string> MyProfileSelector(const std::string& text);

// Why a name cannot be a My profile's (empty, too long, a control character,
// a bracket), or empty when it can.
std::string MyProfileNameProblem(const std::string& name);
// Why the profile cannot be kept in the edition (its name, a base that is
// not in the catalogue, a choice that is not one), or empty when it can.
std::string MyProfileProblem(const TMyProfile& profile, EditionKind edition);

// The My profiles file beside a settings file ("kolmopspvideoconverter.ini"
// -> "kolmopspvideoconverter-myprofiles.ini").
std::string MyProfilesPath(const std::string& settingsIniPath);

class TMyProfiles {
public:
    TMyProfiles(std::string path, EditionKind edition) : path_(std::move(path)), edition_(edition) {}

    // Every usable profile, sorted by name (letter case aside).
    std::vector<TMyProfile> List() const;
    std::optional<TMyProfile> Find(const std::string& name) const;  // case-blind
    // Keeps profile; one of the same name (letter case aside) is replaced
    // only when replace is true. Throws TMyProfileError.
    void Save(const TMyProfile& profile, bool replace);
    // Throws TMyProfileError when from is missing or to is taken or unusable.
    void Rename(const std::string& from, const std::string& to);
    // Throws TMyProfileError when there is no such profile.
    void Delete(const std::string& name);

private:
    std::string sectionOf(const std::string& name) const;  // the stored spelling, or empty

    std::string path_;
    EditionKind edition_;
};

// The choices a run with the profile code converts with: the overrides, then
// the user's settings for the profile (unless settings is null), then the
// profile's defaults. Every choice that has a value is kept, so the My profile
// no longer depends on the settings.
TMyProfile CaptureMyProfile(const std::string& name, int code, const IniFile* settings, const IniFile& formatIni,
                            const std::map<std::string, std::string>& overrides);

// Chooses the My profile in the desktop application: its choices become the
// user's choices for the base profile (with the panel's list indexes that
// show them; choices it does not have are removed), and the base profile is
// the chosen one ("FormatCode"), named "My: NAME" ("FormatName").
void ChooseMyProfile(const TMyProfile& profile, IniFile& settings, const IniFile& formatIni);

}  // namespace kolmo
