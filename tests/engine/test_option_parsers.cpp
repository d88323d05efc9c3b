// SPDX-License-Identifier: GPL-2.0-or-later
// The value parsers of the option vocabulary, without an engine.
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/FFmpegException.h"
#include "engine/options/OptionParsers.h"
#include "services/TextHelpers.h"

namespace kolmo {
namespace {

using testing::errorOf;

// Joins count copies of value with commas and puts none at either end, so commaList(3) gives
// "16,16,16". Callers build lists of exact length with it, and one coefficient more or less
// changes what the matrix tests check.
std::string commaList(int count, int value = 16) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(value);
    return s;
}

TEST(TextHelpers, TrimAndSplitLines) {
    struct TrimCase {
        std::string text, trimmed;
    };
    // Only space, tab, CR and LF are stripped, and blanks inside the text stay. The last case pins
    // that vertical tab and form feed survive, which a trim built on isspace would remove.
    const TrimCase trims[] = {
        {"", ""}, {" \t\r\n", ""}, {"  a b  ", "a b"}, {"\r\nx=1\n", "x=1"}, {"\va\f", "\va\f"}};
    for (const auto& c : trims) EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;

    using Lines = std::vector<std::string>;
    struct SplitCase {
        std::string text;
        Lines lines;
    };
    // LF, CR and CR LF each end one line, and a final line end opens no further empty line. In the
    // fifth case the first CR ends " b " and the CR LF after it ends an empty line, which gives
    // four entries. Blanks around a line are kept.
    const SplitCase splits[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\n b \r\r\n", {"a", "", " b ", ""}},
        {"\n", {""}},
    };
    for (const auto& c : splits) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

// A flag is not read as a word: an empty value and even "no" switch it on, while "0" switches it
// off. The 64-bit case needs a value beyond 2147483647 to tell it from the 32-bit parser, which
// refuses 3000000000.
TEST(OptionParsers, NumbersAndFlags) {
    EXPECT_EQ(ParseInt32("12"), 12);
    EXPECT_EQ(ParseInt32(" -7 "), -7);
    EXPECT_EQ(ParseInt64("5000000000"), 5000000000LL);
    EXPECT_FLOAT_EQ(ParseFloat("0.71"), 0.71f);
    EXPECT_FLOAT_EQ(ParseFloat("1e3"), 1000.0f);
    EXPECT_TRUE(ParseFlag(""));
    EXPECT_TRUE(ParseFlag("no"));
    EXPECT_FALSE(ParseFlag("0"));

    struct Bad {
        std::function<void()> parse;
        std::string message;
    };
    // The whole text has to be the number, so trailing letters, a fraction for an integer and a
    // decimal comma are refused. "nan" is refused too, although strtod would accept it. The
    // message quotes the text as given.
    const Bad bad[] = {
        {[] { ParseInt32("12a"); }, "'12a' is not a valid integer value"},
        {[] { ParseInt32(""); }, "'' is not a valid integer value"},
        {[] { ParseInt32("3000000000"); }, "'3000000000' is not a valid integer value"},
        {[] { ParseInt32("1.5"); }, "'1.5' is not a valid integer value"},
        {[] { ParseFloat("1,5"); }, "'1,5' is not a valid floating point value"},
        {[] { ParseFloat("nan"); }, "'nan' is not a valid floating point value"},
    };
    for (const Bad& b : bad) EXPECT_EQ(errorOf(b.parse), b.message);
}

// The last argument chooses the reading: true for a duration, false for a date. "1:30" is 90
// seconds, hence 90000000, and the date with its Z is 1272715200 seconds since 1970 in UTC, times
// a million. The first argument only names the option in the message.
TEST(OptionParsers, TimesAreMicroseconds) {
    EXPECT_EQ(ParseTime("ss", "90", true), 90000000);
    EXPECT_EQ(ParseTime("ss", "1:30", true), 90000000);
    EXPECT_EQ(ParseTime("t", "00:01:30.5", true), 90500000);
    EXPECT_EQ(ParseTime("timestamp", "2010-05-01 12:00:00Z", false), 1272715200000000LL);
    EXPECT_EQ(errorOf([] { ParseTime("ss", "abc", true); }), "Invalid duration specification for ss: abc");
    EXPECT_EQ(errorOf([] { ParseTime("timestamp", "yesterday", false); }),
              "Invalid date specification for timestamp: yesterday");
}

TEST(OptionParsers, FrameRatesSizesAndAspects) {
    EXPECT_EQ(ParseFrameRate("25").num, 25);
    const AVRational ntsc = ParseFrameRate("ntsc");
    EXPECT_EQ(ntsc.num, 30000);
    EXPECT_EQ(ntsc.den, 1001);
    EXPECT_EQ(errorOf([] { ParseFrameRate("fast"); }), "Incorrect frame rate");
    // Zero reads as a number but is no usable rate, so it gets the same message as a word that
    // cannot be read.
    EXPECT_EQ(errorOf([] { ParseFrameRate("0"); }), "Incorrect frame rate");

    EXPECT_EQ(ParseFrameSize("640x480"), (std::pair<int, int>{640, 480}));
    EXPECT_EQ(ParseFrameSize("cif"), (std::pair<int, int>{352, 288}));
    EXPECT_EQ(errorOf([] { ParseFrameSize("12xab"); }), "Incorrect frame size");

    struct Aspect {
        const char* text;
        float ratio;  // 0: refused
    };
    // Both halves of a ratio must be positive: "4:0" would divide by zero and "-16:9" would give a
    // negative shape. A plain number is taken as the ratio itself.
    const Aspect aspects[] = {
        {"16:9", 1.7777778f}, {"4:3", 1.3333334f}, {"1.5", 1.5f}, {"2.35", 2.35f},
        {"4:0", 0},           {"abc", 0},          {"x:9", 0},    {"-16:9", 0},
    };
    for (const Aspect& a : aspects) {
        SCOPED_TRACE(a.text);
        if (a.ratio > 0)
            EXPECT_FLOAT_EQ(ParseAspectRatio(a.text), a.ratio);
        else
            EXPECT_EQ(errorOf([&] { ParseAspectRatio(a.text); }), "Incorrect aspect ratio specification.");
    }
}

TEST(OptionParsers, StreamMapsReadNumbersLikeStrtol) {
    struct Case {
        const char* text;
        StreamMapEntry map;
    };
    // When the second pair is absent it repeats the first, so "0:1" fills all four numbers as 0,
    // 1, 0, 1. A lone "2" takes 0 as its second number and is then repeated the same way.
    const Case cases[] = {
        {"0:1", {0, 1, 0, 1}},
        {"0.1:1.0", {0, 1, 1, 0}},  // any one-character separator
        {"1:0:0:2", {1, 0, 0, 2}},
        {"0x1:010", {1, 8, 1, 8}},  // base 0: hexadecimal and octal
        {"2", {2, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseStreamMap(c.text), c.map);
    }
    EXPECT_EQ(ParseMetaDataMap("1:0"), (MetaDataMapEntry{1, 0}));
}

TEST(OptionParsers, PairsAndIndices) {
    // The split is at the first equals sign, so the value may hold more of them or be empty. Only
    // a text without any is refused.
    EXPECT_EQ(ParseMetadataPair("title=A=B"), (std::pair<std::string, std::string>{"title", "A=B"}));
    EXPECT_EQ(ParseMetadataPair("comment="), (std::pair<std::string, std::string>{"comment", ""}));
    EXPECT_EQ(errorOf([] { ParseMetadataPair("title"); }), "Missing =");

    EXPECT_EQ(ParseTsScale("1:0.5"), (std::pair<int, double>{1, 0.5}));
    // Index 19 is the last one accepted under the limit of 20. A negative index gets the same
    // message as one that is too large.
    EXPECT_EQ(ParseTsScale("19:2"), (std::pair<int, double>{19, 2.0}));
    EXPECT_EQ(errorOf([] { ParseTsScale("20:1"); }), "stream index over MAX_STREAMS(20)");
    EXPECT_EQ(errorOf([] { ParseTsScale("-1:1"); }), "stream index over MAX_STREAMS(20)");

    EXPECT_EQ(ParseStreamId("streamid", "1:100"), (std::pair<int, int>{1, 100}));
    // The part of the message after the refused value. It opens with the quote that closes that
    // value.
    const std::string syntax = "\" for option \"streamid\", required syntax is \"index:value\"";
    for (const char* bad : {"5", ":5", "5:"})
        EXPECT_EQ(errorOf([&] { ParseStreamId("streamid", bad); }), std::string("Invalid value \"") + bad + syntax);
    EXPECT_NE(errorOf([] { ParseStreamId("streamid", "20:1"); }).find("must be within 0 - 19"), std::string::npos);
}

TEST(OptionParsers, MatrixNeedsSixtyFourCoefficients) {
    // 63 values and the 99 make exactly 64, so the 99 must land at index 63.
    const QuantMatrix m = ParseMatrix(commaList(63) + ",99");
    EXPECT_EQ(m[0], 16);
    EXPECT_EQ(m[63], 99);
    EXPECT_EQ(ParseMatrix(commaList(65))[63], 16);  // the rest is ignored
    // Blanks and a plus sign before a number are accepted. The parts add up to 2 + 1 + 61 = 64
    // coefficients.
    EXPECT_EQ(ParseMatrix(" 8, +9" + std::string(",16") + "," + commaList(61))[1], 9);

    const std::string short63 = commaList(63);
    // The list ends after index 62, where another comma was due, so the error names that last
    // coefficient and not the missing one.
    EXPECT_EQ(errorOf([&] { ParseMatrix(short63); }), "Syntax error in matrix \"" + short63 + "\" at coeff 62");
    // A zero coefficient would make the encoder divide by zero.
    const std::string withZero = "0," + commaList(63);
    EXPECT_EQ(errorOf([&] { ParseMatrix(withZero); }),
              "Invalid coefficient 0 in matrix \"" + withZero + "\" at coeff 0 (must be 1 to 255)");
}

TEST(OptionParsers, RateControlOverrides) {
    // A slash separates the entries. A positive third number is kept with a factor of 1.0. A
    // negative one becomes 0 and its size in percent becomes the factor, so -50 gives 0.5.
    const auto entries = ParseRcOverride("0,100,2/200,300,-50");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (RcOverrideEntry{0, 100, 2, 1.0f}));
    EXPECT_EQ(entries[1], (RcOverrideEntry{200, 300, 0, 0.5f}));
    EXPECT_TRUE(ParseRcOverride("").empty());
    for (const char* bad : {"5", "0,,2", ",1,2", "0,100,2/x"})
        EXPECT_EQ(errorOf([&] { ParseRcOverride(bad); }), "error parsing rc_override") << bad;
}

TEST(OptionParsers, TagsHooksAndBitstreamFilters) {
    // The first character goes into the lowest byte. The length must be exactly four, and three or
    // five characters are both refused.
    EXPECT_EQ(ParseCodecTag("DIVX", "video"), 'D' | ('I' << 8) | ('V' << 16) | (static_cast<unsigned>('X') << 24));
    EXPECT_EQ(errorOf([] { ParseCodecTag("XVI", "video"); }), "video tag parameter must be 4 chars");
    EXPECT_EQ(errorOf([] { ParseCodecTag("mp4a1", "audio"); }), "audio tag parameter must be 4 chars");

    using W = std::vector<std::string>;
    // Without a bar, runs of blanks separate the words. Once a bar appears, only bars separate and
    // blanks belong to the argument. Empty pieces are dropped either way.
    EXPECT_EQ(SplitHookArguments("hook.so -x  5 "), (W{"hook.so", "-x", "5"}));
    EXPECT_EQ(SplitHookArguments("hook.so|text with blanks||x"), (W{"hook.so", "text with blanks", "x"}));
    std::string many;
    for (int i = 0; i < 70; ++i) many += "w ";
    // Words past the 63rd are dropped without an error.
    EXPECT_EQ(SplitHookArguments(many).size(), 63u);

    // The text before the equals sign is the filter name and the rest its argument, which is empty
    // when there is no sign.
    EXPECT_EQ(ParseBsfSpec("noise=100"), (BsfSpec{"noise", "100"}));
    EXPECT_EQ(ParseBsfSpec("h264_mp4toannexb"), (BsfSpec{"h264_mp4toannexb", ""}));
}

}  // namespace
}  // namespace kolmo
