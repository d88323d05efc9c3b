// What a watch folder has converted: each source's path with the size and
// modification time it had then. A source is converted again only when it
// has changed since, so a restart neither repeats a file nor skips one.
//
// The record is a text file in the output folder (".kolmo-watch-record"),
// one line per source ("SIZE MTIME_NS PATH", the path's backslashes and line
// breaks escaped), replaced in one step under a lock on every addition, so two
// watchers writing into one folder keep each other's lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kolmo {

struct TFileStamp {
    std::int64_t Size = -1;
    std::int64_t ModifiedNs = 0;  // modification time, nanoseconds since the epoch
    bool operator==(const TFileStamp&) const = default;
};

// A regular file's stamp (links followed); nothing for anything else.
std::optional<TFileStamp> StampOf(const std::string& path);

class TWatchRecord {
public:
    // The record of an output folder.
    static std::string PathIn(const std::string& outputFolder);

    explicit TWatchRecord(std::string path);  // reads the record when there is one
    // The source was converted as it is now.
    bool Contains(const std::string& source, const TFileStamp& stamp) const;
    // Adds (or updates) the source's line. Throws std::runtime_error when the
    // record cannot be written.
    void Add(const std::string& source, const TFileStamp& stamp);
    std::size_t Size() const { return entries_.size(); }

    // One line of the record, and back (nothing for a line that is not one).
    static std::string Line(const std::string& source, const TFileStamp& stamp);
    static std::optional<std::pair<std::string, TFileStamp>> ParseLine(const std::string& line);

private:
    void load();

    std::string path_;
    std::map<std::string, TFileStamp> entries_;
};

}  // namespace kolmo
