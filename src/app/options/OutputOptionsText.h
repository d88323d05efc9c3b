// SPDX-License-Identifier: GPL-2.0-or-later
// What the option builder handed to a task, as one line for its log: the
// output record's fields that are set, by name ("VideoCodec=mpeg4; FrameSize=
// 320x240; ..."). Two conversions with the same line were given the same
// encoder options.
#pragma once

#include <string>

#include "services/TaskOptions.h"

namespace kolmo {

std::string DescribeOutputOptions(const TOutputOptions& options);

}  // namespace kolmo
