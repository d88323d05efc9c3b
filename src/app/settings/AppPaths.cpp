// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/AppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kolmo {

namespace fs = std::filesystem;

namespace {

// Works out the program's folders from the environment, the executable's place and the home
// folder. A variable that is unset or empty counts as not given, so each look-up falls through to
// its next choice. Nothing here creates a folder or checks that the returned one exists.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::string HomeDir() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    return home.empty() ? "/tmp" : home;
}

std::string SettingsDir(const std::string& exeDir, const std::string& settingsIniName) {
    if (std::string dir = environment("KOLMO_CONFIG_DIR"); !dir.empty()) return dir;
    std::error_code ec;
    if (fs::is_regular_file(fs::path(exeDir) / settingsIniName, ec)) return exeDir;
    std::string config = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one: its meaning would change with the
    // current folder.
    if (config.empty() || fs::path(config).is_relative()) config = (fs::path(HomeDir()) / ".config").string();
    return (fs::path(config) / "kolmo").string();
}

std::string DataDir(const std::string& exeDir, const std::string& formatIniName) {
    if (std::string dir = environment("KOLMO_DATA_DIR"); !dir.empty()) return dir;
    std::error_code ec;
    if (fs::is_regular_file(fs::path(exeDir) / formatIniName, ec)) return exeDir;
    // exeDir needs to come without a trailing slash: "/usr/bin" gives "/usr/share/kolmo", but
    // "/usr/bin/" would give "/usr/bin/share/kolmo".
    return (fs::path(exeDir).parent_path() / "share" / "kolmo").string();
}

std::string DefaultOutputDir() { return (fs::path(HomeDir()) / "videoconverter").string(); }

std::string AbsoluteNormalPath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::string normal = absolute.lexically_normal().string();
    // "/videos/" and "/videos" become one spelling; the size test keeps the root "/" from turning
    // into an empty path.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace kolmo
