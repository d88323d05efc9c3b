// SPDX-License-Identifier: GPL-2.0-or-later
// An advisory lock that serialises read-modify-write of one file between
// processes (two windows, a window and the command line): a lock file beside
// it, held exclusively for the object's lifetime. The file itself cannot be
// locked, because every write replaces it with a new one.
#pragma once

#include <string>

namespace kolmo {

class FileLock {
public:
    // Waits for the lock on path + ".lock". When the lock file cannot be
    // made (a read-only folder), the lock is not held and nothing waits: the
    // write that follows fails with its own message.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace kolmo
