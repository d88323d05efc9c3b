// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings/AppText.h"

#include <filesystem>

#include <cctype>
#include <climits>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace kolmo {

// Reads, compares, cuts and escapes short texts for the settings code. The parsers accept a text
// only when all of it is used up and report failure as an empty optional, which RequireInteger
// turns into an exception. The cutting helpers count bytes, not characters. The two escape
// functions are a pair: what one writes, the other reads back unchanged.
std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool SameText(std::string_view a, std::string_view b) { return LowerCase(a) == LowerCase(b); }

std::optional<int> ParseInteger(std::string_view text) {
    // from_chars takes a minus sign but no plus, so "+5" has to lose its sign first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12 " and "12x" stop short of the end and are refused; 3000000000 overflows int and is
    // refused through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int RequireInteger(const std::string& text) {
    if (auto v = ParseInteger(Trim(text))) return *v;
    throw std::runtime_error("'" + text + "' is not a valid integer value");
}

std::optional<double> ParseNumber(std::string_view text) {
    // A whole number too big for int falls through to strtod, so "3000000000" still reads as a
    // double.
    if (auto i = ParseInteger(text)) return *i;
    const std::string s(text);
    // strtod alone would also take leading blanks, "inf", "nan" and hexadecimal; this set of
    // characters keeps them out.
    if (s.empty() || s.find_first_not_of("0123456789.+-eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    // "1e999" passes the character test but overflows to infinity, and is refused here.
    if (!(value > -std::numeric_limits<double>::infinity() && value < std::numeric_limits<double>::infinity()))
        return std::nullopt;
    return value;
}

std::vector<std::string> SplitChoices(std::string_view text) {
    std::vector<std::string> items;
    for (;;) {
        const auto comma = text.find(',');
        // Without a comma, substr takes the whole rest. An empty text therefore gives one empty
        // item, and "a,,b" gives "a", "" and "b".
        items.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        text.remove_prefix(comma + 1);
    }
}

std::string ShortenPath(const std::string& path, std::size_t under, std::size_t keep) {
    if (path.size() < under) return path;
    return path.substr(0, keep) + ".." + std::filesystem::path(path).extension().string();
}

std::string FittedFileName(const std::string& stem, const std::string& tail) {
    std::size_t keep = stem.size();
    if (keep + tail.size() > NAME_MAX) {
        // With a 4-byte tail and NAME_MAX at 255, a 300-byte stem keeps 251 bytes, fewer if that
        // would split a character. The comparison stops the unsigned subtraction from wrapping for
        // a long tail.
        keep = tail.size() < NAME_MAX ? NAME_MAX - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;  // a UTF-8 continuation
    }
    return stem.substr(0, keep) + tail;
}

std::string EscapeLineBreaks(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash must be doubled, or a literal backslash followed by n would come back as a
        // line break.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::optional<std::string> UnescapeLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the letter after the backslash; a backslash that ends the text has none and
        // makes the whole text invalid.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace kolmo
