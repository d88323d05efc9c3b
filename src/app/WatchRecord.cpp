/*
 * Keeps a map from source path to stamp and mirrors it in a text file. Lookups use the map in
 * memory, which is read at construction and again on each addition. An addition locks, reloads,
 * merges its entry and rewrites the whole file, in that order.
 */
#include "app/WatchRecord.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppText.h"
#include "app/AtomicFile.h"
#include "app/FileLock.h"

namespace kolmo {

namespace {

const char* const kHeader = "# kolmo watch record: size, modification time (ns), source";

}  // namespace

std::optional<TFileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return TFileStamp{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string TWatchRecord::PathIn(const std::string& outputFolder) {
    return (std::filesystem::path(outputFolder) / ".kolmo-watch-record").string();
}

TWatchRecord::TWatchRecord(std::string path) : path_(std::move(path)) { load(); }

void TWatchRecord::load() {
    entries_.clear();
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
        if (auto entry = ParseLine(line)) entries_[entry->first] = entry->second;
}

bool TWatchRecord::Contains(const std::string& source, const TFileStamp& stamp) const {
    const auto it = entries_.find(source);
    return it != entries_.end() && it->second == stamp;
}

void TWatchRecord::Add(const std::string& source, const TFileStamp& stamp) {
    std::error_code ec;
    // The folder must be there before the lock and the record can be placed in it.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    // Held until the function returns, across reading and writing; otherwise two watchers could
    // load the same state and the later write would drop the other's line.
    const FileLock lock(path_);
    load();  // what other watchers added since
    // Set after load, which clears the map.
    entries_[source] = stamp;
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [path, s] : entries_) text += Line(path, s) + "\n";
    WriteFileAtomically(path_, text);
}

std::string TWatchRecord::Line(const std::string& source, const TFileStamp& stamp) {
    return std::to_string(stamp.Size) + " " + std::to_string(stamp.ModifiedNs) + " " + EscapeLineBreaks(source);
}

std::optional<std::pair<std::string, TFileStamp>> TWatchRecord::ParseLine(const std::string& line) {
    if (line.empty() || line[0] == '#') return std::nullopt;
    std::istringstream in(line);
    TFileStamp stamp;
    // Just one space is taken after the time; the rest of the line is the path, with its own
    // spaces. "1200 5 /a b.mp4" gives size 1200, time 5 and "/a b.mp4".
    if (!(in >> stamp.Size >> stamp.ModifiedNs) || stamp.Size < 0 || in.get() != ' ') return std::nullopt;
    std::string rest;
    std::getline(in, rest);
    auto path = UnescapeLineBreaks(rest);
    // Only absolute paths are accepted, so a source must be added by its absolute path to survive
    // a reload.
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    return std::pair{*path, stamp};
}

}  // namespace kolmo
