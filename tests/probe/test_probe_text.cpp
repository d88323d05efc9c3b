// SPDX-License-Identifier: GPL-2.0-or-later
// The description text: container lines, stream lines with their rates and
// pixel shapes, metadata blocks and programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "ProbeTestSupport.h"
#include "Remux.h"
#include "probe/AVProbe.h"
#include "probe/ProbeHelpers.h"
#include "services/Formatting.h"

namespace kolmo {
namespace {

using probetest::MakeClip;
using probetest::SplitCrLf;
using testsupport::ClipSpec;
using testsupport::TempDir;

// Runs the test in UTC so that local date-times are predictable.
class UtcZone {
public:
    // The zone belongs to the whole process, so the old value is copied before setenv, which may
    // invalidate the pointer getenv returned. tzset then makes the C library take up the new zone.
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    // Runs on early returns from a failed ASSERT as well, so later tests see the zone they started
    // with. A variable that was not set is removed again instead of being left as an empty string.
    ~UtcZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string.
    std::optional<std::string> previous_;
};

// Loads the file and returns its description split into lines. The check is an EXPECT because
// gtest's ASSERT macros work only in functions returning void. After a failed load the function
// therefore carries on, and callers must check the line count or a found index before they use the
// lines.
std::vector<std::string> infoLines(TAVProbe& probe, const std::string& path) {
    EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrorMessage();
    return SplitCrLf(probe.GetFileInfoText());
}

// The index of the first line that begins with prefix, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. Indentation
    // counts, so "Metadata:" finds the container's block and not a stream's "  Metadata:".
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return -1;
}

// Puts the whole description into a failure message, one line each, so a mismatch can be read in
// context.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

TEST(ProbeText, ContainerLines) {
    // The "Time Stamp" line shows local time. Only under UTC does the tag's 03:04:05Z come out as
    // 03:04:05.
    UtcZone utc;
    ClipSpec tagged = probetest::VideoOnlyClip();
    tagged.metadata = {{"title", "Kolmo clip"}, {"creation_time", "2020-01-02T03:04:05Z"}};
    ClipSpec rawVideo = probetest::VideoOnlyClip();
    // A bare elementary stream has no container header to state a length, which brings out the
    // "N/A" forms.
    rawVideo.container = "m4v";

    struct Case {
        const char* name;
        ClipSpec clip;
        const char* formatName;
        const char* longName;
        // The lines after "File Size", up to the first metadata, program or
        // stream line (ECMAScript patterns).
        std::vector<std::string> lines;
    };
    // Lines depend on what the file knows. The WAV case has no StartTime line because its start is
    // unknown, whereas raw.m4v keeps its Duration and Bit Rate lines and says N/A. The time stamp
    // appears only with a creation_time tag. 1411200 bits per second is shown as 1411 kb/s.
    const Case cases[] = {
        {"tagged.mp4", tagged, "mov,mp4,m4a,3gp,3g2,mj2", "QuickTime / MOV",
         {"Duration: 00:00:01\\.000", "StartTime: 0\\.000000", "Bit Rate: [1-9][0-9]* kb/s",
          "Time Stamp: 2020-01-02 03:04:05"}},
        {"pcm.wav", probetest::AudioOnlyClip("pcm_s16le"), "wav", "WAV / WAVE (Waveform Audio)",
         {"Duration: 00:00:01\\.000", "Bit Rate: 1411 kb/s"}},
        {"raw.m4v", rawVideo, "m4v", "raw MPEG-4 video",
         {"Duration: N/A", "StartTime: 0\\.000000", "Bit Rate: N/A"}},
        {"two.ts", probetest::TwoProgramClip(), "mpegts", "MPEG-TS (MPEG-2 Transport Stream)",
         {"Duration: 00:00:01\\.000", "StartTime: 1\\.400000", "Bit Rate: [1-9][0-9]* kb/s"}},
    };
    TempDir dir;
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeClip(dir, c.name, c.clip);
        const auto lines = infoLines(probe, path);
        // Four fixed lines come before the patterns. Stopping here keeps the indexing below within
        // the vector.
        ASSERT_GE(lines.size(), 4 + c.lines.size()) << joined(lines);
        EXPECT_EQ(lines[0], "File Name: " + path);
        EXPECT_EQ(lines[1], std::string("Format Name: ") + c.formatName);
        EXPECT_EQ(lines[2], std::string("Format Long Name: ") + c.longName);
        EXPECT_EQ(lines[3], "File Size: " + FormatSize(static_cast<std::int64_t>(
                                                 std::filesystem::file_size(path))));
        std::size_t i = 4;
        for (const std::string& pattern : c.lines) {
            // regex_match must cover the entire line, so extra text at either end fails too.
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(pattern)))
                << "line " << i << ": " << lines[i] << "\nexpected: " << pattern;
            ++i;
        }
        // Catches an unexpected container line after the listed ones. The size comparison comes
        // first because lines[i] does not exist when the text ends there.
        const bool nextStartsABlock = lines.size() == i || lines[i] == "Metadata:" ||
                                      lines[i].rfind("Program ", 0) == 0 ||
                                      lines[i].rfind("Stream #", 0) == 0;
        EXPECT_TRUE(nextStartsABlock) << joined(lines);
    }
}

// The whole description of one file, line by line.
TEST(ProbeText, WholeTextOfOneFile) {
    // Needed for the "Time Stamp" line in the expected text, which is written in UTC.
    UtcZone utc;
    TempDir dir;
    ClipSpec clip = probetest::VideoAudioClip();
    clip.metadata = {{"title", "Kolmo clip"}, {"creation_time", "2020-01-02T03:04:05Z"}};
    const std::string path = MakeClip(dir, "clip.mp4", clip);
    TAVProbe probe;
    const auto lines = infoLines(probe, path);
    // Exact, except the sizes and bit rates the encoders produce (N). The
    // tags come in the order the container stores them.
    const std::string n = "[1-9][0-9]*";
    // Each entry is a pattern, hence the escaped brackets, parentheses and dots. Tag names are
    // padded to 16 characters, and "compatible_brands" with 17 simply pushes its colon along.
    // Container tags are indented by two spaces, stream tags by four, under a heading indented by
    // two.
    const std::vector<std::string> expected = {
        "File Name: " + path,
        "Format Name: mov,mp4,m4a,3gp,3g2,mj2",
        "Format Long Name: QuickTime / MOV",
        "File Size: [0-9.]+ KB",
        "Duration: 00:00:01\\.000",
        "StartTime: 0\\.000000",
        "Bit Rate: " + n + " kb/s",
        "Time Stamp: 2020-01-02 03:04:05",
        "Metadata:",
        "  major_brand     : isom",
        "  minor_version   : 512",
        "  compatible_brands: isomiso2mp41",
        "  creation_time   : 2020-01-02T03:04:05\\.000000Z",
        "  title           : Kolmo clip",
        "Stream #0\\[0x1\\]\\(und\\), 1/12800: Video: mpeg4 \\(Simple Profile\\) \\(mp4v / 0x7634706D\\), "
        "yuv420p, 160x120 \\[SAR 1:1 DAR 4:3\\], " + n + " kb/s, 25 fps, 25 tbr, 12800 tbn, 25 tbc, "
        "StartTime: 0\\.000000, Duration: 00:00:01\\.000",
        "  Metadata:",
        "    creation_time   : 2020-01-02T03:04:05\\.000000Z",
        "    handler_name    : VideoHandler",
        "    vendor_id       : \\[0\\]\\[0\\]\\[0\\]\\[0\\]",
        "Stream #1\\[0x2\\]\\(und\\), 1/44100: Audio: aac \\(LC\\) \\(mp4a / 0x6134706D\\), 44100 Hz, "
        "stereo, fltp, " + n + " kb/s, StartTime: 0\\.000000, Duration: 00:00:01\\.000",
        "  Metadata:",
        "    creation_time   : 2020-01-02T03:04:05\\.000000Z",
        "    handler_name    : SoundHandler",
        "    vendor_id       : \\[0\\]\\[0\\]\\[0\\]\\[0\\]",
    };
    // Equal counts are required before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), expected.size()) << joined(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
            << "line " << i << ": " << lines[i] << "\nexpected: " << expected[i];
    // The pattern above accepts any size in KB, so the exact figure is compared here with the file
    // on disk.
    EXPECT_EQ(lines[3], "File Size: " + FormatSize(static_cast<std::int64_t>(
                                            std::filesystem::file_size(path))));
}

TEST(ProbeText, StreamLines) {
    TempDir dir;
    MakeClip(dir, "pal.mp4", probetest::VideoOnlyClip(720, 576));
    probetest::remux(dir.file("pal.mp4"), dir.file("wide.mkv"), "matroska", {{{}, {4, 3}}});
    MakeClip(dir, "ntsc.mp4", probetest::VideoOnlyClip(160, 120, {30000, 1001}));
    MakeClip(dir, "two.ts", probetest::TwoProgramClip());
    MakeClip(dir, "pcm.wav", probetest::AudioOnlyClip("pcm_s16le"));

    // Unlike the patterns in the tests above, these are plain substrings, so brackets and dots
    // need no escaping. The absent list guards parts that must be left out when the file does not
    // supply them.
    struct Case {
        const char* name;
        int stream;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // 30000/1001 frames per second prints as 29.97, and time bases in whole thousands are
    // shortened: 90000 becomes 90k, but 12800 stays. PAR appears for wide.mkv, where the
    // container's 4:3 differs from the stream's square pixels, and not for pal.mp4. The WAV stream
    // has neither an id nor a known start, so both parts are missing.
    const Case cases[] = {
        {"ntsc.mp4", 0, {"Stream #0[0x1](und), 1/30000: Video: mpeg4", ", 29.97 fps, 29.97 tbr, 30k tbn"}, {}},
        {"pal.mp4",
         0,
         {"720x576 [SAR 1:1 DAR 5:4]", ", 25 fps, 25 tbr, 12800 tbn",
          ", StartTime: 0.000000, Duration: 00:00:01.000"},
         {"PAR"}},
        {"wide.mkv", 0, {", 1/1000: Video: mpeg4", ", PAR 4:3 DAR 5:3", ", 1k tbn", ", Duration: N/A"}, {}},
        {"two.ts",
         0,
         {"Stream #0[0x100], 1/90000: Video: mpeg4", ", 25 tbr, 90k tbn",
          ", StartTime: 1.400000, Duration: 00:00:01.000"},
         {" fps"}},
        {"two.ts", 3, {"Stream #3[0x103], 1/90000: Audio: mp2", ", StartTime: 1.400000"}, {"tbr", "tbn"}},
        {"pcm.wav",
         0,
         {"Stream #0, 1/44100: Audio: pcm_s16le", "44100 Hz", ", Duration: 00:00:01.000"},
         {"StartTime", "[0x"}},
    };
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " stream " + std::to_string(c.stream));
        const auto lines = infoLines(probe, dir.file(c.name).string());
        // A prefix search, so "Stream #1" would also match "Stream #10"; the clips used here have
        // too few streams for that to matter.
        const int at = findLine(lines, "Stream #" + std::to_string(c.stream));
        ASSERT_GE(at, 0) << joined(lines);
        const std::string& line = lines[at];
        for (const std::string& text : c.present) EXPECT_NE(line.find(text), std::string::npos) << line;
        for (const std::string& text : c.absent) EXPECT_EQ(line.find(text), std::string::npos) << line;
    }
}

TEST(ProbeText, MetadataBlocks) {
    TempDir dir;
    // Tags that reach the container under their ID3 frame names, and one that does not.
    ClipSpec tagged = probetest::VideoOnlyClip();
    // TPE1, TALB and TCOM must come out as artist, album and composer. MOOD has no such
    // translation and has to pass through unchanged.
    tagged.metadata = {{"TPE1", "Someone"}, {"TALB", "An album"}, {"TCOM", "Bach"}, {"MOOD", "calm"}};
    MakeClip(dir, "tags.mkv", tagged);
    // Streams whose only tag is their language.
    MakeClip(dir, "two.ts", probetest::TwoProgramClip());
    // The first entry leaves stream 0 as it is. The second gives stream 1 a language and, with
    // 0/1, no pixel shape.
    probetest::remux(dir.file("two.ts"), dir.file("lang.ts"), "mpegts",
                     {{}, {{{"language", "fre"}}, {0, 1}}});

    TAVProbe probe;
    auto lines = infoLines(probe, dir.file("tags.mkv").string());
    const int block = findLine(lines, "Metadata:");
    ASSERT_GE(block, 0) << joined(lines);
    const int firstStream = findLine(lines, "Stream #");
    // The container's tags are the lines between its heading and the first stream line. They are
    // searched without regard to order, since the muxer may add tags of its own.
    const std::vector<std::string> tagLines(lines.begin() + block + 1, lines.begin() + firstStream);
    for (const char* expected : {"  artist          : Someone", "  album           : An album",
                                 "  composer        : Bach", "  MOOD            : calm"})
        EXPECT_NE(std::find(tagLines.begin(), tagLines.end(), expected), tagLines.end())
            << expected << "\n" << joined(lines);
    // Stream blocks are indented under their stream line.
    EXPECT_EQ(lines[firstStream + 1], "  Metadata:");
    EXPECT_EQ(lines[firstStream + 2].rfind("    ", 0), 0u) << lines[firstStream + 2];

    lines = infoLines(probe, dir.file("lang.ts").string());
    const int audio = findLine(lines, "Stream #1");
    ASSERT_GE(audio, 0) << joined(lines);
    EXPECT_NE(lines[audio].find("Stream #1[0x101](fre), 1/90000: Audio: mp2"), std::string::npos)
        << lines[audio];
    // Makes sure a line follows before it is read below.
    ASSERT_LT(audio + 1, static_cast<int>(lines.size()));
    // The language already stands in parentheses on the stream line, so a stream with no other tag
    // gets no Metadata block and the next stream follows at once.
    EXPECT_EQ(lines[audio + 1].rfind("Stream #2", 0), 0u) << joined(lines);
}

TEST(ProbeText, ProgramsListTheirStreamsOnce) {
    TempDir dir;
    TAVProbe probe;
    const auto lines = infoLines(probe, MakeClip(dir, "two.ts", probetest::TwoProgramClip()));
    const int first = findLine(lines, "Program ");
    ASSERT_GE(first, 0) << joined(lines);
    // Only the beginnings of the lines. A program's heading gives its number and then
    // provider@name, built from the same two values its Metadata block lists, and its streams
    // follow directly beneath it.
    const std::vector<std::string> expected = {
        "Program 1 FFmpeg@Program 1",
        "  Metadata:",
        "    service_name    : Program 1",
        "    service_provider: FFmpeg",
        "Stream #0[0x100]",
        "Stream #1[0x101]",
        "Program 2 FFmpeg@Program 2",
        "  Metadata:",
        "    service_name    : Program 2",
        "    service_provider: FFmpeg",
        "Stream #2[0x102]",
        "Stream #3[0x103]",
    };
    // The exact total proves the "once": if streams shown under a program were listed again at the
    // end, there would be more than these 12 lines after the container part.
    ASSERT_EQ(lines.size(), first + expected.size()) << joined(lines);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[first + i].rfind(expected[i], 0), 0u)
            << "line " << first + i << ": " << lines[first + i] << "\nexpected: " << expected[i];
}

// Covers the formatting of negative times. Integer division turns -500000 / 1000000 into 0, which
// has no sign, so the minus has to be handled apart from the whole seconds. The fraction always
// has six digits, so -7 microseconds reads -0.000007.
TEST(ProbeText, StartTimesKeepTheirSign) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.000000"},          {1400000, "1.400000"},    {123456789, "123.456789"},
        {-500000, "-0.500000"},   {-1500000, "-1.500000"},  {-7, "-0.000007"},
    };
    for (const auto& [us, text] : cases) EXPECT_EQ(probe_detail::SecondsText(us), text) << us;
}

}  // namespace
}  // namespace kolmo
