// SPDX-License-Identifier: GPL-2.0-or-later
// The values the option builder converts with, for one profile: the format
// INI's definition ("Format", "FileExt") and the user's choices ("para" keys).
//
// A choice is looked up in three places, first hit wins: the overrides of this
// run (the command line's --size, --vcodec ...), the user's settings (the
// profile's section of the settings INI, written by the option panel), and
// the profile's own default choices (what "Default" would write). So a profile
// the user never touched converts with its defaults, not with empty values.
// When H.264 is the encoder, the profile's H.264 extras are among those
// defaults whichever way it was chosen.
//
// Both files are read when the choices are made (the profile's sections):
// make them where they are used, and anew after the settings change.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kolmo {

class IniFile;

class TProfileChoices {
public:
    TProfileChoices(const IniFile& settings, const IniFile& formatIni, int code,
                    std::map<std::string, std::string> overrides = {});
    // Without the user's settings: the overrides are the whole of the choices
    // (a My profile's), the profile's defaults fill in the rest.
    TProfileChoices(const IniFile& formatIni, int code, std::map<std::string, std::string> overrides);

    int Code() const { return code_; }
    // The format INI's "Format" (default "null") and "FileExt" (default "mp4").
    std::string Format() const;
    std::string FileExt() const;
    // Any other key of the profile's definition in the format INI.
    std::string Definition(const std::string& key, const std::string& defaultValue) const;
    // A "para" key (case-insensitive), or nothing when no place has it.
    std::optional<std::string> Para(const std::string& key) const;
    std::string Para(const std::string& key, const std::string& defaultValue) const;
    // What the user and the overrides chose (lower-case keys), without the
    // profile's defaults: given as the overrides of a run that reads no
    // settings, they convert the same.
    std::map<std::string, std::string> Chosen() const;

private:
    void fill(const IniFile& formatIni, std::map<std::string, std::string> overrides);

    int code_;
    std::map<std::string, std::string> definition_;  // the profile's section of the format INI
    std::map<std::string, std::string> settings_;    // its section of the user's settings (none unread)
    std::map<std::string, std::string> overrides_;  // lower-case keys
    std::map<std::string, std::string> defaults_;   // lower-case keys
};

// A profile's "FileExt" (default "mp4") read on its own, without making the
// whole of its choices (lists of profiles, the names the list shows).
std::string ProfileFileExt(const IniFile& formatIni, int code);

}  // namespace kolmo
