// SPDX-License-Identifier: GPL-2.0-or-later
// A folder watched for files to convert. The kernel tells which names change
// (inotify). A file counts as written once it was closed after writing (or
// moved in) and its size and modification time have then stayed the same
// for the settle interval, and no process has it open for writing where
// the system can tell; a file still being copied or recorded is left alone
// however long its writer pauses. Files already there when the watch starts
// count as closed. Files converted before (the record) are passed over
// until they change. With subfolders, every folder below is watched too,
// also those made or moved in later.
//
//   TWatchFolder watch(folder, TWatchRecord::PathIn(out), 2s, recursive);
//   loop: poll watch.Descriptor() (at most the poll interval while
//         watch.Waiting()); for each file of watch.Poll(now) (oldest
//         first): convert it, then watch.Converted(file) or
//         watch.PassedOver(file), or watch.Again(file, now) to wait for it anew.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/automation/WatchRecord.h"

namespace kolmo {

// Owns an inotify descriptor watching one folder (and, when asked, every
// folder below it) for new, changed and moved-in names.
class TFolderWatch {
public:
    TFolderWatch(const std::string& folder, bool subfolders);  // throws std::system_error
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    int Descriptor() const { return fd_; }  // readable when there are changes

    struct TChange {
        std::string Path;
        bool Closed = false;   // closed after writing, or moved in: written as far as its writer knows
        bool Written = false;  // made or written to (an open writer)
    };
    struct TChanges {
        std::vector<TChange> Files;             // in the order reported
        std::vector<std::string> FoldersAdded;  // made or moved in below (watched from now on)
        bool Overflow = false;                  // changes were lost: look at every folder
        bool FolderGone = false;                // the watched folder was removed or moved away
    };
    // Takes every change reported so far, without waiting.
    TChanges Take();
    // Every folder watched.
    std::vector<std::string> Folders() const;

private:
    // Watches folder and, with subfolders, every folder below it; returns those newly watched.
    std::vector<std::string> add(const std::string& folder);

    int fd_ = -1;
    int root_ = -1;
    bool subfolders_ = false;
    std::map<int, std::string> folders_;  // watch descriptor -> folder
};

using TWatchClock = std::chrono::steady_clock;

// Files seen, with the moment since which their stamp has not changed.
class TSettleTracker {
public:
    explicit TSettleTracker(std::chrono::milliseconds settle) : settle_(settle) {}

    // Records the stamp the file has at now; a changed stamp starts the wait again.
    void Observe(const std::string& path, const TFileStamp& stamp, TWatchClock::time_point now);
    void Forget(const std::string& path) { files_.erase(path); }
    // Removes and returns the files whose stamp has not changed for the
    // settle interval, in name order.
    std::vector<std::pair<std::string, TFileStamp>> TakeSettled(TWatchClock::time_point now);
    std::vector<std::string> Pending() const;
    bool Empty() const { return files_.empty(); }

private:
    struct TSeen {
        TFileStamp Stamp;
        TWatchClock::time_point Since;
    };
    std::chrono::milliseconds settle_;
    std::map<std::string, TSeen> files_;
};

// A name the watch looks at: not hidden (".name", as copy tools write their
// temporary files) and no backup ("name~").
bool IsWatchedName(const std::string& name);

// Whether some process has the file open for writing: true or false where
// the system can tell (a file of this user on a local disk), else nothing.
std::optional<bool> OpenForWriting(const std::string& path);

struct TSettledFile {
    std::string Path;
    TFileStamp Stamp;
};

class TWatchFolder {
public:
    TWatchFolder(const std::string& folder, const std::string& recordPath, std::chrono::milliseconds settle,
                 bool subfolders = false, std::int64_t leaseSeconds = TWatchRecord::kDefaultLeaseSeconds);

    int Descriptor() const { return watch_.Descriptor(); }
    // Files are waiting to settle: call Poll again within the poll interval.
    bool Waiting() const { return !tracker_.Empty(); }
    // Takes the reported changes, looks at every waiting file again and
    // returns those that are complete and still to be converted, the oldest
    // first. Throws std::runtime_error when the folder has gone.
    std::vector<TSettledFile> Poll(TWatchClock::time_point now);
    // Whether a file changed since it settled (a change reported or a new stamp).
    bool Changed(const TSettledFile& file);
    // Throws what TWatchRecord::Add throws.
    void Converted(const TSettledFile& file, const std::string& output = {});
    // Not converted (not a media file, or it failed): passed over until it changes.
    void PassedOver(const TSettledFile& file) { passedOver_[file.Path] = file.Stamp; }
    // Looked at again from now, as a file that has just changed.
    void Again(const TSettledFile& file, TWatchClock::time_point now);
    TWatchRecord& Record() { return record_; }
    const std::string& Folder() const { return folder_; }

private:
    void look(const std::string& path, TWatchClock::time_point now);
    void lookAtFolder(const std::string& folder, TWatchClock::time_point now);
    void take(const TFolderWatch::TChanges& changes, TWatchClock::time_point now);
    bool due(const TSettledFile& file) const;

    std::string folder_;
    bool subfolders_;
    TFolderWatch watch_;
    TWatchRecord record_;
    TSettleTracker tracker_;
    std::map<std::string, TFileStamp> passedOver_;
    std::set<std::string> writing_;  // written to since last closed
    std::set<std::string> changedSince_;  // reported changed since they were last returned by Poll
    bool lookedAtFolder_ = false;
};

}  // namespace kolmo
