// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/FileUtil.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

namespace kolmo {

// Small independent file helpers: reading a file into memory, finding the program's folder and
// testing a folder's permissions. The reader measures by seeking to the end, so the file must be
// seekable, and adds a zero byte: 3 bytes fill a buffer of 4, an empty file one of 1.
int ReadWholeFile(const std::string& fileName, std::vector<char>& buffer) {
    buffer.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!f) return -1;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return -1;
    try {
        buffer.resize(static_cast<std::size_t>(size) + 1);
    } catch (const std::bad_alloc&) {
        return -12;
    }
    if (std::fread(buffer.data(), 1, static_cast<std::size_t>(size), f.get()) !=
        static_cast<std::size_t>(size)) {
        buffer.clear();
        return -1;
    }
    buffer[static_cast<std::size_t>(size)] = '\0';
    return 0;
}

std::string ExecutableDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the current folder when the link cannot be read.
    return ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
}

// Creating a file in a folder takes both write and search permission.
bool FolderIsWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace kolmo
