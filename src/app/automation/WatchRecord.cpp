// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/automation/WatchRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/settings/AppText.h"
#include "app/settings/FileLock.h"
#include "app/settings/UniqueFd.h"

namespace kolmo {

namespace {

// Keeps an append-only text log of which sources were converted or are being worked on, shared
// between processes and hosts. load replays the lines in order through apply, which leaves for
// each source its last Done stamp and any open claim. Claim, Renew, Release and Add take the
// FileLock, append one synced line and apply it to memory. Of these only Claim reloads first, so
// Contains and Size answer from the last load plus this object's own lines.
const char* const kHeader = "# kolmo watch record: event, size, mtime (ns), hash, source, host, pid, start, time, output";
// Without a mark at the end, a line cut inside the output path would read as a whole line with a
// shorter path.
const char* const kEndMark = ";";
// The ten fields named in the header, plus the end mark.
constexpr std::size_t kFields = 11;
constexpr std::int64_t kMiB = 1 << 20;

// These words are the file format. They must match kindOf, or ParseEntry drops the lines written
// with them.
const char* kindName(TRecordEntry::Kind kind) {
    switch (kind) {
        case TRecordEntry::Claim: return "claim";
        case TRecordEntry::Release: return "release";
        case TRecordEntry::Done: break;
    }
    return "done";
}

std::optional<TRecordEntry::Kind> kindOf(const std::string& name) {
    if (name == "done") return TRecordEntry::Done;
    if (name == "claim") return TRecordEntry::Claim;
    if (name == "release") return TRecordEntry::Release;
    return std::nullopt;
}

// FNV-1a over a block of bytes, continuing from hash.
std::uint64_t mix(std::uint64_t hash, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would be sign-extended
        // and change the hash.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Hashes the first and the last MiB, so a change in between goes unseen. A 3 MiB file is read at 0
// and at 2 MiB; at 1.5 MiB the blocks overlap, and a 10-byte file is read whole twice.
std::optional<std::uint64_t> hashEnds(const std::string& path, std::int64_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> block(static_cast<std::size_t>(std::min(size, kMiB)));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::int64_t at : {std::int64_t{0}, std::max<std::int64_t>(0, size - kMiB)}) {
        in.seekg(at);
        // Fails when the file has shrunk below size since it was measured.
        if (!in.read(block.data(), static_cast<std::streamsize>(block.size()))) return std::nullopt;
        hash = mix(hash, block.data(), block.size());
    }
    // A computed hash is never 0.
    return hash == 0 ? 1 : hash;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The start of a process in clock ticks after boot; 0 when it cannot be read.
std::int64_t processStart(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold a ')' as well, so the last one in the text is taken.
    const auto close = text.rfind(')');  // the command's name may hold spaces
    if (close == std::string::npos) return 0;
    // Skips the ')' and the space after it, so the first word read is field 3 and the loop's i
    // matches the kernel's numbering, where field 22 is the start time.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return std::stoll(field);
    return 0;
}

// Empty fields are kept: two tabs in a row give an empty string between them. ParseEntry counts on
// this, since an empty output must still fill its place.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    return fields;
}

template <typename T>
bool number(const std::string& text, T& value, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll and strtoull set errno on overflow but do not clear it on success.
    errno = 0;
    // Hashes need the unsigned parse, as they may exceed the signed range. Both branches share an
    // unsigned type, and the cast back to a signed 64-bit T restores a negative number such as -5.
    const auto v = base == 16 ? std::strtoull(text.c_str(), &end, 16) : std::strtoll(text.c_str(), &end, 10);
    // Text after the number, as in "12x", is refused as well.
    if (errno != 0 || *end != '\0') return false;
    value = static_cast<T>(v);
    return true;
}

// The older record's line: "SIZE MTIME_NS PATH".
std::optional<TRecordEntry> parseOlderLine(const std::string& line) {
    std::istringstream in(line);
    TRecordEntry entry;
    // Exactly one space is taken after the time; the rest of the line, spaces included, is the
    // path.
    if (!(in >> entry.Stamp.Size >> entry.Stamp.ModifiedNs) || entry.Stamp.Size < 0 || in.get() != ' ')
        return std::nullopt;
    std::string rest;
    std::getline(in, rest);
    auto path = UnescapeLineBreaks(rest);
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    entry.Source = *path;
    return entry;
}

}  // namespace

std::optional<TFileStamp> StampOf(const std::string& path) {
    // stat follows links, so a link is stamped by its target. Folders, pipes and devices give
    // nothing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Whole nanoseconds: 12 s and 5 ns become 12000000005. The hash is not computed here;
    // ContentOf does that.
    return TFileStamp{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<TFileStamp> ContentOf(const std::string& path) {
    auto stamp = StampOf(path);
    if (!stamp) return std::nullopt;
    const auto hash = hashEnds(path, stamp->Size);
    if (!hash) return std::nullopt;
    stamp->Hash = *hash;
    return stamp;
}

TClaimant TClaimant::Me() {
    // Zero-filled, with the last byte kept from gethostname, so the name is terminated even when
    // cut.
    std::array<char, 256> host{};
    ::gethostname(host.data(), host.size() - 1);
    // The time is taken anew at each call, which is how Renew moves a claim's Since forward.
    return {host.data(), ::getpid(), processStart(::getpid()), now()};
}

std::string TWatchRecord::PathIn(const std::string& outputFolder) {
    // The leading dot makes IsWatchedName pass over the record when the output folder is itself
    // watched.
    return (std::filesystem::path(outputFolder) / ".kolmo-watch-record").string();
}

TWatchRecord::TWatchRecord(std::string path, std::int64_t leaseSeconds)
    : path_(std::move(path)), leaseSeconds_(leaseSeconds) {
    load();
}

void TWatchRecord::load() {
    sources_.clear();
    // A record that cannot be opened yields no lines, so a first run starts empty.
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
        if (auto entry = ParseEntry(line)) apply(*entry);
}

// Later lines win. Done ends a claim whoever holds it, while Release ends only its own process's
// claim, so a late release cannot drop the claim of a process that has taken over.
void TWatchRecord::apply(const TRecordEntry& entry) {
    TSourceState& state = sources_[entry.Source];
    switch (entry.What) {
        case TRecordEntry::Done:
            state.Done = entry.Stamp;
            state.Claim.reset();
            break;
        case TRecordEntry::Claim: state.Claim = entry; break;
        case TRecordEntry::Release:
            if (state.Claim && state.Claim->By.SameProcess(entry.By)) state.Claim.reset();
            break;
    }
}

bool TWatchRecord::Contains(const std::string& source, const TFileStamp& stamp) const {
    const auto it = sources_.find(source);
    return it != sources_.end() && it->second.Done && *it->second.Done == stamp;
}

std::size_t TWatchRecord::Size() const {
    std::size_t n = 0;
    // Sources that were only claimed or asked about have an entry too, but no Done stamp.
    for (const auto& entry : sources_) n += entry.second.Done ? 1 : 0;
    return n;
}

// The caller holds the lock, since testing the file's end and writing to it are separate steps.
// Memory changes only after the sync, so a throw leaves it as it was.
void TWatchRecord::append(const TRecordEntry& entry) {
    UniqueFd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
    std::string text = Line(entry) + "\n";
    struct stat st {};
    char last = '\n';
    // An empty file gets the header first. When the last byte is not a line break, a break is put
    // before the new entry, so only the cut line is lost and not this one too.
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) text = std::string(kHeader) + "\n" + text;
    else if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') text = "\n" + text;  // a cut line
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text; the loop goes on from there.
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) throw std::runtime_error("Unable to write to " + path_ + ": " + std::strerror(errno));
    apply(entry);
}

bool TWatchRecord::alive(const TClaimant& claimant) const {
    const TClaimant me = TClaimant::Me();
    // A process on another host cannot be probed, so its claim holds for the lease. With 600 s and
    // a claim at 1000, it is alive at 1500 and no longer at 1600 unless renewed.
    if (claimant.Host != me.Host) return now() - claimant.Since < leaseSeconds_;
    if (claimant.SameProcess(me)) return true;
    // Signal 0 sends nothing and only tests that the process exists; EPERM means it exists but
    // belongs to another user.
    if (::kill(static_cast<pid_t>(claimant.Pid), 0) != 0 && errno != EPERM) return false;
    const std::int64_t start = processStart(claimant.Pid);
    // A process number can be used again, and a different start time gives that away. When either
    // start is unknown, the claimant counts as alive.
    return start == 0 || claimant.ProcessStart == 0 || start == claimant.ProcessStart;
}

TWatchRecord::TClaim TWatchRecord::Claim(const std::string& source, const TFileStamp& stamp,
                                         const std::function<std::string()>& outputName) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    // Held until the return, so no other process can claim between the reload and the append.
    const FileLock lock(path_);
    load();  // what the others did since
    TClaim answer;
    const TSourceState& state = sources_[source];
    if (state.Done && *state.Done == stamp) return {TClaimResult::Done, {}, {}};
    // A claim this process already holds is Busy too, as alive is true for itself.
    if (state.Claim && alive(state.Claim->By)) return {TClaimResult::Busy, {}, {}};
    if (state.Claim && !state.Claim->Output.empty()) {
        // The output of a process that is gone is half written: made at its claim or after.
        const auto left = StampOf(state.Claim->Output);
        // Compares whole seconds with one second of slack. For a claim at 1000, an output modified
        // at 999.4 counts as its leftover, while one from 998.9 is older and stays.
        if (left && left->ModifiedNs / 1000000000 + 1 >= state.Claim->By.Since &&
            ::unlink(state.Claim->Output.c_str()) == 0)
            answer.RemovedOutput = state.Claim->Output;
    }
    // Asked for after the leftover is removed and under the lock. The name goes into the claim
    // line, where a later claimant finds it if this process dies.
    answer.Output = outputName ? outputName() : std::string();
    append({TRecordEntry::Claim, source, stamp, TClaimant::Me(), answer.Output});
    answer.Result = TClaimResult::Taken;
    return answer;
}

// The new line replaces the whole claim without comparing owners, so only its holder may call
// this. The output must be passed again, or the claim no longer names a file to clean up.
void TWatchRecord::Renew(const std::string& source, const TFileStamp& stamp, const std::string& output) {
    const FileLock lock(path_);
    append({TRecordEntry::Claim, source, stamp, TClaimant::Me(), output});
}

// Leaves any Done stamp alone; the source can be claimed again at once.
void TWatchRecord::Release(const std::string& source, const TFileStamp& stamp) {
    const FileLock lock(path_);
    append({TRecordEntry::Release, source, stamp, TClaimant::Me(), {}});
}

void TWatchRecord::Add(const std::string& source, const TFileStamp& stamp, const std::string& output) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    const FileLock lock(path_);
    // Done also ends the claim, so no Release is needed after it.
    append({TRecordEntry::Done, source, stamp, TClaimant::Me(), output});
}

std::string TWatchRecord::Line(const TRecordEntry& e) {
    // Sixteen hex digits and the terminating zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(e.Stamp.Hash));
    const std::string fields[kFields] = {kindName(e.What),           std::to_string(e.Stamp.Size),
                                         std::to_string(e.Stamp.ModifiedNs), hash,
                                         EscapeLineBreaks(e.Source), EscapeLineBreaks(e.By.Host),
                                         std::to_string(e.By.Pid),   std::to_string(e.By.ProcessStart),
                                         std::to_string(e.By.Since), EscapeLineBreaks(e.Output),
                                         kEndMark};
    std::string line;
    // The kind comes first and is never empty, so an empty line means the first field; later empty
    // fields still get their tab.
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
    return line;
}

std::optional<TRecordEntry> TWatchRecord::ParseEntry(const std::string& line) {
    if (line.empty() || line[0] == '#') return std::nullopt;
    // Current lines start with a kind's word, so a leading digit marks the older form.
    if (line[0] >= '0' && line[0] <= '9') return parseOlderLine(line);
    const std::vector<std::string> f = splitTabs(line);
    if (f.size() != kFields || f.back() != kEndMark) return std::nullopt;  // cut short by a crash
    TRecordEntry e;
    const auto kind = kindOf(f[0]);
    const auto source = UnescapeLineBreaks(f[4]), host = UnescapeLineBreaks(f[5]), output = UnescapeLineBreaks(f[9]);
    if (!kind || !source || source->empty() || (*source)[0] != '/' || !host || !output) return std::nullopt;
    if (!number(f[1], e.Stamp.Size) || e.Stamp.Size < 0 || !number(f[2], e.Stamp.ModifiedNs) ||
        !number(f[3], e.Stamp.Hash, 16) || !number(f[6], e.By.Pid) || !number(f[7], e.By.ProcessStart) ||
        !number(f[8], e.By.Since))
        return std::nullopt;
    e.What = *kind;
    e.Source = *source;
    e.By.Host = *host;
    e.Output = *output;
    return e;
}

std::string TWatchRecord::Line(const std::string& source, const TFileStamp& stamp) {
    return Line(TRecordEntry{TRecordEntry::Done, source, stamp, {}, {}});
}

// Claims and releases give nothing here, as they do not say that a file was converted.
std::optional<std::pair<std::string, TFileStamp>> TWatchRecord::ParseLine(const std::string& line) {
    const auto entry = ParseEntry(line);
    if (!entry || entry->What != TRecordEntry::Done) return std::nullopt;
    return std::pair{entry->Source, entry->Stamp};
}

}  // namespace kolmo
