// SPDX-License-Identifier: GPL-2.0-or-later
// The engine links the probe below it: its headers are there to include.
#include "probe/AVProbe.h"

int engineSeesTheProbe() { return 1; }
