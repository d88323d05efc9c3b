// SPDX-License-Identifier: GPL-2.0-or-later
// Where the program finds its files on Linux.
//
// Settings INI: KOLMO_CONFIG_DIR when set; else beside the executable when
// the edition's settings file already sits there (portable mode); else
// $XDG_CONFIG_HOME/kolmo (by default ~/.config/kolmo).
// Format INIs and other shipped data: KOLMO_DATA_DIR when set; else beside the
// executable (the build copies them there); else <prefix>/share/kolmo.
#pragma once

#include <string>

#include "services/FileUtil.h"  // ExecutableDir

namespace kolmo {

std::string HomeDir();
std::string SettingsDir(const std::string& exeDir, const std::string& settingsIniName);
std::string DataDir(const std::string& exeDir, const std::string& formatIniName);
// The folder used when the user has chosen none: ~/videoconverter.
std::string DefaultOutputDir();

// A path as the list and the job records keep it: absolute (a relative one
// counts from the current folder) and without "." and ".." steps, so it names
// the same file from any folder the program starts in later. Symbolic links
// are kept as the user named them.
std::string AbsoluteNormalPath(const std::string& path);

}  // namespace kolmo
