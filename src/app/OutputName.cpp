/*
 * Builds output paths that collide neither with a file on disk nor with a name the caller has
 * already given out. The folder comes from the settings, and the default folder takes its place
 * when it cannot be made. Both single names and whole plans go through the same numbering loop.
 * Names are only chosen here, not created, so a caller planning several files must pass along the
 * ones it has used.
 */
#include "app/OutputName.h"

#include <filesystem>
#include <set>

#include "app/AppPaths.h"
#include "app/IniFile.h"

namespace kolmo {

namespace fs = std::filesystem;

namespace {

bool makeFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories returns false for a folder that was already there, so the answer comes
    // from looking at the folder afterwards.
    return fs::is_directory(folder, ec);
}

bool exists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as a
    // taken name.
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string OutputDir(const IniFile& settings) {
    return settings.ReadString("settings", "OutPutDir", DefaultOutputDir());
}

std::string UsableFolder(IniFile& settings, const char* key, const TWarn& warn) {
    const std::string folder = settings.ReadString("settings", key, DefaultOutputDir());
    if (makeFolder(folder)) return folder;
    const std::string fallback = DefaultOutputDir();
    if (warn) warn("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
    makeFolder(fallback);
    // Storing the fallback makes later calls read it directly, without repeating the warning.
    settings.WriteString("settings", key, fallback);
    return fallback;
}

std::string MakeOutputName(const std::string& sourcePath, const std::string& suffix, IniFile& settings,
                           const TWarn& warn, const TTakenNames& taken) {
    return FreeOutputName(UsableFolder(settings, "OutPutDir", warn), sourcePath, suffix, taken);
}

namespace {

std::string firstFreeName(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                          const TTakenNames& taken) {
    const std::string base = (fs::path(folder) / fs::path(sourcePath).stem()).string();
    std::string candidate = base + "_(new)" + suffix;
    // For "film.avi" and suffix ".mp4" the tries are "film_(new).mp4", "film_(new_1).mp4",
    // "film_(new_2).mp4" and so on.
    for (int n = 1; exists(candidate) || taken.count(candidate) > 0; ++n)
        candidate = base + "_(new_" + std::to_string(n) + ")" + suffix;
    return candidate;
}

}  // namespace

std::string FreeOutputName(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                           const TTakenNames& taken) {
    return firstFreeName(folder, sourcePath, suffix, taken);
}

std::vector<std::string> PlanOutputNames(const std::string& folder, const std::vector<std::string>& sources,
                                         const std::vector<bool>& convert, const std::string& suffix) {
    std::vector<std::string> names;
    TTakenNames taken;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        names.push_back(firstFreeName(folder, sources[i], suffix, taken));
        // Only sources marked for conversion reserve their name; the others, and those past the
        // end of convert, merely get the name they would have.
        if (i < convert.size() && convert[i]) taken.insert(names.back());
    }
    return names;
}

}  // namespace kolmo
