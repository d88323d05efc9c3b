// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/Snapshots.h"

#include <filesystem>

#include "app/settings/IniFile.h"

namespace kolmo {

namespace fs = std::filesystem;

// Turns the snapshot settings into a list of the files to write, each with a path found free at
// the time of asking. Nothing is created here, so a name is only as fresh as the plan. A link
// counts as taken even when its target is gone, because the link itself is looked at; a status
// that cannot be read counts as free, which also ends the search.
std::string FreeFileName(const std::string& folder, const std::string& base, const std::string& ext) {
    std::error_code ec;
    std::string name = (fs::path(folder) / (base + ext)).string();
    for (int n = 1; fs::exists(fs::symlink_status(name, ec)); ++n)
        name = (fs::path(folder) / (base + "_" + std::to_string(n) + ext)).string();
    return name;
}

std::vector<TSnapshotFile> PlanSnapshots(IniFile& settings, const TWarn& warn) {
    const std::string folder = UsableFolder(settings, "SnapOutPutDir", warn);
    const bool full = settings.ReadInteger("settings", "snapFullSize", 1) == 1;
    const bool small = settings.ReadInteger("settings", "snapSmallSize", 1) == 1;
    const bool bmp = settings.ReadInteger("settings", "snapBmp", 1) == 1;
    const bool jpg = settings.ReadInteger("settings", "snapJpg", 1) == 1;
    const int quality = settings.ReadInteger("settings", "jpgCmp", kDefaultJpegQuality);
    std::vector<TSnapshotFile> files;
    // The paths of one plan cannot clash although none exists yet: they differ in base name or in
    // extension.
    if (full && bmp) files.push_back({true, FreeFileName(folder, "Snapshot_full", ".bmp"), "BMP", -1});
    if (small && bmp) files.push_back({false, FreeFileName(folder, "Snapshot_small", ".bmp"), "BMP", -1});
    if (full && jpg) files.push_back({true, FreeFileName(folder, "Snapshot_full", ".jpg"), "JPG", quality});
    if (small && jpg) files.push_back({false, FreeFileName(folder, "Snapshot_small", ".jpg"), "JPG", quality});
    return files;
}

}  // namespace kolmo
