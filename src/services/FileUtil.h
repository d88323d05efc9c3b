// SPDX-License-Identifier: GPL-2.0-or-later
// Small file routines.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

// Reads a whole file and appends a NUL byte, so the content can be used as a
// C string; buffer.size() is the file size + 1. Returns 0, -1 when the file
// cannot be opened or read, -12 when memory runs out.
int ReadWholeFile(const std::string& fileName, std::vector<char>& buffer);

// The folder of the running program (the current folder when it cannot be told).
std::string ExecutableDir();

// Whether the calling user may create files in the folder.
bool FolderIsWritable(const std::string& folder);

}  // namespace kolmo
