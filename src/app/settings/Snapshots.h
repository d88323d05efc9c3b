// SPDX-License-Identifier: GPL-2.0-or-later
// Where snapshots go and which are written: the settings "SnapOutPutDir"
// (default ~/videoconverter), "snapFullSize", "snapSmallSize", "snapBmp",
// "snapJpg" (each default 1) and "jpgCmp" (JPEG quality, default 90). A name
// that exists gets "_1", "_2" ... before its extension: earlier snapshots
// are the user's pictures and are never replaced.
#pragma once

#include <string>
#include <vector>

#include "app/batch/OutputName.h"

namespace kolmo {

class IniFile;

// The JPEG quality of snapshots unless the user chose another: high enough
// that a still shows no blocks.
inline constexpr int kDefaultJpegQuality = 90;

struct TSnapshotFile {
    bool FullSize = true;  // the picture at its own size, else as shown
    std::string Path;
    std::string Format;  // "BMP" or "JPG"
    int Quality = -1;    // JPEG quality; -1 for BMP
};

// The files one snapshot writes, in the order full BMP, small BMP, full JPEG,
// small JPEG. A folder that cannot be made is reported through warn and the
// default folder used (and stored).
std::vector<TSnapshotFile> PlanSnapshots(IniFile& settings, const TWarn& warn);

// folder/base + ext, or folder/base_1 + ext ... when that exists.
std::string FreeFileName(const std::string& folder, const std::string& base, const std::string& ext);

}  // namespace kolmo
