// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the media libraries the converter needs can be used, for windows
// that must not see the libraries themselves.
#pragma once

#include <exception>
#include <string>

namespace kolmo {

// Loads the converter's libraries from beside the program (once); empty when
// they are there, else why not.
std::string ConverterLibrariesProblem();

// Whether an error comes from the media libraries (a file they cannot take)
// rather than from the program itself.
bool IsMediaLibraryError(const std::exception& error);

}  // namespace kolmo
