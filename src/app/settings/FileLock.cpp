// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "app/settings/AtomicFile.h"

namespace kolmo {

// Opens the lock file and blocks in flock until the lock is granted; fd_ is -1 after a failure,
// which Held reports.
FileLock::FileLock(const std::string& path) {
    // Resolving links first makes a link and its target share one lock file.
    fd_ = ::open((LinkTarget(path) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    int rc;
    // A signal can interrupt the wait, which then starts again.
    do rc = ::flock(fd_, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace kolmo
