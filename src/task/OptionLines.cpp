#include "task/OptionLines.h"

#include <algorithm>
#include <cctype>

namespace kolmo {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

}  // namespace

std::vector<TOptionLine> SplitOptionLines(const std::string& text) {
    std::string s = trimmed(text);
    replaceAll(s, "\r\n", "\n");
    replaceAll(s, "\r", "\n");
    replaceAll(s, "<CRLF>", "\n");
    std::vector<TOptionLine> lines;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        const std::string line = s.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        TOptionLine l;
        const auto eq = line.find('=');
        l.Name = line.substr(0, eq);
        std::transform(l.Name.begin(), l.Name.end(), l.Name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (eq != std::string::npos) l.Value = line.substr(eq + 1);
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace kolmo
