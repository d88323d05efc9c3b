// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/IniFile.h"

#include "app/settings/AppText.h"
#include "app/settings/AtomicFile.h"
#include "app/settings/FileLock.h"
#include "app/settings/IniDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kolmo {

namespace {

// Turns each read into a look-up in the shared parse of the file, and each write into a locked
// cycle of reading, changing and replacing it. Writes go through modify, which hands a private
// parse to a callback and saves only if that returns true. Typed writes format their value and end
// in WriteString; numeric reads fall back to the default when the text does not parse to its end.
// Each call stands alone, so changes that belong together need one call, such as WriteStrings or
// ReplaceSection, for no other process to see them half done.
bool parseInteger(const char* text, long& out) {
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return errno == 0 && end != text && end && *end == '\0';
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    // d must stay alive while v is used: GetValue returns a pointer into the document, and another
    // thread may drop the cache's own reference meanwhile.
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? v : defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    long value = 0;
    if (!parseInteger(ini.GetValue(section.c_str(), key.c_str(), nullptr), value)) return defaultValue;
    // long has 64 bits on 64-bit Linux, so 3000000000 parses there but does not fit an int and
    // reads as the default.
    if (value < INT32_MIN || value > INT32_MAX) return defaultValue;
    return static_cast<int>(value);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    // The default travels as 1 or 0, so a missing value and a word such as "yes" both give it
    // back.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!v) return defaultValue;
    char* end = nullptr;
    const double value = std::strtod(v, &end);
    // The number must fill the whole value: "29.97" is read, while "29.97x" and an empty value
    // give the default.
    return end != v && end && *end == '\0' ? value : defaultValue;
}

namespace {

// Another process writing the same file waits: its change is read in
// before this one is made, and neither is lost. A change that leaves the
// text as it was writes nothing.
template <class Change>
void modify(const std::string& path, Change change) {
    // The lock has to be taken before the file is read and is held until the function returns,
    // after the write. Taken later, it would let another process's change slip in between and be
    // overwritten.
    const FileLock lock(path);
    // A private parse, because the documents from SharedIniDocument are shared with readers and
    // must not change.
    IniDocument d(ReadIniText(path));
    // A callback that returns false drops the private parse, and the file stays as it is.
    if (!change(d.ini)) return;
    std::string text;
    // The false asks for no UTF-8 byte order mark at the start of the text; negative results are
    // the library's errors.
    if (d.ini.Save(text, false) < 0) throw std::runtime_error("Unable to write to " + path);
    if (text != d.text) WriteFileAtomically(path, text);
}

}  // namespace

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    modify(path_, [&](CSimpleIniA& ini) { return ini.SetValue(section.c_str(), key.c_str(), value.c_str()) >= 0; });
}

void IniFile::WriteStrings(const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
    // All values go into one parse and one save, so a failure part way writes none of them. A key
    // given twice ends with its last value.
    modify(path_, [&](CSimpleIniA& ini) {
        for (const auto& [key, value] : values)
            if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) return false;
        return true;
    });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    char buf[64];
    // Fifteen significant digits keep short decimals short: 29.97 is written as "29.97", where 17
    // digits would show its binary rounding.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    WriteString(section, key, buf);
}

bool IniFile::SectionExists(const std::string& section) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    return ini.GetSection(section.c_str()) != nullptr;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    return ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(section.c_str(), keys);
    // The library does not promise file order for the names it lists; sorting by load order
    // restores it.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    // The items point into the document, so they are copied into strings before d is released.
    for (const auto& k : keys) names.emplace_back(k.pItem);
    return names;
}

void IniFile::EraseSection(const std::string& section) {
    // A null key deletes the whole section. Delete returns false when there was nothing to remove,
    // and then nothing is written.
    modify(path_, [&](CSimpleIniA& ini) { return ini.Delete(section.c_str(), nullptr); });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    // Removing the last key leaves the section itself in place, so SectionExists still finds it.
    modify(path_, [&](CSimpleIniA& ini) { return ini.Delete(section.c_str(), key.c_str()); });
}

namespace {

// Returns copies rather than pointers into ini, which lets RenameSection delete the section and
// still use its values.
std::vector<std::pair<std::string, std::string>> sectionValues(const CSimpleIniA& ini, const std::string& section) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(section.c_str(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& k : keys) values.emplace_back(k.pItem, ini.GetValue(section.c_str(), k.pItem, ""));
    return values;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(const std::string& section) const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    return sectionValues(ini, section);
}

std::vector<std::string> IniFile::Sections() const {
    const auto d = SharedIniDocument(path_);
    const CSimpleIniA& ini = d->ini;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto& s : sections) names.emplace_back(s.pItem);
    return names;
}

void IniFile::ReplaceSection(const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    modify(path_, [&](CSimpleIniA& ini) {
        // Deleting first removes the old keys that values does not name and lets the new ones take
        // their order from values. A missing section is no error here.
        ini.Delete(section.c_str(), nullptr);
        // An empty section still names itself.
        if (values.empty()) return ini.SetValue(section.c_str(), nullptr, nullptr) >= 0;
        for (const auto& [key, value] : values)
            if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) return false;
        return true;
    });
}

bool IniFile::RenameSection(const std::string& from, const std::string& to) {
    bool renamed = false;
    modify(path_, [&](CSimpleIniA& ini) {
        if (!ini.GetSection(from.c_str())) return false;
        // From "Video" to "video" the look-up of the new name would find the section being
        // renamed, so a change of case skips this test.
        if (!SameText(from, to) && ini.GetSection(to.c_str())) return false;
        // The values must be copied before the section is deleted, as they are gone from ini
        // afterwards.
        const auto values = sectionValues(ini, from);
        ini.Delete(from.c_str(), nullptr);
        // Creates the bare section first, so one without keys survives the rename too.
        ini.SetValue(to.c_str(), nullptr, nullptr);
        for (const auto& [key, value] : values) ini.SetValue(to.c_str(), key.c_str(), value.c_str());
        renamed = true;
        return true;
    });
    // Both refusals leave renamed false and the file unwritten. A failed save leaves modify by an
    // exception, so true is returned only once the change is stored.
    return renamed;
}

}  // namespace kolmo
