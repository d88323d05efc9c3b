// SPDX-License-Identifier: GPL-2.0-or-later
// Output file names: the source's name + "_(new)" (or "_(new_1)", "_(new_2)"
// ...) + suffix, in the output folder, never the name of a file that exists.
// A name longer than the system's limit (NAME_MAX bytes) has its stem cut,
// at the start of a character, keeping the suffix and extension.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/batch/UserQuestions.h"

namespace kolmo {

class IniFile;

// warn is told when the chosen output folder cannot be created; the default
// folder is used (and stored as the choice) instead.

// The folder a settings key names (default ~/videoconverter), made when
// missing. When it cannot be made, warn says so and the default folder is
// made, stored under the key and returned.
std::string UsableFolder(IniFile& settings, const char* key, const TWarn& warn);

// Names already given to outputs that are not on disk yet.
using TTakenNames = std::set<std::string>;

// suffix is the extension with its dot, possibly after more text ("_ipod.mp4").
std::string MakeOutputName(const std::string& sourcePath, const std::string& suffix, IniFile& settings,
                           const TWarn& warn, const TTakenNames& taken = {});

// The first free name in folder, on disk and in taken: base + "_(new)" +
// suffix, then "_(new_1)" ...
std::string FreeOutputName(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                           const TTakenNames& taken = {});

// The names a batch of these sources would write into folder, in order: each
// the first name free on disk and not taken by a source before it that will
// be converted (convert[i]); a source left out still gets the name it would
// have had. The batch names its outputs one after another the same way.
std::vector<std::string> PlanOutputNames(const std::string& folder, const std::vector<std::string>& sources,
                                         const std::vector<bool>& convert, const std::string& suffix);

// The folder, made when missing; throws std::runtime_error with the
// system's reason when it cannot be made ("Permission denied").
std::string MadeOutputFolder(const std::string& folder);

// The output's name begins with a shorter stem than the source's: the name
// with its suffix was longer than the system allows for a file name.
bool OutputStemShortened(const std::string& sourcePath, const std::string& outputPath);

// The output folder from the settings ("OutPutDir", default ~/videoconverter).
std::string OutputDir(const IniFile& settings);

}  // namespace kolmo
