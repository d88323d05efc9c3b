// SPDX-License-Identifier: GPL-2.0-or-later
// Deliberately wrong: the engine lies below the application and must not see
// its headers. The layers test expects this file not to build.
#include "app/batch/JobRecord.h"

int engineSeesTheApplication() { return sizeof(kolmo::TlvFilesRecord) > 0; }
