// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/PrivateTempDir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kolmo {

// Makes a folder with a unique name under the system's temporary folder and deletes it with its
// owner; path_ is set only on success, so a failed Make leaves nothing to delete.
TPrivateTempDir::~TPrivateTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool TPrivateTempDir::Make(const std::string& prefix, std::string& error) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / ("kolmo-" + prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen letters over the X's, so it needs a writable, null-terminated
    // copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!::mkdtemp(text.data())) {  // mode 0700
        error = "Cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
        return false;
    }
    path_ = text.data();
    return true;
}

}  // namespace kolmo
