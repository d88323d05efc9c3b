// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/FolderCheck.h"

#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kolmo {

namespace {

// Decides whether a folder can take output, from the cheapest test to the surest.
// CheckOutputFolder asks the query about the nearest existing folder, then creates what is
// missing, then writes a probe file, and stops at the first failure. The query is a parameter, so
// a caller can supply other filesystem facts.
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

namespace fs = std::filesystem;

fs::path nearestExisting(fs::path path) {
    std::error_code ec;
    // If only /mnt/disk exists, "/mnt/disk/new/sub" climbs two steps to it.
    while (!path.empty() && !fs::exists(path, ec)) {
        const fs::path parent = path.parent_path();
        // The root is its own parent, so without this test the loop might not end.
        if (parent == path) break;
        path = parent;
    }
    return path.empty() ? fs::path("/") : path;
}

// Creates and removes a uniquely named file in folder; the error text when that fails.
std::optional<std::string> writeProbe(const fs::path& folder) {
    // mkstemp fills in the X characters in place, so name afterwards holds the real file name that
    // unlink needs.
    std::string name = (folder / ".kolmo-write-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return std::string(std::strerror(errno));
    close(fd);
    unlink(name.c_str());
    return std::nullopt;
}

}  // namespace

std::optional<TFilesystemFacts> QueryFilesystem(const std::string& path) {
    struct statfs fsInfo {};
    struct statvfs vfsInfo {};
    if (statfs(path.c_str(), &fsInfo) != 0 || statvfs(path.c_str(), &vfsInfo) != 0) return std::nullopt;
    TFilesystemFacts facts;
    facts.Optical = fsInfo.f_type == kIso9660Magic || fsInfo.f_type == kUdfMagic;
    facts.ReadOnly = (vfsInfo.f_flag & ST_RDONLY) != 0;
    return facts;
}

TFolderCheck CheckOutputFolder(const std::string& folder, const TFilesystemQuery& query) {
    const fs::path path = fs::absolute(fs::path(folder)).lexically_normal();
    // This comes before any folder is made. When the query returns nothing, the check goes on and
    // the later steps decide.
    if (const auto facts = query(nearestExisting(path).string()); facts && (facts->Optical || facts->ReadOnly))
        return {TFolderVerdict::OnOpticalMedia, {}};
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        fs::create_directories(path, ec);
        if (ec || !fs::is_directory(path)) return {TFolderVerdict::CannotCreate, ec ? ec.message() : "not a folder"};
    }
    if (const auto error = writeProbe(path)) return {TFolderVerdict::CannotWrite, *error};
    return {};
}

}  // namespace kolmo
