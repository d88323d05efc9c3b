// SPDX-License-Identifier: GPL-2.0-or-later
// The output files an engine created, so that a file a run could not finish
// is removed, and only that file: never one that took its name meanwhile,
// and never a device or pipe. Thread-safe: a caller giving up on a run that
// is stuck in a library call removes them from its own thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/open/FileIdentity.h"

namespace kolmo {

class CreatedOutputs {
public:
    // Records the file just created (or opened for writing) at path.
    void Add(const std::string& path);
    // The file is complete: it stays, whatever happens later.
    void Keep(const std::string& path);
    // Removes the file at path when it is still the one recorded and not kept.
    void Remove(const std::string& path);
    // Removes every recorded file that is not kept; returns their paths.
    std::vector<std::string> RemoveUnfinished();
    // Removes every recorded file, kept ones too (a run given up as failed
    // after it wrote them); returns their paths.
    std::vector<std::string> RemoveAll();
    // Forgets every record (the files stay as they are).
    void Clear();

private:
    struct Entry {
        std::string Path;
        FileIdentity Identity;
        bool Kept = false;
    };
    // Removes the entry's file when it is still the recorded one; the entry stays.
    static bool removeFile(const Entry& e);
    std::vector<std::string> remove(bool kept);

    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace kolmo
