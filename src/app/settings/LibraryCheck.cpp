// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/LibraryCheck.h"

#include "app/settings/AppPaths.h"
#include "engine/FFmpegException.h"
#include "services/FFmpegLoader.h"

namespace kolmo {

// Loads the converter's libraries on demand and tells their errors from others; a set already
// loaded returns at once, and otherwise the program's own folder is set before loading.
std::string ConverterLibrariesProblem() {
    if (FFLoader().AllLoaded(ConverterLibraries)) return {};
    FFLoader().SetLibraryPath(ExecutableDir());
    if (FFLoader().LoadLibraries(ConverterLibraries)) return {};
    return FFLoader().GetLastErrMsg();
}

bool IsMediaLibraryError(const std::exception& error) {
    return dynamic_cast<const FFmpegException*>(&error) != nullptr;
}

}  // namespace kolmo
