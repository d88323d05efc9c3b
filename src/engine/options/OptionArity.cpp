// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/OptionArity.h"

#include <set>

namespace kolmo {

bool OptionTakesValue(const std::string& name) {
    // The options whose value is a flag or is ignored.
    static const std::set<std::string> switches = {
        "L",        "h",           "version",    "formats", "codecs",    "bsfs",       "protocols",
        "filters",  "y",           "benchmark",  "an",      "vn",        "sn",         "copyts",
        "shortest", "sameq",       "deinterlace", "psnr",   "re",        "isync",      "xerror",
        "hex",      "dump",        "qphist",     "intra",   "force_fps", "loop_input", "vstats",
        "newvideo", "newaudio",    "newsubtitle"};
    return switches.find(name) == switches.end();
}

}  // namespace kolmo
