// Replacing a file in one step: the new text goes to a temporary file beside
// it, is flushed to the disk and renamed over the old one, so a crash or a
// power cut leaves either the old file or the new one, never half of either.
#pragma once

#include <string>

namespace kolmo {

// Creates the parent folders when needed; throws std::runtime_error when the
// file cannot be written (the old file is then left as it was).
void WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace kolmo
