// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/automation/WatchFolder.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "app/settings/UniqueFd.h"

namespace kolmo {

namespace fs = std::filesystem;

namespace {

// Turns inotify events into a list of files whose writers have finished and that still need
// converting. Each Poll drains the events through TFolderWatch::Take, updates the set of paths
// with an open writer and stats the paths named. Those whose stamp is neither recorded nor passed
// over wait in TSettleTracker until the stamp has held for the settle interval. A path returned by
// Poll has left the tracker, so the caller reports its fate through Converted, PassedOver or
// Again. Changed drains the same queue and files what it reads for the next Poll.
constexpr std::uint32_t kFileMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB;
// The SELF events tell Take that a watched folder itself went away. IN_ONLYDIR makes adding a
// watch fail for a path that is not a directory.
constexpr std::uint32_t kFolderMask = kFileMask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

TFolderWatch::TFolderWatch(const std::string& folder, bool subfolders) : subfolders_(subfolders) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify");
    root_ = inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (root_ < 0) {
        // close() may overwrite errno, so it is saved first. The destructor does not run when a
        // constructor throws, hence the close here.
        const int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "Cannot watch " + folder);
    }
    folders_[root_] = folder;
    if (!subfolders_) return;
    std::error_code ec;
    // Links to folders are skipped, so a link to a parent cannot make the recursion endless. The
    // lists add returns are not needed here: the first take looks at every watched folder.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && IsWatchedName(entry.path().filename().string()))
            add(entry.path().string());
}

TFolderWatch::~TFolderWatch() { ::close(fd_); }

// Returns the folder itself first, then those below it; empty when the watch cannot be placed.
// inotify gives an already watched folder its old descriptor again, so the map entry is
// overwritten, not doubled.
std::vector<std::string> TFolderWatch::add(const std::string& folder) {
    std::vector<std::string> added;
    const int wd = inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (wd < 0) return added;  // gone again meanwhile
    folders_[wd] = folder;
    added.push_back(folder);
    // Watched before looking inside: a folder made in it meanwhile is reported or found.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && IsWatchedName(entry.path().filename().string())) {
            const std::vector<std::string> below = add(entry.path().string());
            added.insert(added.end(), below.begin(), below.end());
        }
    return added;
}

std::vector<std::string> TFolderWatch::Folders() const {
    std::vector<std::string> folders;
    for (const auto& entry : folders_) folders.push_back(entry.second);
    return folders;
}

TFolderWatch::TChanges TFolderWatch::Take() {
    TChanges changes;
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buf[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more for now
        for (const char* p = buf; p < buf + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // The name after the header varies in length. Stepping on before the tests lets every
            // continue below reach the next event.
            p += sizeof(inotify_event) + event->len;
            // The overflow event carries descriptor -1, so the lookup below finds no folder and
            // leaves it there.
            if (event->mask & IN_Q_OVERFLOW) changes.Overflow = true;
            const auto folder = folders_.find(event->wd);
            if (folder == folders_.end()) continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                if (event->wd == root_) changes.FolderGone = true;
                else if (event->mask & IN_IGNORED) folders_.erase(folder);
                continue;
            }
            // An event without a name concerns the folder itself, such as a change of its
            // attributes.
            if (event->len == 0 || event->name[0] == '\0') continue;
            const std::string path = (fs::path(folder->second) / event->name).string();
            if (event->mask & IN_ISDIR) {
                if (subfolders_ && (event->mask & (IN_CREATE | IN_MOVED_TO)) && IsWatchedName(event->name)) {
                    const std::vector<std::string> added = add(path);
                    changes.FoldersAdded.insert(changes.FoldersAdded.end(), added.begin(), added.end());
                }
                continue;
            }
            // A change of attributes alone sets neither flag: the path is looked at again, but its
            // writer state stays as it was.
            changes.Files.push_back({path, (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0,
                                     (event->mask & (IN_CREATE | IN_MODIFY)) != 0});
        }
    }
    return changes;
}

void TSettleTracker::Observe(const std::string& path, const TFileStamp& stamp, TWatchClock::time_point now) {
    // An unchanged stamp keeps its first Since. With a settle time of 2 s, a stamp seen at 0 s and
    // again at 1 s but changed at 1.5 s settles at 3.5 s.
    auto [it, added] = files_.try_emplace(path, TSeen{stamp, now});
    if (!added && it->second.Stamp != stamp) it->second = {stamp, now};
}

std::vector<std::pair<std::string, TFileStamp>> TSettleTracker::TakeSettled(TWatchClock::time_point now) {
    std::vector<std::pair<std::string, TFileStamp>> settled;
    for (auto it = files_.begin(); it != files_.end();) {
        if (now - it->second.Since >= settle_) {
            settled.emplace_back(it->first, it->second.Stamp);
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
    return settled;
}

std::vector<std::string> TSettleTracker::Pending() const {
    std::vector<std::string> paths;
    for (const auto& entry : files_) paths.push_back(entry.first);
    return paths;
}

bool IsWatchedName(const std::string& name) { return !name.empty() && name[0] != '.' && name.back() != '~'; }

// A read lease is refused (EAGAIN) while any process has the file open for
// writing; it is let go at once, so no writer ever waits for it.
std::optional<bool> OpenForWriting(const std::string& path) {
    // The lease asked for below needs a descriptor opened for reading only. O_NONBLOCK keeps open
    // from waiting, for instance on a pipe without a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN) return true;
    return std::nullopt;  // not this user's file, a network folder, leases off
}

TWatchFolder::TWatchFolder(const std::string& folder, const std::string& recordPath, std::chrono::milliseconds settle,
                           bool subfolders, std::int64_t leaseSeconds)
    : folder_(folder),
      subfolders_(subfolders),
      watch_(folder, subfolders),
      record_(recordPath, leaseSeconds),
      tracker_(settle) {}

// An empty file is not looked at before something is written into it.
void TWatchFolder::look(const std::string& path, TWatchClock::time_point now) {
    // No stamp means the path is gone or not a regular file. Such a path also leaves the tracker,
    // so it no longer keeps Waiting true.
    const auto stamp = StampOf(path);
    if (stamp && stamp->Size > 0 && IsWatchedName(fs::path(path).filename().string()) && due({path, *stamp}))
        tracker_.Observe(path, *stamp, now);
    else
        tracker_.Forget(path);
}

// Does not descend: folders below have their own entry in watch_.Folders() and are looked at one
// by one.
void TWatchFolder::lookAtFolder(const std::string& folder, TWatchClock::time_point now) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (!entry.is_directory(ec)) look(entry.path().string(), now);
    if (ec && folder == folder_) throw std::runtime_error("Cannot read the folder " + folder_ + ": " + ec.message());
}

// Both tests compare the stamp as well as the path, so a file that changes comes due again.
bool TWatchFolder::due(const TSettledFile& file) const {
    if (record_.Contains(file.Path, file.Stamp)) return false;
    const auto it = passedOver_.find(file.Path);
    return it == passedOver_.end() || it->second != file.Stamp;
}

void TWatchFolder::take(const TFolderWatch::TChanges& changes, TWatchClock::time_point now) {
    if (changes.FolderGone) throw std::runtime_error("The watched folder " + folder_ + " is gone.");
    // Files present before the watch raise no event, and an overflow loses some, so both cases
    // need a full look.
    if (!lookedAtFolder_ || changes.Overflow)
        for (const std::string& folder : watch_.Folders()) lookAtFolder(folder, now);
    lookedAtFolder_ = true;
    // Files written before their folder was watched are found by looking.
    for (const std::string& folder : changes.FoldersAdded) lookAtFolder(folder, now);
    for (const TFolderWatch::TChange& change : changes.Files) {
        if (change.Closed) writing_.erase(change.Path);
        else if (change.Written) writing_.insert(change.Path);
        look(change.Path, now);
    }
}

std::vector<TSettledFile> TWatchFolder::Poll(TWatchClock::time_point now) {
    take(watch_.Take(), now);
    // A fresh stat catches changes no event told of. Pending returns a copy because look may erase
    // from the tracker.
    for (const std::string& path : tracker_.Pending()) look(path, now);
    std::vector<TSettledFile> ready;
    for (auto& [path, stamp] : tracker_.TakeSettled(now)) {
        // Still open from its last write: it waits for its writer to close it.
        if (writing_.count(path) > 0 || OpenForWriting(path).value_or(false)) {
            // Observed anew from now, so the next check comes a full settle interval later.
            tracker_.Observe(path, stamp, now);
            continue;
        }
        ready.push_back({path, stamp});
    }
    // TakeSettled gives name order, which the stable sort keeps for files of equal time.
    std::stable_sort(ready.begin(), ready.end(), [](const TSettledFile& a, const TSettledFile& b) {
        return a.Stamp.ModifiedNs < b.Stamp.ModifiedNs;
    });
    return ready;
}

// Takes waiting events first, so a write during the conversion counts. A file that has vanished
// counts as changed too.
bool TWatchFolder::Changed(const TSettledFile& file) {
    take(watch_.Take(), TWatchClock::now());
    const auto now = StampOf(file.Path);
    return !now || *now != file.Stamp || writing_.count(file.Path) > 0;
}

void TWatchFolder::Converted(const TSettledFile& file, const std::string& output) {
    // An event during the conversion may have put the path back in the tracker.
    tracker_.Forget(file.Path);
    record_.Add(file.Path, file.Stamp, output);
}

void TWatchFolder::Again(const TSettledFile& file, TWatchClock::time_point now) {
    passedOver_.erase(file.Path);
    // Without this, an unchanged stamp would keep its earlier Since and the wait would not start
    // afresh.
    tracker_.Forget(file.Path);
    look(file.Path, now);
}

}  // namespace kolmo
