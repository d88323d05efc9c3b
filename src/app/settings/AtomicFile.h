// SPDX-License-Identifier: GPL-2.0-or-later
// Replacing a file in one step: the new text goes to a temporary file beside
// it, is flushed to the disk and renamed over the old one, so a crash or a
// power cut leaves either the old file or the new one, never half of either.
// A path that is a symbolic link replaces the file the link points to: the
// link (a dotfiles link, say) stays and sees the new text.
#pragma once

#include <string>

namespace kolmo {

// Creates the parent folders when needed; throws std::runtime_error when the
// file cannot be written (the old file is then left as it was).
void WriteFileAtomically(const std::string& path, const std::string& text);

// The file a chain of symbolic links ends at (path itself when it is no
// link); it need not exist yet.
std::string LinkTarget(const std::string& path);

}  // namespace kolmo
