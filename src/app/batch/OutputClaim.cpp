// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/OutputClaim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/batch/OutputName.h"

namespace kolmo {

namespace {
// Names tried before giving up: each one was free a moment before it was tried.
constexpr int kTries = 1000;
}

// A claim that was never taken passes through here harmlessly, because Release returns at once on
// an empty path.
TOutputClaim::~TOutputClaim() {
    if (!kept_) Release();
}

bool TOutputClaim::Take(const std::string& folder, const std::string& source, const std::string& suffix,
                        std::string& error) {
    TTakenNames tried;
    for (int i = 0; i < kTries; ++i) {
        const std::string name = FreeOutputName(folder, source, suffix, tried);
        // O_EXCL makes the test for the name and its creation one step: a file made since
        // FreeOutputName looked gives EEXIST here instead of being opened.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {  // another program was quicker
            tried.insert(name);
            continue;
        }
        if (fd < 0) {
            error = "Cannot create " + name + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        path_ = name;
        kept_ = false;
        if (const auto id = IdentifyFile(name)) identity_ = *id;
        return true;
    }
    error = "No free output name for " + source + " in " + folder;
    return false;
}

// The path is identified again, since the name may lead to a different file by now. kept_ is set
// even when nothing was removed, so the destructor makes no second attempt; path_ stays, so Path()
// still answers.
bool TOutputClaim::Release() {
    if (path_.empty()) return false;
    const auto now = IdentifyFile(path_);
    const bool ours = now && now->SameFile(identity_);
    const bool removed = ours && ::unlink(path_.c_str()) == 0;
    kept_ = true;  // released once
    return removed;
}

}  // namespace kolmo
