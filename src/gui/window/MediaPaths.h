// SPDX-License-Identifier: GPL-2.0-or-later
// Paths handed to the program (dropped on the list, named on the command
// line, chosen in the Add dialog) made into the files to add: a folder gives
// the files under it, at any depth, whose names the Add dialog's filters
// accept, sorted; a file stays as it is. Every path comes back absolute and
// normalised.
#pragma once

#include <QStringList>

namespace kolmo {

// The Add dialog's name patterns ("*.mp4", "*.MP4" ...) without "*".
QStringList SupportedNamePatterns();
QStringList ExpandMediaPaths(const QStringList& paths);

}  // namespace kolmo
