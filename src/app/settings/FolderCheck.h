// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a folder can take the program's output: not on optical media
// (iso9660, udf) nor on a read-only mount, and creatable and writable.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kolmo {

// What the filesystem holding a path says about itself.
struct TFilesystemFacts {
    bool Optical = false;   // iso9660 or udf
    bool ReadOnly = false;  // mounted read-only
};

// Asks about the filesystem of an existing path; nullopt when it cannot tell.
using TFilesystemQuery = std::function<std::optional<TFilesystemFacts>(const std::string& path)>;

// statfs on the path.
std::optional<TFilesystemFacts> QueryFilesystem(const std::string& path);

enum class TFolderVerdict { Usable, OnOpticalMedia, CannotCreate, CannotWrite };

struct TFolderCheck {
    TFolderVerdict Verdict = TFolderVerdict::Usable;
    std::string Reason;  // the system's words when a folder cannot be made or written
    bool Usable() const { return Verdict == TFolderVerdict::Usable; }
};

// Checks the filesystem of the folder (or of its nearest existing parent)
// first, then makes the folder when missing and proves it writable by
// creating and removing a file in it.
TFolderCheck CheckOutputFolder(const std::string& folder, const TFilesystemQuery& query = QueryFilesystem);

}  // namespace kolmo
