// A folder watched for files to convert. The kernel tells which names change
// (inotify); a file counts once its size and modification time have stayed
// the same for the settle interval, so a file still being copied or
// recorded is left alone until it stops growing. Files converted before (the
// record in the output folder) are passed over until they change.
//
//   TWatchFolder watch(folder, TWatchRecord::PathIn(out), 2s);
//   loop: poll watch.Descriptor() (at most the poll interval while
//         watch.Waiting()); for each file of watch.Poll(now): convert it,
//         then watch.Converted(file) or watch.PassedOver(file).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/WatchRecord.h"

namespace kolmo {

// Owns an inotify descriptor watching one folder for new, changed and moved-in names.
class TFolderWatch {
public:
    explicit TFolderWatch(const std::string& folder);  // throws std::system_error
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    int Descriptor() const { return fd_; }  // readable when there are changes

    struct TChanges {
        std::vector<std::string> Names;  // file names in the folder, in the order reported
        bool Overflow = false;           // changes were lost: look at the whole folder
        bool FolderGone = false;         // the folder was removed or moved away
    };
    // Takes every change reported so far, without waiting.
    TChanges Take();

private:
    int fd_ = -1;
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

struct TSettledFile {
    std::string Path;
    TFileStamp Stamp;
};

class TWatchFolder {
public:
    TWatchFolder(const std::string& folder, const std::string& recordPath, std::chrono::milliseconds settle);

    int Descriptor() const { return watch_.Descriptor(); }
    // Files are waiting to settle: call Poll again within the poll interval.
    bool Waiting() const { return !tracker_.Empty(); }
    // Takes the reported changes, looks at every waiting file again and
    // returns those that have settled and are still to be converted. Throws
    // std::runtime_error when the folder has gone.
    std::vector<TSettledFile> Poll(TWatchClock::time_point now);
    // Throws what TWatchRecord::Add throws.
    void Converted(const TSettledFile& file) { record_.Add(file.Path, file.Stamp); }
    // Not converted (not a media file, or it failed): passed over until it changes.
    void PassedOver(const TSettledFile& file) { passedOver_[file.Path] = file.Stamp; }

private:
    void look(const std::string& path, TWatchClock::time_point now);
    void lookAtFolder(TWatchClock::time_point now);
    bool due(const TSettledFile& file) const;

    std::string folder_;
    TFolderWatch watch_;
    TWatchRecord record_;
    TSettleTracker tracker_;
    std::map<std::string, TFileStamp> passedOver_;
    bool lookedAtFolder_ = false;
};

}  // namespace kolmo
