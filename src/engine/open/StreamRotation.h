// SPDX-License-Identifier: GPL-2.0-or-later
// A stream copy keeps the display rotation phone videos carry.
#pragma once

#include "services/DisplayRotation.h"

namespace kolmo {

// The display matrix goes along, and a "rotate" tag for containers that
// store no matrix (Matroska).
void KeepRotation(const AVStream* from, AVStream* to);

}  // namespace kolmo
