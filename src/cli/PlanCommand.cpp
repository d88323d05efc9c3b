// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/PlanCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "app/batch/OutputName.h"
#include "app/automation/WatchFolder.h"
#include "app/automation/WatchRecord.h"

namespace kolmo {

namespace {

namespace fs = std::filesystem;

// Expands the files and folders of a request into single sources with fixed output folders and
// prints one shell command for each. PrintPlan first builds the part all commands share, then adds
// the folder and source per file. Paths are made absolute, since the commands may run from another
// working directory.
struct TPlannedFile {
    std::string Source;
    std::string OutFolder;
};

// Follows Linux's link to the running executable, so the commands start this same program. If the
// link cannot be read, the bare name is used and the shell has to find it through PATH.
std::string thisProgram() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("kolmo-convert") : exe.string();
}

// The files of a folder (and, recursive, of the folders below), in name order.
std::vector<fs::path> filesIn(const fs::path& folder, bool recursive) {
    std::vector<fs::path> files;
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(folder, options, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // A folder whose name is not watched is not entered, which leaves out its whole tree
            // and not just the files directly in it.
            if (it->is_directory(ec) && !IsWatchedName(name)) it.disable_recursion_pending();
            else if (it->is_regular_file(ec) && IsWatchedName(name)) files.push_back(it->path());
        }
    } else {
        for (const auto& entry : fs::directory_iterator(folder, options, ec))
            if (entry.is_regular_file(ec) && IsWatchedName(entry.path().filename().string())) files.push_back(entry.path());
    }
    // Directory iteration has no defined order, so sorting keeps the plan the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// A name that is neither a file nor a folder is reported and skipped while the others are still
// planned. missing is set but not cleared here, so the caller must start it at false.
std::vector<TPlannedFile> plannedFiles(const TConvertRequest& request, const std::string& out, std::FILE* errors,
                                       bool& missing) {
    std::vector<TPlannedFile> planned;
    for (const std::string& named : request.Files) {
        const fs::path path = AbsoluteNormalPath(named);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            // Mirrors the tree below the named folder: with /in planned to /out, /in/a/b.mkv goes
            // to /out/a, while a file directly in /in has the relative folder "." and
            // normalisation removes it.
            for (const fs::path& file : filesIn(path, request.Recursive))
                planned.push_back({file.string(), (fs::path(out) / file.parent_path().lexically_relative(path))
                                                      .lexically_normal().string()});
        } else if (fs::is_regular_file(path, ec)) {
            planned.push_back({path.string(), out});
        } else {
            std::fprintf(errors, "kolmo-convert: '%s' is neither a file nor a folder\n", path.c_str());
            missing = true;
        }
    }
    return planned;
}

}  // namespace

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int PrintPlan(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
              std::FILE* out, std::FILE* errors) {
    const std::string outRoot =
        AbsoluteNormalPath(request.OutDir ? *request.OutDir : OutputDir(IniFile(global.SettingsIniPath())));
    const std::string record =
        AbsoluteNormalPath(request.ClaimRecord ? *request.ClaimRecord : TWatchRecord::PathIn(outRoot));
    std::vector<std::string> common{thisProgram(), "--profile", std::to_string(profile.Code), "--choices-only"};
    for (const auto& [key, value] : RunProfileChoices(global, profile)) {
        common.push_back("--para");
        common.push_back(key + "=" + value);
    }
    common.insert(common.end(), request.ForwardArgs.begin(), request.ForwardArgs.end());
    // The lease is written in whole seconds, rounded to the nearest, so 89.6 becomes 90.
    common.insert(common.end(), {"--claim", record, "--lease", std::to_string(std::llround(request.LeaseSeconds))});
    std::string prefix;
    // Each word is quoted separately and followed by a space, so the per-file part can be appended
    // directly.
    for (const std::string& word : common) prefix += ShellQuoted(word) + " ";

    bool missing = false;
    const std::string suffix = RunProfileSuffix(global, profile);
    std::map<std::string, std::string> names;  // output name -> source
    for (const TPlannedFile& file : plannedFiles(request, outRoot, errors, missing)) {
        // stem() drops the source's extension, so a.mkv and a.avi planned to one folder give the
        // same name.
        const std::string name = (fs::path(file.OutFolder) / fs::path(file.Source).stem()).string() + suffix;
        // emplace keeps the first source, so a third file with that name is also reported against
        // the first. The clash is a notice: the command is still printed and the exit status stays
        // the same.
        if (const auto [it, added] = names.emplace(name, file.Source); !added)
            std::fprintf(errors, "kolmo-convert: %s and %s have one output name; the later to convert gets a number\n",
                         it->second.c_str(), file.Source.c_str());
        std::fprintf(out, "%s--out %s %s\n", prefix.c_str(), ShellQuoted(file.OutFolder).c_str(),
                     ShellQuoted(file.Source).c_str());
    }
    return missing ? 1 : 0;
}

}  // namespace kolmo
