// SPDX-License-Identifier: GPL-2.0-or-later
// What watchers and workers did with their sources, shared by every one of
// them that converts into the same place (two watchers on one folder, the
// workers of a plan on several machines over a network folder).
//
// The record is a log, only ever appended to, one line per event: a source
// claimed before it converts (host, process, process start, time, the
// output it will write), converted ("done"), or let go again ("release").
// Each line is written in one piece under the record's lock file and
// flushed to the disk before the lock goes; a line that a crash cut short
// lacks its end mark and is passed over, and the next writer starts on a
// line of its own. A source counts by its content: size, modification time
// and a hash of its first and last MiB, so it converts once per content.
//
// Lines of the older record ("SIZE MTIME_NS PATH") still read as converted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kolmo {

struct TFileStamp {
    std::int64_t Size = -1;
    std::int64_t ModifiedNs = 0;  // modification time, nanoseconds since the epoch
    std::uint64_t Hash = 0;       // of the first and last MiB; 0: not taken (matches any)
    bool operator==(const TFileStamp& o) const {
        return Size == o.Size && ModifiedNs == o.ModifiedNs && (Hash == 0 || o.Hash == 0 || Hash == o.Hash);
    }
};

// A regular file's size and modification time (links followed); nothing for anything else.
std::optional<TFileStamp> StampOf(const std::string& path);
// The same with the hash of its content's ends.
std::optional<TFileStamp> ContentOf(const std::string& path);

// Who claimed a source.
struct TClaimant {
    std::string Host;
    std::int64_t Pid = 0;
    std::int64_t ProcessStart = 0;  // the process's start (clock ticks after boot): a reused pid is another
    std::int64_t Since = 0;         // seconds since the epoch: claimed or last renewed
    static TClaimant Me();
    bool SameProcess(const TClaimant& other) const {
        return Host == other.Host && Pid == other.Pid && ProcessStart == other.ProcessStart;
    }
};

struct TRecordEntry {
    enum Kind { Done, Claim, Release } What = Done;
    std::string Source;
    TFileStamp Stamp;
    TClaimant By;        // who wrote the line (claims and releases)
    std::string Output;  // the output the conversion writes or wrote
};

class TWatchRecord {
public:
    static constexpr std::int64_t kDefaultLeaseSeconds = 6 * 3600;

    // The record of an output folder.
    static std::string PathIn(const std::string& outputFolder);

    // Reads the record when there is one. A claim of another host is
    // taken over once it is older than leaseSeconds.
    explicit TWatchRecord(std::string path, std::int64_t leaseSeconds = kDefaultLeaseSeconds);

    // The source was converted as it is now.
    bool Contains(const std::string& source, const TFileStamp& stamp) const;
    // The source converted into output. Throws std::runtime_error when the
    // record cannot be written (so do Claim, Renew and Release).
    void Add(const std::string& source, const TFileStamp& stamp, const std::string& output = {});

    enum class TClaimResult { Taken, Done, Busy };
    struct TClaim {
        TClaimResult Result = TClaimResult::Busy;
        // A claim taken over from a process that is gone: the output it had
        // begun, removed (empty when there was none).
        std::string RemovedOutput;
        std::string Output;  // the name this claim's conversion is going to write
    };
    // Claims the source for this process unless it was converted as it is
    // now or another living process holds it. outputName gives the name its
    // conversion is going to write (asked once a gone process's is removed).
    TClaim Claim(const std::string& source, const TFileStamp& stamp, const std::function<std::string()>& outputName);
    // Tells the other hosts that this process still works on its claim.
    void Renew(const std::string& source, const TFileStamp& stamp, const std::string& output);
    // Lets the claim go (stopped, failed, changed meanwhile).
    void Release(const std::string& source, const TFileStamp& stamp);

    std::size_t Size() const;  // sources converted
    const std::string& Path() const { return path_; }

    static std::string Line(const TRecordEntry& entry);
    static std::optional<TRecordEntry> ParseEntry(const std::string& line);
    // A "done" line, and back (nothing for a line that is not one).
    static std::string Line(const std::string& source, const TFileStamp& stamp);
    static std::optional<std::pair<std::string, TFileStamp>> ParseLine(const std::string& line);

private:
    struct TSourceState {
        std::optional<TFileStamp> Done;
        std::optional<TRecordEntry> Claim;
    };
    void load();
    void apply(const TRecordEntry& entry);
    void append(const TRecordEntry& entry);  // under the lock
    bool alive(const TClaimant& claimant) const;

    std::string path_;
    std::int64_t leaseSeconds_;
    std::map<std::string, TSourceState> sources_;
};

}  // namespace kolmo
