// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert's command line: what the user asked for, checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/profiles/Edition.h"
#include "app/batch/JobRecord.h"
#include "app/options/ZoomGeometry.h"

namespace kolmo {

struct TConvertRequest {
    bool ListProfiles = false;
    bool Verbose = false;  // show the engine's warnings and errors
    // Keep what can be converted from damaged files (besides the settings' choice).
    bool Salvage = false;
    std::string InfoFile;
    std::optional<int> Profile;
    std::optional<std::string> OutDir;
    // "para" keys of the option panel that replace the user's choices for this run.
    std::map<std::string, std::string> Overrides;
    std::optional<std::int64_t> TrimStart;   // microseconds
    std::optional<std::int64_t> TrimLength;  // microseconds, 0: to the end
    std::optional<TCrop> Crop;
    // Effects and watermarks for every file, as the watermark dialog stores
    // them; the text and image positions are percentages (TextHorizPos ...)
    // until each file's picture size turns them into pixels.
    TlvFilesRecord Effects;
    // Per-file choices given to every file: quality, tracks, burned-in
    // subtitles, fit to size (JobRecord's Quality, AudioTrack, SubtitleTrack,
    // BurnSubtitles, FitSizeMB).
    TlvFilesRecord Choices;
    EditionKind Edition = EditionKind::Psp;
    int Jobs = 1;  // files converted at once
    std::vector<std::string> Files;
    // Per file of Files: the profile it converts with, as --profile takes it;
    // empty: the batch's. A --list file gives them.
    std::vector<std::string> FileProfiles;
    std::string ListFile;  // --list
    std::vector<std::string> Notes;  // what was adjusted, told to the user

    // My profiles, and running unattended.
    std::optional<std::string> MyProfile;      // --profile "My: NAME"
    std::optional<std::string> SaveProfile;    // the name to keep this line's choices under
    std::vector<std::string> ExportProfile;    // NAME FILE
    std::optional<std::string> ImportProfile;  // FILE
    std::vector<std::string> RenameProfile;    // OLD NEW
    std::optional<std::string> DeleteProfile;
    std::optional<std::string> WatchFolder;
    double SettleSeconds = 2.0;  // a watched file is complete once unchanged this long
    double PollSeconds = 0.5;    // how often waiting files are looked at
    bool Json = false;           // JSON lines on standard output instead of the console's text

    // Spread over several watchers and workers.
    bool Recursive = false;                  // --watch and --plan take the folders below too
    std::optional<std::string> ClaimRecord;  // --claim RECORD: skip what another worker did or does
    double LeaseSeconds = 6 * 3600;          // a claim of another host older than this is taken over
    bool Plan = false;                       // print one command per file instead of converting
    bool ChoicesOnly = false;                // the overrides are all the choices: the settings are not read
    std::vector<std::string> ForwardArgs;    // options given that a plan's commands repeat

    bool HasProfileCommand() const {
        return SaveProfile || !ExportProfile.empty() || ImportProfile || !RenameProfile.empty() || DeleteProfile;
    }
};

// A command line that cannot be used; the message says why.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sets what --profile names: a code of the catalogue or "My: NAME".
void ApplyProfileChoice(const std::string& text, TConvertRequest& request);

// Parses the arguments. Throws TUsageError for wrong use; returns false when
// help was printed (to out) and nothing else is to be done.
bool ParseConvertRequest(int argc, const char* const* argv, TConvertRequest& request, std::string& helpText);

// "12.5-30" -> start 12.5 s, length 17.5 s; "12-" -> to the end.
void ParseTrim(const std::string& text, TConvertRequest& request);
// "10,10,0,0" -> top, bottom, left, right in source pixels (odd values round down).
TCrop ParseCrop(const std::string& text);
// "DejaVu Sans,24,#FFFF00,bold" -> the watermark font.
TFontSpec ParseFont(const std::string& text);

}  // namespace kolmo
