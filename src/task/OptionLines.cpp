// SPDX-License-Identifier: GPL-2.0-or-later
#include "task/OptionLines.h"

#include <algorithm>
#include <cctype>

#include "services/TextHelpers.h"

namespace kolmo {

namespace {

// Turns a block of option text into name and value records: the text is trimmed, each "<CRLF>"
// becomes a newline, and the resulting lines are cut at their first "=". The search resumes behind
// the inserted text, so replacements are not scanned again.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

}  // namespace

std::vector<TOptionLine> SplitOptionLines(const std::string& text) {
    std::string s = Trim(text);
    replaceAll(s, "<CRLF>", "\n");
    std::vector<TOptionLine> lines;
    for (const std::string& line : SplitLines(s)) {
        if (line.empty()) continue;
        TOptionLine l;
        const auto eq = line.find('=');
        // Without "=", eq is npos and substr takes the whole line. "Size=A=b" gives the name
        // "size" and the value "A=b".
        l.Name = line.substr(0, eq);
        // The unsigned char parameter matters: tolower is undefined for negative values other than
        // EOF.
        std::transform(l.Name.begin(), l.Name.end(), l.Name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (eq != std::string::npos) l.Value = line.substr(eq + 1);
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace kolmo
