// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert --watch FOLDER: converts every file in the folder (with
// --recursive, in the folders below too, mirrored under the output folder):
// those there at the start, oldest first, and those that arrive, once their
// writer has closed them and they have stayed unchanged for the settle
// time. Each file is claimed in the record before it converts, so watchers
// sharing a folder and record convert it once, and converted once per
// content across restarts. A source that changes while it converts has its
// conversion stopped and its output removed; it is taken again once
// settled, and only its final outcome is reported. Files that are not
// video or audio are passed over. Ctrl-C or a termination request ends it:
// the file being converted has its output removed and is not recorded, so
// the next start converts it.
#pragma once

#include "cli/ConvertRun.h"

namespace kolmo {

// 0 when stopped with no file finally failed, 1 when a file failed or the
// folder went away; throws TUsageError for a folder that cannot be watched.
int WatchFolder(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
                TProgressReport& report, TStopSignals& stopSignals);

}  // namespace kolmo
