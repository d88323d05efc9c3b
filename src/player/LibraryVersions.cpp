// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/LibraryVersions.h"

#include <SDL2/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kolmo {

namespace {

// Lists the media libraries with their versions as dotted text, unpacking FFmpeg's single
// integers, major above the low 16 bits and minor and micro in a byte each: 0x3B2564 gives
// 59.37.100.
std::string versionText(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> MediaLibraryVersions() {
    SDL_version sdl;
    // Filled in by the SDL library linked at run time; the SDL_VERSION macro would give the
    // version of the headers compiled against. The FFmpeg calls below likewise ask the libraries
    // themselves.
    SDL_GetVersion(&sdl);
    return {{"libavformat", versionText(avformat_version())},
            {"libavcodec", versionText(avcodec_version())},
            {"libavfilter", versionText(avfilter_version())},
            {"libavutil", versionText(avutil_version())},
            {"libswscale", versionText(swscale_version())},
            {"libswresample", versionText(swresample_version())},
            {"SDL", std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." + std::to_string(sdl.patch)}};
}

}  // namespace kolmo
