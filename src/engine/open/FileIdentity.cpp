// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "engine/open/PrintableName.h"
#include "services/Formatting.h"
#include "services/LibraryNames.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace kolmo {

namespace {

// A name of several kilobytes is shown by its two ends.
std::string shortened(const std::string& name) {
    // Up to 96 + 3 + 32 = 131 bytes are shown whole, since cutting would save nothing. The length
    // is that of the printable form, not of the raw name.
    constexpr std::size_t kHead = 96, kTail = 32;
    const std::string shown = PrintableName(name);
    if (shown.size() <= kHead + kTail + 3) return shown;
    return shown.substr(0, kHead) + "..." + shown.substr(shown.size() - kTail);
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    struct stat st {};
    // Any failure of stat gives no identity, a dangling link or a directory that may not be
    // searched as well as a missing file.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
}

std::string NameLengthProblem(const std::string& name, const std::string& libraryName) {
    // PATH_MAX counts the terminating null, so a name of exactly PATH_MAX bytes is already too
    // long.
    if (name.size() >= PATH_MAX)
        return ErrorText(shortened(name), AVERROR(ENAMETOOLONG)) + " (" + std::to_string(name.size()) +
               " bytes; the system takes " + std::to_string(PATH_MAX - 1) + ")";
    // The library name must convert back to the very same name; a name cut short on the way does
    // not.
    if (FromLibraryName(libraryName) != name)
        return ErrorText(shortened(name), AVERROR(ENAMETOOLONG)) + " (" + std::to_string(name.size()) +
               " bytes; the media libraries take " + std::to_string(libraryName.size()) + ")";
    return {};
}

}  // namespace kolmo
