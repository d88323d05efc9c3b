// SPDX-License-Identifier: GPL-2.0-or-later
// A My profile in a small text file of its own, to share it: export writes
// one, import reads it back strictly. The file is an INI file:
//
//   ; kolmo My profile
//   [My profile]
//   Name=Phone, small
//   Edition=psp
//   Base=2
//   BaseName=PSP MPEG-4 Mini Size (*.mp4)
//   [Choices]
//   paraVideoSize=320x240
//   ...
#pragma once

#include <string>

#include "app/profiles/MyProfiles.h"

namespace kolmo {

std::string MyProfileFileText(const TMyProfile& profile, EditionKind edition);
// Writes the file in one step. Throws TMyProfileError when it cannot.
void ExportMyProfile(const TMyProfile& profile, EditionKind edition, const std::string& path);
// Reads and checks a file: a line that is not a section, a key=value pair or
// a comment, a section or key it does not know, a key given twice, a missing
// name or base, another edition's profile, a base the catalogue does not have
// or a choice that is not one: each throws TMyProfileError saying so (with the
// line where there is one).
TMyProfile ReadMyProfileFile(const std::string& path, EditionKind edition);
TMyProfile ParseMyProfileText(const std::string& text, EditionKind edition);

}  // namespace kolmo
