// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/PrintableName.h"

#include <cstdio>

namespace kolmo {

// Walks the name byte by byte, appending ordinary bytes unchanged and an escape for each control
// byte.
std::string PrintableName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes are negative and would fail the 0x20 test; as
        // unsigned, 0xC3 is kept.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // Room for four characters and the NUL: byte 0x1b becomes "\x1b".
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                out += escape;
            }
        }
    }
    return out;
}

}  // namespace kolmo
