// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/OptionParsers.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/FFmpegException.h"
#include "services/TextHelpers.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/avutil.h>
#include <libavutil/parseutils.h>
}

namespace kolmo {

namespace {

[[noreturn]] void notInteger(const std::string& text) {
    throw FFmpegException("'" + text + "' is not a valid integer value");
}

[[noreturn]] void notFloat(const std::string& text) {
    throw FFmpegException("'" + text + "' is not a valid floating point value");
}

// Strict counterpart of the leading... helpers below: the whole trimmed text must be one decimal
// number of type T. A number too large for T is refused rather than saturated, so "2147483648"
// fails for ParseInt32 but passes for ParseInt64.
template <typename T>
T parseInteger(const std::string& text) {
    const std::string t = Trim(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // std::from_chars knows a leading "-" but no "+", so the plus sign is stepped over here.
    if (first != last && *first == '+') ++first;
    T value{};
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // The end check refuses trailing characters: "12x" stops at "x", and "0x10" stops after its
    // first 0. The message quotes the untrimmed text.
    if (t.empty() || ec != std::errc() || end != last) notInteger(text);
    return value;
}

// strtol as the map options read their numbers: base 0, saturated to int.
int leadingLong(const char*& p) {
    // When strtol finds no number it returns 0 and sets end to the start, so p stays put and the
    // caller's separator step still works.
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 0);
    p = end;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// strtod without the locale: blanks, an optional sign, a decimal number.
// Returns 0 when there is none; p moves behind what was read.
double leadingDouble(const char*& p) {
    // Works on a copy of p, so that a failed read leaves the caller's position untouched, even if
    // blanks or a sign were passed.
    const char* s = p;
    while (IsBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s, s + std::strlen(s), value);
    if (ec != std::errc() || end == s) return 0.0;
    p = end;
    return negative ? -value : value;
}

// atoi: blanks, optional sign, digits up to the first non-digit.
long leadingInteger(const char* p) {
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // The limit stops the loop after at most seven significant digits, so v cannot overflow.
    // ParseMatrix only needs to see that such a value is above 255.
    long v = 0;
    while (*p >= '0' && *p <= '9' && v < 1000000) v = v * 10 + (*p++ - '0');
    return negative ? -v : v;
}

// The leading integer of a field of an rc_override group, or nothing when the
// field holds none.
bool fieldInteger(std::string_view field, int& value) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    const std::size_t digits = i;
    long v = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        if (v < INT_MAX) v = v * 10 + (field[i] - '0');
        ++i;
    }
    // A lone sign or an empty field counts as no number, and value keeps what the caller put
    // there.
    if (i == digits) return false;
    // Clamped before the sign is applied, so the lowest result is -INT_MAX and ParseRcOverride can
    // negate it without overflow.
    if (v > INT_MAX) v = INT_MAX;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

}  // namespace

std::int32_t ParseInt32(const std::string& text) { return parseInteger<std::int32_t>(text); }

std::int64_t ParseInt64(const std::string& text) { return parseInteger<std::int64_t>(text); }

float ParseFloat(const std::string& text) {
    const std::string t = Trim(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars also accepts "inf" and "nan", which isfinite refuses. The bound lies just below
    // the largest float, so the cast that follows stays in range.
    if (t.empty() || ec != std::errc() || end != last || !std::isfinite(value) ||
        std::fabs(value) > 3.4e38)
        notFloat(text);
    return static_cast<float>(value);
}

// The comparison is exact: "00", " 0" and "no" all count as true.
bool ParseFlag(const std::string& text) { return text != "0"; }

std::int64_t ParseTime(const std::string& optionName, const std::string& text, bool isDuration) {
    std::int64_t us = AV_NOPTS_VALUE;
    // A failed parse is folded into AV_NOPTS_VALUE, so one check covers both an error and a result
    // that equals this "no time" marker. Callers therefore never receive the marker.
    if (av_parse_time(&us, text.c_str(), isDuration ? 1 : 0) < 0) us = AV_NOPTS_VALUE;
    if (us == AV_NOPTS_VALUE)
        throw FFmpegException("Invalid " + std::string(isDuration ? "duration" : "date") +
                              " specification for " + optionName + ": " + text);
    return us;
}

AVRational ParseFrameRate(const std::string& text) {
    AVRational rate{0, 0};
    // The library also refuses rates that are zero or negative, so a returned rate can be
    // inverted.
    if (av_parse_video_rate(&rate, text.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
    return rate;
}

std::pair<int, int> ParseFrameSize(const std::string& text) {
    int w = 0, h = 0;
    if (av_parse_video_size(&w, &h, text.c_str()) < 0) throw FFmpegException("Incorrect frame size");
    // Text can be a well-formed size and still be too big: this check refuses dimensions whose
    // image size calculations would overflow.
    if (av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0)
        throw FFmpegException("Incorrect frame size: " + text + " is too large");
    return {w, h};
}

float ParseAspectRatio(const std::string& text) {
    double ratio = 0.0;
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        // Turns a bad number into 0, so that the user gets the aspect ratio message below instead
        // of the one about integers.
        auto intOr0 = [](const std::string& s) {
            try {
                return ParseInt32(s);
            } catch (const FFmpegException&) {
                return 0;
            }
        };
        const int a = intOr0(text.substr(0, colon));
        const int b = intOr0(text.substr(colon + 1));
        // A divisor of 0 or less leaves ratio at 0, which the final check refuses. "16:9" gives
        // about 1.7778, while "16:9:1" fails because "9:1" is no integer.
        if (b > 0) ratio = static_cast<double>(a) / b;
    } else {
        try {
            ratio = ParseFloat(text);
        } catch (const FFmpegException&) {
            ratio = 0.0;
        }
    }
    // A negative ratio is as meaningless as 0: refuse it too.
    if (!(ratio > 0.0)) throw FFmpegException("Incorrect aspect ratio specification.");
    return static_cast<float>(ratio);
}

// Reads numbers from left to right, each leadingLong call leaving p on the separator. Nothing
// throws here: a missing number becomes 0.
StreamMapEntry ParseStreamMap(const std::string& text) {
    StreamMapEntry m;
    const char* p = text.c_str();
    m.FileIndex = leadingLong(p);
    // Steps over one separator of any kind, but never past the terminating null, where the next
    // read would leave the string.
    if (*p) ++p;
    m.StreamIndex = leadingLong(p);
    // Text left after the second number means a sync pair was given. "0:1" syncs to itself, while
    // "0:1:2" syncs to file 2, stream 0.
    if (*p) {
        ++p;
        m.SyncFileIndex = leadingLong(p);
        if (*p) ++p;
        m.SyncStreamIndex = leadingLong(p);
    } else {
        m.SyncFileIndex = m.FileIndex;
        m.SyncStreamIndex = m.StreamIndex;
    }
    return m;
}

// Same walk as in ParseStreamMap, with the output file first: "1:0" is output 1 from input 0, and
// "1" alone gives the same.
MetaDataMapEntry ParseMetaDataMap(const std::string& text) {
    MetaDataMapEntry m;
    const char* p = text.c_str();
    m.OutFile = leadingLong(p);
    if (*p) ++p;
    m.InFile = leadingLong(p);
    return m;
}

std::pair<int, double> ParseTsScale(const std::string& text) {
    const char* p = text.c_str();
    const int stream = leadingLong(p);
    if (*p) ++p;
    // Text without a readable scale yields 0; only the stream index is checked here.
    const double scale = leadingDouble(p);
    // A negative index would write before the table just like 20 writes after it.
    if (stream < 0 || stream >= kMaxStreams)
        throw FFmpegException("stream index over MAX_STREAMS(" + std::to_string(kMaxStreams) + ")");
    return {stream, scale};
}

std::pair<std::string, std::string> ParseMetadataPair(const std::string& text) {
    // Splits at the first "=". "title=" gives an empty value, which is not an error.
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw FFmpegException("Missing =");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

std::pair<int, int> ParseStreamId(const std::string& optionName, const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw FFmpegException("Invalid value \"" + text + "\" for option \"" + optionName +
                              "\", required syntax is \"index:value\"");
    // Unlike the map options, both sides must be complete decimal numbers, so "0:0x100" is refused
    // with the integer message.
    const int index = ParseInt32(text.substr(0, colon));
    const int value = ParseInt32(text.substr(colon + 1));
    if (index < 0 || index >= kMaxStreams)
        throw FFmpegException("The stream index of option \"" + optionName + "\" must be within 0 - " +
                              std::to_string(kMaxStreams - 1) + ", not " + std::to_string(index));
    return {index, value};
}

QuantMatrix ParseMatrix(const std::string& text) {
    QuantMatrix m{};
    const char* p = text.c_str();
    for (int i = 0;; ++i) {
        // An empty field reads as 0 and fails the range check, so "16,,17" is reported as an
        // invalid coefficient at 1, not as a syntax error.
        const long v = leadingInteger(p);
        // Encoders divide by these coefficients: 0 (or anything outside the
        // 8-bit range the bitstreams carry) must not reach them.
        if (v < 1 || v > 255)
            throw FFmpegException("Invalid coefficient " + std::to_string(v) + " in matrix \"" + text +
                                  "\" at coeff " + std::to_string(i) + " (must be 1 to 255)");
        m[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v);
        // Leaves before looking for a comma, since none has to follow the 64th coefficient. This
        // also keeps i within the matrix.
        if (i == 63) break;
        p = std::strchr(p, ',');
        if (!p)
            throw FFmpegException("Syntax error in matrix \"" + text + "\" at coeff " + std::to_string(i));
        ++p;
    }
    return m;
}

std::vector<RcOverrideEntry> ParseRcOverride(const std::string& text) {
    std::vector<RcOverrideEntry> entries;
    std::string_view rest(text);
    // One group per round. Empty text gives an empty list and a final "/" is tolerated, but an
    // empty group between two slashes throws.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view group = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

        int numbers[3] = {0, 0, 0};
        bool present[3] = {false, false, false};
        std::string_view fields = group;
        // Reads up to three fields; the third may be missing and then stays 0.
        for (int k = 0; k < 3; ++k) {
            const auto comma = fields.find(',');
            present[k] = fieldInteger(fields.substr(0, comma), numbers[k]);
            if (comma == std::string_view::npos) break;
            fields = fields.substr(comma + 1);
        }
        if (!present[0] || !present[1]) throw FFmpegException("error parsing rc_override");

        RcOverrideEntry e;
        e.StartFrame = numbers[0];
        e.EndFrame = numbers[1];
        // "0,100,5/101,200,-50" gives QScale 5 with factor 1.0 for the first group, and QScale 0
        // with factor 0.5 for the second.
        if (numbers[2] > 0) {
            e.QScale = numbers[2];
            e.QualityFactor = 1.0f;
        } else {
            e.QScale = 0;
            e.QualityFactor = static_cast<float>(-numbers[2]) / 100.0f;
        }
        entries.push_back(e);
    }
    return entries;
}

std::uint32_t ParseCodecTag(const std::string& text, const char* kind) {
    if (text.size() != 4) throw FFmpegException(std::string(kind) + " tag parameter must be 4 chars");
    std::uint32_t tag = 0;
    // Runs from the last character to the first, so the first ends up in the lowest byte: "avc1"
    // becomes 0x31637661. Without the unsigned cast, a character above 127 could be sign-extended
    // and overwrite the other bytes.
    for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    return tag;
}

std::vector<std::string> SplitHookArguments(const std::string& text) {
    // A single "|" anywhere makes blanks ordinary characters, so words can contain them: "a b|c"
    // gives "a b" and "c".
    const char sep = text.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size() && words.size() < static_cast<std::size_t>(kMaxHookArgs)) {
        while (i < text.size() && text[i] == sep) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != sep) ++i;
        // Separators at the end of the text leave start equal to i, and no empty word is stored.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

BsfSpec ParseBsfSpec(const std::string& text) {
    const auto eq = text.find('=');
    // Without a name before "=", the whole text is kept as the name. Otherwise the first "="
    // splits, and later ones belong to the arguments.
    if (eq == std::string::npos || eq == 0) return {text, {}};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace kolmo
