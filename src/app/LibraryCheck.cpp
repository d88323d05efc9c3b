/*
 * Returns an empty text once the converter libraries are loaded, searching the executable's folder
 * if they are not loaded yet, and otherwise the loader's last error.
 */
#include "app/LibraryCheck.h"

#include "app/AppPaths.h"
#include "services/FFmpegLoader.h"

namespace kolmo {

std::string ConverterLibrariesProblem() {
    if (FFLoader().AllLoaded(ConverterLibraries)) return {};
    FFLoader().SetLibraryPath(ExecutableDir());
    if (FFLoader().LoadLibraries(ConverterLibraries)) return {};
    return FFLoader().GetLastErrMsg();
}

}  // namespace kolmo
