// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/settings/UniqueFd.h"

namespace kolmo {

namespace {

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void fail(const std::string& path, int err) {
    throw std::runtime_error("Unable to write to " + path + ": " + std::strerror(err));
}

// The mode the new file gets: the old file's, so a rewrite never widens or
// narrows who may read it; 0644 (less the umask) for a new file.
mode_t modeFor(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
}

}  // namespace

std::string LinkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at.lexically_normal().string();
}

void WriteFileAtomically(const std::string& linkOrFile, const std::string& text) {
    namespace fs = std::filesystem;
    const std::string path = LinkTarget(linkOrFile);
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // A name of its own for every writer: two processes never share one.
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail(path, errno);
    if (::fchmod(fd.get(), modeFor(path)) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
        !fd.Close()) {
        const int err = errno;
        std::remove(temporary.c_str());
        fail(path, err);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::remove(temporary.c_str());
        fail(path, err);
    }
    // The rename itself reaches the disk with its folder.
    if (target.has_parent_path()) {
        UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0) ::fsync(folder.get());
    }
}

}  // namespace kolmo
