// SPDX-License-Identifier: GPL-2.0-or-later
// A list of files to convert, read from a text file: one file per line, or a
// profile, a tab and the file, for a file that converts with a profile of
// its own ("204<TAB>/videos/a.mkv", "My: Phone<TAB>b.mp4"). Empty lines and
// lines that begin with "#" are skipped; a relative path counts from the
// list's folder.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

struct TListedFile {
    std::string Path;
    std::string Profile;  // as --profile takes it; empty: the batch's
};

// Throws TUsageError naming the list (and the line) when it cannot be read
// or a line names no file.
std::vector<TListedFile> ReadFileList(const std::string& listPath);

}  // namespace kolmo
