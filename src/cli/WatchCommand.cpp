// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/WatchCommand.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "app/batch/OutputName.h"
#include "app/automation/WatchFolder.h"
#include "cli/ClaimedFiles.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLoader.h"

namespace kolmo {

namespace {

namespace fs = std::filesystem;

// Rounds to the nearest millisecond: 1.2346 seconds give 1235.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// Compares whole path components, not characters: from /a/b, the path /a/b/out gives "out"
// (inside), while /a/bc gives "../bc" (outside). The folder itself gives "." and counts as inside.
// It does not look at the disk, so the caller resolves symbolic links first.
bool inside(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// The folders of the watch, checked: outputs written into the watched folder
// would be converted again, without end.
std::pair<std::string, std::string> watchFolders(const TGlobalObject& global, const TConvertRequest& request) {
    const std::string folder = AbsoluteNormalPath(*request.WatchFolder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw TUsageError("--watch: '" + folder + "' is not a folder");
    const std::string out = AbsoluteNormalPath(request.OutDir ? *request.OutDir : OutputDir(IniFile(global.SettingsIniPath())));
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec))
        throw TUsageError("--out: cannot create the output folder '" + out + "': " + ec.message());
    // Compares the folders on disk rather than their names, so a symbolic link to the watched
    // folder is caught too. This needs both to exist, which is why the output folder is created
    // first.
    if (fs::equivalent(folder, out, ec))
        throw TUsageError("--watch: the output folder must be another folder than the watched one");
    if (request.Recursive && inside(fs::weakly_canonical(folder), fs::weakly_canonical(out)))
        throw TUsageError("--watch --recursive: the output folder must not be inside the watched one");
    return {folder, out};
}

// The libraries are loaded before the probe opens the file. A file that opens but has neither a
// video nor an audio stream does not count as media.
bool isMedia(const std::string& file) {
    TAVProbe probe;
    return FFLoader().LoadLibraries(ConverterLibraries) && probe.LoadFile(file) &&
           (probe.VideoStreamCount() > 0 || probe.AudioStreamCount() > 0);
}

// One watch from start to end. Run polls the folder and hands the settled files to convert, which
// claims them and groups them by output folder; convertInto converts one group, and settle decides
// for each file whether its outcome is final (keep) or the file waits again.
class TWatchRun {
public:
    TWatchRun(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
              TProgressReport& report, TStopSignals& stopSignals)
        : global_(global), request_(request), profile_(profile), report_(report), stopSignals_(stopSignals) {}

    int Run();

private:
    // A file together with the claim held on it; the claim has to be settled on each way out, or
    // the record goes on showing the file as taken.
    struct TTaken {
        TSettledFile File;
        TClaimedFile Claim;
    };
    // False once stopped.
    bool convert(TWatchFolder& watch, const std::vector<TSettledFile>& settled);
    // Converts files of one output folder; false once stopped.
    bool convertInto(TWatchFolder& watch, const std::string& outFolder, const std::vector<TTaken>& files);
    void settle(TWatchFolder& watch, const TTaken& file, TTaskOutcome outcome, bool interrupted);
    void keep(const TTaskOutcome& outcome);
    // Mirrors the source's place below the watched folder: with /in and /out, /in/a/b.avi goes to
    // /out/a. For a file directly in /in the relative path is ".", which normalising removes.
    // Needs folder_ and out_, which Run sets first.
    std::string outFolderOf(const std::string& source) const {
        const fs::path relative = fs::path(source).parent_path().lexically_relative(folder_);
        return (fs::path(out_) / relative).lexically_normal().string();
    }

    const TGlobalObject& global_;
    const TConvertRequest& request_;
    const TRunProfile& profile_;
    TProgressReport& report_;
    TStopSignals& stopSignals_;
    std::string folder_, out_, suffix_;
    std::vector<TTaskOutcome> outcomes_;     // each file's final outcome, in the order they came
    std::map<std::string, std::size_t> of_;  // source -> its outcome
    std::set<std::string> toldOthers_;       // files said to be another process's
};

void TWatchRun::keep(const TTaskOutcome& outcome) {
    report_.TaskEnded(outcome);
    // The index offered is the one a new outcome would get: with two outcomes kept, a new source
    // gets 2 and is appended. For a known source try_emplace leaves the old index alone, and that
    // slot is overwritten.
    const auto [it, added] = of_.try_emplace(outcome.Source, outcomes_.size());
    if (added) outcomes_.push_back(outcome);
    else outcomes_[it->second] = outcome;  // a file that changed since counts by its last conversion
}

// A file's outcome, once its conversion has ended. A source that changed
// meanwhile (or a file stopped because a neighbour changed) was an interim
// attempt: its output goes, its claim is given back, and it waits anew.
void TWatchRun::settle(TWatchFolder& watch, const TTaken& file, TTaskOutcome outcome, bool interrupted) {
    // Asked once the conversion is over, so a change after the last StopWhen check still counts
    // and the output of the old content is not kept.
    const bool changed = watch.Changed(file.File);
    if (changed || (outcome.Result == TTaskOutcome::Stopped && !interrupted)) {
        if (outcome.Result == TTaskOutcome::Converted) outcome.Result = TTaskOutcome::Stopped;  // not to be kept
        SettleClaim(watch.Record(), file.Claim, outcome);
        watch.Again(file.File, TWatchClock::now());
        return;
    }
    SettleClaim(watch.Record(), file.Claim, outcome);
    if (outcome.Result == TTaskOutcome::Failed) watch.PassedOver(file.File);
    keep(outcome);
}

// paths, claims and files run in parallel: the same index means the same file in all of them, and
// the outcomes are matched to the files by that index as well.
bool TWatchRun::convertInto(TWatchFolder& watch, const std::string& outFolder, const std::vector<TTaken>& files) {
    std::vector<std::string> paths;
    std::vector<TClaimedFile> claims;
    for (const TTaken& file : files) {
        paths.push_back(file.File.Path);
        claims.push_back(file.Claim);
    }
    TClaimRenewal renewal(watch.Record(), std::llround(request_.LeaseSeconds));
    TRunHooks hooks;
    hooks.ReportEnds = false;  // an interim attempt is not reported
    // The lambda holds references to renewal, claims and files, so these must outlive the
    // ConvertFiles call.
    hooks.StopWhen = [&] {
        // Claims are renewed here, while the batch runs, so that a long conversion does not
        // outlast its lease. The renewal comes before the loop, which can return early.
        renewal.Tick(claims);
        for (const TTaken& file : files)
            if (watch.Changed(file.File)) {
                report_.Line("Changed while it converts: " + file.File.Path + " (taken again once it settles).");
                return true;
            }
        return false;
    };
    const TRunResult result = ConvertFiles(global_, request_, profile_, paths, outFolder, report_, stopSignals_, hooks);
    // A Done left raised by this batch would make the next WaitFor return at once, and the loop in
    // Run would then poll without a pause.
    stopSignals_.Rearm();
    for (std::size_t i = 0; i < files.size() && i < result.Outcomes.size(); ++i)
        settle(watch, files[i], result.Outcomes[i], result.Interrupted);
    return !result.Interrupted;
}

// Sifts the settled files first (media, claimed, unchanged) and converts afterwards, one output
// folder at a time, because ConvertFiles takes a single output folder for all its paths.
bool TWatchRun::convert(TWatchFolder& watch, const std::vector<TSettledFile>& settled) {
    std::map<std::string, std::vector<TTaken>> byFolder;
    std::vector<std::string> order;  // output folders, oldest file first
    for (const TSettledFile& file : settled) {
        if (!isMedia(file.Path)) {
            report_.Line("Passed over " + file.Path + ": not a video or audio file.");
            watch.PassedOver(file);
            continue;
        }
        const std::string outFolder = outFolderOf(file.Path);
        // Passed over because of another process: said once per file.
        const bool told = !toldOthers_.insert(file.Path).second;
        // From the second try on, insert finds the path already there and the claim is attempted
        // with a null report, without a message.
        const auto claim = ClaimFile(watch.Record(), file.Path, outFolder, suffix_, told ? nullptr : &report_);
        if (!claim) {
            watch.Again(file, TWatchClock::now());  // looked at again later: a claim of a process that goes
            continue;
        }
        // The file may have been written to between the poll and the claim. A negative size skips
        // the comparison.
        if (claim->Content.Size >= 0 && claim->Content != file.Stamp) {  // changed since it settled
            // The claim is already held here, so it is settled, with an outcome left at its
            // defaults, before the file goes back to waiting.
            TTaskOutcome none;
            SettleClaim(watch.Record(), *claim, none);
            watch.Again(file, TWatchClock::now());
            continue;
        }
        // Must come before the next line, whose operator[] creates the entry. The map sorts by
        // name, so order is what remembers which folder came first.
        if (byFolder.count(outFolder) == 0) order.push_back(outFolder);
        // The stamp passed on is the one read with the claim; it is what StopWhen and settle later
        // hand to Changed. It equals the settled stamp unless its size is negative.
        byFolder[outFolder].push_back({{file.Path, claim->Content}, *claim});
    }
    for (const std::string& outFolder : order)
        if (!convertInto(watch, outFolder, byFolder[outFolder])) return false;
    return true;
}

int TWatchRun::Run() {
    // Outside the try block, so a TUsageError for an unusable folder reaches the caller instead of
    // becoming a warning and status 1.
    std::tie(folder_, out_) = watchFolders(global_, request_);
    suffix_ = RunProfileSuffix(global_, profile_);
    const std::string record = request_.ClaimRecord ? AbsoluteNormalPath(*request_.ClaimRecord) : TWatchRecord::PathIn(out_);
    TWatchFolder watch(folder_, record, milliseconds(request_.SettleSeconds), request_.Recursive,
                       std::llround(request_.LeaseSeconds));
    report_.Line("Watching " + folder_ + (request_.Recursive ? " and the folders below" : "") + ", converting into " +
                 out_ + " (Ctrl-C stops).");
    bool failed = false;
    try {
        for (;;) {  // the first look is at once: the files already there
            if (!convert(watch, watch.Poll(TWatchClock::now()))) break;
            // While files wait to settle, the folder is looked at again after PollSeconds. With
            // none waiting there is no time limit, and the watch sleeps until a signal comes or
            // its descriptor has something to read.
            const auto wait = watch.Waiting() ? milliseconds(request_.PollSeconds) : std::chrono::milliseconds(-1);
            // Anything but a signal, whether a timeout or a readable descriptor, leads to the next
            // poll.
            if (stopSignals_.WaitFor(wait, watch.Descriptor()) == TStopSignals::Event::Signal) break;
        }
    } catch (const std::runtime_error& e) {  // the folder went away, the record cannot be written
        // The loop is over, but the outcomes gathered so far still get their summary below.
        report_.Warning(e.what());
        failed = true;
    }
    // Looks at final outcomes: a file that failed, then changed and converted, has had its entry
    // replaced by keep and no longer counts as failed.
    for (const TTaskOutcome& o : outcomes_) failed = failed || o.Result == TTaskOutcome::Failed;
    const int status = failed ? 1 : 0;
    report_.Summary(outcomes_, status);
    return status;
}

}  // namespace

int WatchFolder(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                TProgressReport& report, TStopSignals& stopSignals) {
    return TWatchRun(global, request, profile, report, stopSignals).Run();
}

}  // namespace kolmo
