// Small file routines.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

// Reads a whole file and appends a NUL byte, so the content can be used as a
// C string; buffer.size() is the file size + 1. Returns 0, -1 when the file
// cannot be opened or read, -12 when memory runs out.
int ReadWholeFile(const std::string& fileName, std::vector<char>& buffer);

}  // namespace kolmo
