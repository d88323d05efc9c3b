// SPDX-License-Identifier: GPL-2.0-or-later
// The option vocabulary's rule for what an output is made of: once an input
// is opened, its picture (size, aspect, pixel format, rate) and its sound
// (layout, channels, rate, sample format) stand in the option state, so the
// outputs created next take them unless options given after the input
// change them. Crop and target options given after the input are measured
// against these values too ("crop first and scale second").
#pragma once

#include "engine/EngineFiles.h"
#include "engine/EngineOptions.h"

namespace kolmo {

// An input without video (or audio) leaves the picture (or sound) of the
// input before it in force.
void TakeInputDefaults(EngineOptions& options, const InputStreamProperties& found);

}  // namespace kolmo
