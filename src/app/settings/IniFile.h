// SPDX-License-Identifier: GPL-2.0-or-later
// An INI file whose values are never cached: every read reads the file and
// takes the value (the parse of a text already seen is reused); every write
// loads the file, changes its values and saves it whole, or writes nothing
// when the text stays the same. Two IniFile objects on one path therefore
// always agree, and a value written by one window is what the next one reads.
//
// Section and key names are case-insensitive. A missing or unreadable file
// reads as empty, so every read returns its default. Writes replace the file
// in one step (a temporary file renamed over it), so a failed write never
// leaves half a file behind; they throw std::runtime_error when the file
// cannot be written.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kolmo {

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // A value that is not a whole number reads as the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Stored as an integer: 0 is false, any other number true; anything else the default.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    double ReadFloat(const std::string& section, const std::string& key, double defaultValue) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Several values of one section in one write.
    void WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" or "0"
    void WriteFloat(const std::string& section, const std::string& key, double value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The key names of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // The keys of a section with their values, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
    // The section names, in file order.
    std::vector<std::string> Sections() const;
    // The section holds exactly values afterwards (in that order), written in one step.
    void ReplaceSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);
    // Gives a section another name in one step, its keys and values kept.
    // False (and nothing changed) when from is missing or to names another
    // section already; a change of letter case alone is a rename.
    bool RenameSection(const std::string& from, const std::string& to);

private:
    std::string path_;
};

}  // namespace kolmo
