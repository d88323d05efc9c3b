// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/OutputName.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "app/settings/AppPaths.h"
#include "app/settings/AppText.h"
#include "app/settings/IniFile.h"

namespace kolmo {

namespace fs = std::filesystem;

namespace {

// Finds output names that are free in a folder, and makes the folder when it is missing. The
// folder comes from the settings or from the caller; firstFreeName then counts upward until a name
// is neither on disk nor in the taken set. Nothing here creates the output file, so a name is only
// free at the moment of the look. Single names and whole planned batches go through the same
// search and so number alike.
bool makeFolder(const std::string& folder, std::string& reason) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder)) return true;
    // ENOTDIR stands in when create_directories reported no error and the path still is not a
    // folder.
    reason = ec ? ec.message() : std::strerror(ENOTDIR);
    return false;
}

bool exists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone still counts as a name
    // in use.
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string MadeOutputFolder(const std::string& folder) {
    std::string reason;
    if (!makeFolder(folder, reason)) throw std::runtime_error("Cannot create output directory:" + folder + ": " + reason);
    return folder;
}

std::string OutputDir(const IniFile& settings) {
    return settings.ReadString("settings", "OutPutDir", DefaultOutputDir());
}

std::string UsableFolder(IniFile& settings, const char* key, const TWarn& warn) {
    const std::string folder = settings.ReadString("settings", key, DefaultOutputDir());
    std::string reason;
    if (makeFolder(folder, reason)) return folder;
    const std::string fallback = DefaultOutputDir();
    // An empty std::function throws when called, so a caller without a warning handler needs this
    // test.
    if (warn)
        warn("Cannot create output directory:" + folder + " (" + reason + ").It will create default directory " +
             fallback + "!");
    makeFolder(fallback, reason);
    // With the fallback stored, the next call for this key starts from it and does not try the
    // failed folder again.
    settings.WriteString("settings", key, fallback);
    return fallback;
}

std::string MakeOutputName(const std::string& sourcePath, const std::string& suffix, IniFile& settings,
                           const TWarn& warn, const TTakenNames& taken) {
    return FreeOutputName(UsableFolder(settings, "OutPutDir", warn), sourcePath, suffix, taken);
}

namespace {

std::string fittedName(const std::string& folder, const std::string& stem, const std::string& tail) {
    return (fs::path(folder) / FittedFileName(stem, tail)).string();
}

std::string firstFreeName(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                          const TTakenNames& taken) {
    const std::string stem = fs::path(sourcePath).stem().string();
    std::string candidate = fittedName(folder, stem, "_(new)" + suffix);
    // For clip.avi and ".mp4" this tries clip_(new).mp4, then clip_(new_1).mp4. The name is fitted
    // afresh each round because the number lengthens the tail. taken is compared by full path, so
    // its entries need the same spelling of the folder.
    for (int n = 1; exists(candidate) || taken.count(candidate) > 0; ++n)
        candidate = fittedName(folder, stem, "_(new_" + std::to_string(n) + ")" + suffix);
    return candidate;
}

}  // namespace

std::string FreeOutputName(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                           const TTakenNames& taken) {
    return firstFreeName(folder, sourcePath, suffix, taken);
}

bool OutputStemShortened(const std::string& sourcePath, const std::string& outputPath) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    return fs::path(outputPath).filename().string().rfind(fs::path(sourcePath).stem().string(), 0) != 0;
}

std::vector<std::string> PlanOutputNames(const std::string& folder, const std::vector<std::string>& sources,
                                         const std::vector<bool>& convert, const std::string& suffix) {
    std::vector<std::string> names;
    TTakenNames taken;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        names.push_back(firstFreeName(folder, sources[i], suffix, taken));
        // Two converted sources named clip get "_(new)" and "_(new_1)"; if the first is left out,
        // both show "_(new)". A source beyond the end of convert counts as left out.
        if (i < convert.size() && convert[i]) taken.insert(names.back());
    }
    return names;
}

}  // namespace kolmo
