/*
 * Turns kernel events into files that are ready to convert. Each poll drains the inotify queue,
 * takes a fresh stamp of every changed or waiting path, and passes due ones to the settle tracker,
 * which releases them once their stamp has rested long enough. The record and the passed-over map
 * both hold stamps, so a finished file is due again as soon as its stamp differs. Time enters only
 * through the now argument.
 */
#include "app/WatchFolder.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace kolmo {

namespace fs = std::filesystem;

TFolderWatch::TFolderWatch(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify");
    // IN_ATTRIB also reports a changed modification time, and IN_ONLYDIR makes the call fail when
    // the path is not a folder.
    const std::uint32_t mask =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(fd_, folder.c_str(), mask) < 0) {
        // close may overwrite errno, so it is saved first. The descriptor is closed by hand
        // because the destructor does not run when a constructor throws.
        const int err = errno;
        ::close(fd_);
        throw std::system_error(err, std::generic_category(), "Cannot watch " + folder);
    }
}

TFolderWatch::~TFolderWatch() { ::close(fd_); }

TFolderWatch::TChanges TFolderWatch::Take() {
    TChanges changes;
    // The events are read in place, so the buffer needs their alignment. It must also hold at
    // least one event with the longest file name, or read would fail.
    alignas(inotify_event) char buf[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more for now
        for (const char* p = buf; p < buf + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_Q_OVERFLOW) changes.Overflow = true;
            // IN_IGNORED arrives when the kernel has dropped the watch, after which no more events
            // would come.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) changes.FolderGone = true;
            // Events about the folder itself carry no name.
            if (event->len > 0 && event->name[0] != '\0') changes.Names.emplace_back(event->name);
            // len counts the padding after the name too: an event with len 16 moves p by 32 bytes
            // where the header takes 16.
            p += sizeof(inotify_event) + event->len;
        }
    }
    return changes;
}

void TSettleTracker::Observe(const std::string& path, const TFileStamp& stamp, TWatchClock::time_point now) {
    // try_emplace leaves a known file's entry alone, so Since keeps its old moment while the stamp
    // is equal. With a settle time of 2 s, a stamp first seen at 0 s and changed at 1.5 s settles
    // at 3.5 s.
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

TWatchFolder::TWatchFolder(const std::string& folder, const std::string& recordPath, std::chrono::milliseconds settle)
    : folder_(folder), watch_(folder), record_(recordPath), tracker_(settle) {}

// An empty file is not looked at before something is written into it.
void TWatchFolder::look(const std::string& path, TWatchClock::time_point now) {
    // A file that has vanished, is empty or is no longer due is also dropped from the tracker, so
    // that Waiting does not stay true for it.
    const auto stamp = StampOf(path);
    if (stamp && stamp->Size > 0 && IsWatchedName(fs::path(path).filename().string()) && due({path, *stamp}))
        tracker_.Observe(path, *stamp, now);
    else
        tracker_.Forget(path);
}

void TWatchFolder::lookAtFolder(TWatchClock::time_point now) {
    std::error_code ec;
    // ec covers only the opening of the folder; an error while stepping through it is thrown as
    // filesystem_error, itself a std::runtime_error.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) look(entry.path().string(), now);
    if (ec) throw std::runtime_error("Cannot read the folder " + folder_ + ": " + ec.message());
}

bool TWatchFolder::due(const TSettledFile& file) const {
    if (record_.Contains(file.Path, file.Stamp)) return false;
    const auto it = passedOver_.find(file.Path);
    return it == passedOver_.end() || it->second != file.Stamp;
}

std::vector<TSettledFile> TWatchFolder::Poll(TWatchClock::time_point now) {
    const TFolderWatch::TChanges changes = watch_.Take();
    if (changes.FolderGone) throw std::runtime_error("The watched folder " + folder_ + " is gone.");
    // The first poll finds files that were there before the watch. The watch is opened earlier, in
    // the constructor, so a file arriving in between is not missed, and seeing it twice does no
    // harm.
    if (!lookedAtFolder_ || changes.Overflow) lookAtFolder(now);
    lookedAtFolder_ = true;
    std::set<std::string> changed;
    // Joined as the directory iterator joins them, so one file has one key in the tracker.
    for (const std::string& name : changes.Names) changed.insert((fs::path(folder_) / name).string());
    // Waiting files are looked at without an event too, so a stamp returned below was confirmed in
    // this very poll.
    for (const std::string& path : tracker_.Pending()) changed.insert(path);
    for (const std::string& path : changed) look(path, now);
    std::vector<TSettledFile> ready;
    for (auto& [path, stamp] : tracker_.TakeSettled(now)) ready.push_back({path, stamp});
    return ready;
}

}  // namespace kolmo
