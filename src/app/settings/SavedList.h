// SPDX-License-Identifier: GPL-2.0-or-later
// The file list kept between runs: every row's job record and check mark, in
// a text file in the settings folder. The file names how many rows it holds
// and ends with a closing line, so a file cut short is recognised and refused
// as a whole rather than read in part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/batch/JobRecord.h"

namespace kolmo {

class IniFile;

struct TSavedRow {
    TlvFilesRecord Record;
    bool Checked = true;

    bool operator==(const TSavedRow&) const = default;
};

// The setting that keeps the list between runs (on unless turned off).
bool KeepsFileList(const IniFile& settings);
void SetKeepsFileList(IniFile& settings, bool on);

// The list file beside the settings INI.
std::string SavedListPath(const std::string& settingsIniPath);

std::string SavedListText(const std::vector<TSavedRow>& rows);
// Nothing when the text is not a whole list file (cut short, garbage, a
// value that does not read as its type).
std::optional<std::vector<TSavedRow>> ParseSavedList(const std::string& text);

// Written atomically; throws std::runtime_error when it cannot be written.
void SaveList(const std::string& path, const std::vector<TSavedRow>& rows);

struct TLoadedList {
    bool Found = false;     // a list file was there
    bool Readable = false;  // ... and read whole
    std::vector<TSavedRow> Rows;
};
TLoadedList LoadList(const std::string& path);

}  // namespace kolmo
