// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/MediaMaker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kolmo::testsupport {

// Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
// deletes it with its contents on destruction.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path parent = (base && *base) ? base : "/tmp";
    std::string pattern = (parent / "kolmo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("TempDir: cannot create a folder from " + pattern + ": " +
                                 std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kolmo::testsupport
