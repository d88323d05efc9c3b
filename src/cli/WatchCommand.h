// kolmo-convert --watch FOLDER: converts every file that appears in the
// folder once it has stopped growing, one batch at a time, with the run's
// profile, into the output folder, where a record of the converted files
// lets a restart go on where the last run stopped. Files that are not video
// or audio are passed over. Ctrl-C or a termination request ends it (the
// file being written is finished, not recorded, and converted again at the
// next start).
#pragma once

#include "cli/ConvertRun.h"

namespace kolmo {

// 0 when stopped with no file failed, 1 when a file failed or the folder
// went away; throws TUsageError for a folder that cannot be watched.
int WatchFolder(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                TProgressReport& report, TStopSignals& stopSignals);

}  // namespace kolmo
