// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ClaimedFiles.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "app/batch/OutputName.h"

namespace kolmo {

// Lets several processes share a list of files by claiming each in a common record before
// converting it. Files that are done or busy elsewhere are passed over; the rest are converted in
// one run, during which their claims are renewed, and are settled when it ends. A file whose
// content cannot be read goes on without a claim, and settling and renewing skip it by its
// negative size.
std::optional<TClaimedFile> ClaimFile(TWatchRecord& record, const std::string& source,
                                      const std::string& outputFolder, const std::string& suffix,
                                      TProgressReport* report) {
    const auto content = ContentOf(source);
    if (!content) return TClaimedFile{source, {}, {}};  // unreadable: its conversion says why
    // The output name is handed over as a function, so the record decides when a free one is
    // looked for.
    const TWatchRecord::TClaim claim =
        record.Claim(source, *content, [&] { return FreeOutputName(outputFolder, source, suffix); });
    switch (claim.Result) {
        case TWatchRecord::TClaimResult::Done:
            if (report) report->Line("Passed over " + source + ": converted already (" + record.Path() + ").");
            return std::nullopt;
        case TWatchRecord::TClaimResult::Busy:
            if (report) report->Line("Passed over " + source + ": another process converts it (" + record.Path() + ").");
            return std::nullopt;
        case TWatchRecord::TClaimResult::Taken: break;
    }
    if (!claim.RemovedOutput.empty() && report)
        report->Line("Removed " + claim.RemovedOutput + ", left half written by a process that is gone.");
    return TClaimedFile{source, *content, claim.Output};
}

void SettleClaim(TWatchRecord& record, const TClaimedFile& file, TTaskOutcome& outcome) {
    if (file.Content.Size < 0) return;  // never claimed
    if (outcome.Result == TTaskOutcome::Converted) {
        record.Add(file.Source, file.Content, outcome.Output);
        return;
    }
    const std::string left = outcome.ExistingOutput();
    // The leftover is removed while the claim is still held, so that no other process has taken
    // the file over when its path is unlinked. The outcome says removed only if that worked.
    if (!left.empty() && ::unlink(left.c_str()) == 0) outcome.OutputRemoved = true;
    record.Release(file.Source, file.Content);
}

void TClaimRenewal::Tick(const std::vector<TClaimedFile>& files) {
    const auto now = std::chrono::steady_clock::now();
    // Called far more often than needed, this does nothing until the interval has passed. The
    // steady clock keeps a change of the system time from delaying a renewal.
    if (now - last_ < interval_) return;
    last_ = now;
    for (const TClaimedFile& file : files)
        if (file.Content.Size >= 0) record_.Renew(file.Source, file.Content, file.Output);
}

int ConvertClaimed(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                   TProgressReport& report, TStopSignals& stopSignals) {
    // The request must carry a claim record here; it is read without a check.
    TWatchRecord record(AbsoluteNormalPath(*request.ClaimRecord), std::llround(request.LeaseSeconds));
    const std::string out = AbsoluteNormalPath(
        request.OutDir ? *request.OutDir : OutputDir(IniFile(global.SettingsIniPath())));
    const std::string suffix = RunProfileSuffix(global, profile);
    std::vector<TClaimedFile> claimed;
    std::vector<std::string> sources;
    // Every claim is taken before the first conversion starts, so files waiting their turn need
    // renewing too. Both lists grow together, which keeps an outcome's index valid for its claim.
    for (const std::string& file : request.Files)
        if (auto c = ClaimFile(record, AbsoluteNormalPath(file), out, suffix, &report)) {
            claimed.push_back(*c);
            sources.push_back(c->Source);
        }
    TClaimRenewal renewal(record, std::llround(request.LeaseSeconds));
    TRunHooks hooks;
    hooks.ReportEnds = false;  // told once settled
    // Used only as a regular call during the run: it renews the claims and never asks for a stop.
    hooks.StopWhen = [&] {
        renewal.Tick(claimed);
        return false;
    };
    TRunResult result;
    if (!sources.empty()) result = ConvertFiles(global, request, profile, sources, out, report, stopSignals, hooks);
    for (std::size_t i = 0; i < claimed.size() && i < result.Outcomes.size(); ++i) {
        // Settled before it is reported, because settling may mark the output as removed and the
        // report should show that.
        SettleClaim(record, claimed[i], result.Outcomes[i]);
        report.TaskEnded(result.Outcomes[i]);
    }
    // When every file was passed over nothing ran, and that counts as success.
    const int status = sources.empty() ? 0 : RunExitStatus(result);
    report.Summary(result.Outcomes, status);
    return status;
}

}  // namespace kolmo
