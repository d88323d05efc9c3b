// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert's profile commands: the list of profiles (My profiles first)
// and the My profile commands --save-profile, --import-profile,
// --rename-profile, --export-profile and --delete-profile, done in that order.
#pragma once

#include "app/profiles/Edition.h"
#include "cli/ConvertRequest.h"
#include "cli/ProgressReport.h"

namespace kolmo {

int ListProfiles(const TGlobalObject& global);
// Throws TMyProfileError at the first command that cannot be done (the
// commands before it stay done).
void RunProfileCommands(const TGlobalObject& global, const TConvertRequest& request, TProgressReport& report);

}  // namespace kolmo
