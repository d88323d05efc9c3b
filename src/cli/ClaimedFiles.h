// SPDX-License-Identifier: GPL-2.0-or-later
// Files converted under claims in a shared record: each is claimed before
// it converts, skipped when another process did it or does it, recorded
// once converted, and given back with its output removed otherwise.
//
//   kolmo-convert --claim RECORD FILE...   (the command each line of a plan runs)
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>
#include <string>

#include "app/automation/WatchRecord.h"
#include "cli/ConvertRun.h"

namespace kolmo {

struct TClaimedFile {
    std::string Source;
    TFileStamp Content;  // what was claimed: a conversion of other content is not this one
    std::string Output;  // the name its conversion is expected to write
};

// Claims source for this process, its output going into outputFolder with
// suffix; says so on the report (when there is one) when it is skipped
// (nothing then). Throws
// std::runtime_error when the record cannot be written.
std::optional<TClaimedFile> ClaimFile(TWatchRecord& record, const std::string& source,
                                      const std::string& outputFolder, const std::string& suffix,
                                      TProgressReport* report);

// After the file's conversion: converted, it is recorded as done; else its
// output (a stopped conversion's part) is removed and its claim let go.
void SettleClaim(TWatchRecord& record, const TClaimedFile& file, TTaskOutcome& outcome);

// Renews the claims of files converting now, often enough that no other
// host takes them over while this process lives (three times a lease).
class TClaimRenewal {
public:
    TClaimRenewal(TWatchRecord& record, std::int64_t leaseSeconds)
        : record_(record), interval_(std::chrono::seconds(std::max<std::int64_t>(1, leaseSeconds / 3))),
          last_(std::chrono::steady_clock::now()) {}
    void Tick(const std::vector<TClaimedFile>& files);

private:
    TWatchRecord& record_;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_;
};

// kolmo-convert --claim RECORD with files: 0 when every file converted here
// converted (or was done elsewhere), 130 after Ctrl-C, 1 otherwise.
int ConvertClaimed(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                   TProgressReport& report, TStopSignals& stopSignals);

}  // namespace kolmo
