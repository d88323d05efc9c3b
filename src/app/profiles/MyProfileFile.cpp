// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/MyProfileFile.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/settings/AppText.h"
#include "app/settings/AtomicFile.h"
#include "app/profiles/Catalogue.h"

namespace kolmo {

namespace {

// Turns a My profile into INI text and back, reading strictly so that a damaged or foreign file is
// refused, not half taken. Writing goes from ExportMyProfile through MyProfileFileText to one
// atomic write. Reading goes from ReadMyProfileFile, which bounds the size, to ParseMyProfileText,
// where parseLines sorts the lines into a TParsedFile and MyProfileProblem judges the finished
// profile. Refusals are thrown as TMyProfileError, with a line number while lines are being
// parsed.
const char* const kProfileSection = "My profile";
const char* const kChoicesSection = "Choices";
constexpr std::size_t kLargestFile = 64 * 1024;

// Export writes this word and import compares against it, so a changed word makes files exported
// earlier unreadable.
const char* editionWord(EditionKind edition) { return edition == EditionKind::General ? "general" : "psp"; }

// The file as sections of key = value lines, read strictly.
struct TParsedFile {
    std::map<std::string, std::string> profile;  // lower-case keys
    // Spelling and order as in the file; keys that differ only in letter case never both get in.
    TChoiceList choices;
};

[[noreturn]] void malformed(int line, const std::string& why) {
    throw TMyProfileError("This is not a My profile file: line " + std::to_string(line) + " " + why + ".");
}

// A choice key is checked here for repetition only; whether it is a real choice is left to
// MyProfileProblem. parseLines lets just two section names through, so what is not Choices belongs
// to the profile section.
void addValue(TParsedFile& file, const std::string& section, const std::string& key, const std::string& value,
              int line) {
    if (section.empty()) malformed(line, "comes before the first section");
    if (SameText(section, kChoicesSection)) {
        for (const auto& [k, v] : file.choices)
            if (SameText(k, key)) malformed(line, "gives '" + key + "' a second time");
        file.choices.emplace_back(key, value);
        return;
    }
    // "basename" is accepted because export writes it, but import does not use it: the Base code
    // alone decides.
    static const char* const kKeys[] = {"name", "edition", "base", "basename"};
    const std::string lower = LowerCase(key);
    if (std::find(std::begin(kKeys), std::end(kKeys), lower) == std::end(kKeys))
        malformed(line, "has the key '" + key + "', which the section [" + section + "] does not have");
    // emplace leaves an existing entry alone and reports false, which catches "Name" after "name".
    if (!file.profile.emplace(lower, value).second) malformed(line, "gives '" + key + "' a second time");
}

TParsedFile parseLines(const std::string& text) {
    TParsedFile file;
    std::istringstream in(text);
    std::string section, raw;
    std::map<std::string, bool> seenSections;
    for (int number = 1; std::getline(in, raw); ++number) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') malformed(number, "opens a section without closing it");
            // A lone "[" was refused above, so there are at least two characters and size() - 2
            // cannot wrap around. "[]" gives an empty name, which the next check refuses.
            section = Trim(line.substr(1, line.size() - 2));
            if (!SameText(section, kProfileSection) && !SameText(section, kChoicesSection))
                malformed(number, "names the section [" + section + "], which such a file does not have");
            if (seenSections[LowerCase(section)]) malformed(number, "opens [" + section + "] a second time");
            seenSections[LowerCase(section)] = true;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos || Trim(line.substr(0, equals)).empty())
            malformed(number, "is neither a section, a key=value pair nor a comment");
        // Splits at the first "=", so a value may hold more of them: "Name=a=b" gives "a=b".
        addValue(file, section, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), number);
    }
    return file;
}

// The key must be passed in lower case, as the map holds it. A key with an empty value counts as
// missing.
std::string required(const TParsedFile& file, const char* key, const char* what) {
    const auto it = file.profile.find(key);
    if (it == file.profile.end() || it->second.empty())
        throw TMyProfileError(std::string("This My profile file has no ") + what + ".");
    return it->second;
}

}  // namespace

std::string MyProfileFileText(const TMyProfile& profile, EditionKind edition) {
    const auto base = FindProfile(CatalogueOf(edition), profile.Base);
    std::string text = "; kolmo My profile\n[My profile]\n";
    text += "Name=" + profile.Name + "\n";
    text += std::string("Edition=") + editionWord(edition) + "\n";
    text += "Base=" + std::to_string(profile.Base) + "\n";
    // For the human reader only; left out when the catalogue has no such base.
    if (base) text += "BaseName=" + base->Name + "\n";
    text += "[Choices]\n";
    for (const auto& [key, value] : profile.Choices) text += key + "=" + value + "\n";
    return text;
}

void ExportMyProfile(const TMyProfile& profile, EditionKind edition, const std::string& path) {
    try {
        WriteFileAtomically(path, MyProfileFileText(profile, edition));
    } catch (const std::runtime_error& e) {
        throw TMyProfileError(e.what());
    }
}

TMyProfile ParseMyProfileText(const std::string& text, EditionKind edition) {
    if (text.find('\0') != std::string::npos) throw TMyProfileError("This is not a My profile file: it is not text.");
    const TParsedFile file = parseLines(text);
    // A file without an Edition line passes. This comes before the base is looked up, since
    // another edition's code would be sought in the wrong catalogue.
    if (const auto it = file.profile.find("edition"); it != file.profile.end() && !SameText(it->second, editionWord(edition)))
        throw TMyProfileError("This My profile was made for the " + it->second + " edition's catalogue, not for the " +
                              editionWord(edition) + " one.");
    TMyProfile profile;
    profile.Name = required(file, "name", "name");
    const std::string base = required(file, "base", "base profile");
    const auto code = ParseInteger(base);
    if (!code) throw TMyProfileError("The base profile '" + base + "' is not a profile code.");
    profile.Base = *code;
    profile.Choices = file.choices;
    if (std::string problem = MyProfileProblem(profile, edition); !problem.empty()) throw TMyProfileError(problem);
    return profile;
}

TMyProfile ReadMyProfileFile(const std::string& path, EditionKind edition) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TMyProfileError("Cannot read " + path + ".");
    std::string text;
    // Asks for one byte more than is allowed: 65536 bytes pass, 65537 are refused, and a huge file
    // is never loaded whole.
    text.resize(kLargestFile + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestFile) throw TMyProfileError("This is not a My profile file: it is far too large.");
    return ParseMyProfileText(text, edition);
}

}  // namespace kolmo
