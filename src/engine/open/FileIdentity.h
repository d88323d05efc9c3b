// SPDX-License-Identifier: GPL-2.0-or-later
// Which file a name leads to. Two names lead to the same file when the file
// system gives them the same device and inode, however they are spelt
// (symbolic links, "..", hard links): that is how an output is kept from
// writing over an input.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "services/LibraryNames.h"

namespace kolmo {

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool RegularFile = false;
    bool SameFile(const FileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
};

// The file a path leads to (links followed); none when there is nothing.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Why a file name cannot be used as given: longer than the system allows, or
// longer than the libraries take (they would get a shorter name, which leads
// to another file). Empty when it can.
std::string NameLengthProblem(const std::string& name, const std::string& libraryName);

}  // namespace kolmo
