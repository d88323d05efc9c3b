// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/CreatedOutputs.h"

#include <unistd.h>

#include <algorithm>

namespace kolmo {

// Remembers output files by path together with the device and inode seen when each was recorded,
// and deletes a file only while its path still leads to that same file. Add and Keep maintain the
// list; the removing methods check the identity again through removeFile and then drop the
// records. One mutex guards the list and is not recursive, so a method holding it must not call
// another that takes it.
void CreatedOutputs::Add(const std::string& path) {
    const std::optional<FileIdentity> id = IdentifyFile(path);
    if (!id || !id->RegularFile) return;  // devices and pipes are never removed
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back({path, *id, false});
}

void CreatedOutputs::Keep(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& e : entries_)
        if (e.Path == path) e.Kept = true;
}

bool CreatedOutputs::removeFile(const Entry& e) {
    const std::optional<FileIdentity> now = IdentifyFile(e.Path);
    if (!now || !now->RegularFile || !now->SameFile(e.Identity)) return false;
    return ::unlink(e.Path.c_str()) == 0;
}

void CreatedOutputs::Remove(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.Path == path && !e.Kept; });
    if (it == entries_.end()) return;
    removeFile(*it);
    // The record goes even when the file could not be deleted, so a later removal does not try
    // this entry again.
    entries_.erase(it);
}

std::vector<std::string> CreatedOutputs::RemoveUnfinished() { return remove(false); }

std::vector<std::string> CreatedOutputs::RemoveAll() { return remove(true); }

std::vector<std::string> CreatedOutputs::remove(bool kept) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> removed;
    for (const Entry& e : entries_)
        if ((kept || !e.Kept) && removeFile(e)) removed.push_back(e.Path);
    // Kept entries survive when kept is false, so a later RemoveAll can still delete them.
    std::erase_if(entries_, [kept](const Entry& e) { return kept || !e.Kept; });
    return removed;
}

void CreatedOutputs::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

}  // namespace kolmo
