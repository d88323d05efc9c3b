// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/FileList.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/settings/AppPaths.h"
#include "cli/ConvertRequest.h"
#include "services/TextHelpers.h"

namespace kolmo {

namespace {

// Turns a text file into a list of sources with absolute paths, each with an optional profile.
// Relative entries are joined to the list's own folder, so the result does not depend on where the
// program is started.
std::string resolved(const std::filesystem::path& listFolder, const std::string& path) {
    const std::filesystem::path p(path);
    return AbsoluteNormalPath(p.is_absolute() ? p.string() : (listFolder / p).string());
}

}  // namespace

std::vector<TListedFile> ReadFileList(const std::string& listPath) {
    std::ifstream in(listPath);
    if (!in) throw TUsageError("--list: cannot read '" + listPath + "': " + std::strerror(errno));
    const std::filesystem::path folder = std::filesystem::absolute(listPath).parent_path();
    std::vector<TListedFile> files;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF file, which would otherwise become part of
        // the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trim(line).empty() || line.front() == '#') continue;
        const auto tab = line.find('\t');
        TListedFile file;
        if (tab != std::string::npos) file.Profile = Trim(line.substr(0, tab));
        // Splits at the first tab, so later tabs belong to the path, and spaces around the path
        // are kept as part of the name.
        const std::string path = tab == std::string::npos ? line : line.substr(tab + 1);
        if (Trim(path).empty())
            throw TUsageError("--list: line " + std::to_string(number) + " of '" + listPath + "' names no file");
        file.Path = resolved(folder, path);
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace kolmo
