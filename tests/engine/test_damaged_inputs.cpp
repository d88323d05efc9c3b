// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged inputs: generated clips with deterministic damage (seeded bit
// flips, truncations, a foreign header, a broken timestamp) converted by a
// few jobs. Every run ends within a bounded time with an output or a
// message, never an abort, and leaves no empty file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "DamagedMedia.h"
#include "EngineRunner.h"
#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "engine/open/StatedLength.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr auto kRunBound = 20s;

// Opens, converts on the engine's own thread and waits at most kRunBound;
// an engine still running then is stopped.
BoundedResult convert(const std::filesystem::path& in, const std::filesystem::path& out, const OptionList& options,
                      const std::function<void(TFFmpeg&)>& whileRunning = {}) {
    return ConvertBounded(in, out, options, kRunBound, whileRunning);
}

// One video tag's time set to 2^31 - 1 ms, about 25 days into the file.
void breakFlvTimestamp(std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(SetFlvVideoTagTime(bytes, 10, 0x7FFFFFFF)) << "the clip has fewer than ten video tags";
}

struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

std::vector<Damage> damages() {
    return {
        {"flips 1", [](auto& b) { FlipBits(b, 1, 30, 64); }},
        {"flips 2", [](auto& b) { FlipBits(b, 2, 30, 64); }},
        {"flips 3", [](auto& b) { FlipBits(b, 3, 300, 16); }},
        {"cut at 60%", [](auto& b) { b.resize(b.size() * 6 / 10); }},
        {"cut at 3 kB", [](auto& b) { b.resize(std::min<std::size_t>(b.size(), 3000)); }},
        {"foreign header", [](auto& b) {
             const std::string riff("RIFF\x10\0\0\0AVI LIST", 16);
             std::copy(riff.begin(), riff.end(), b.begin());
         }},
    };
}

struct Source {
    const char* file;
    ClipSpec spec;
};

std::vector<Source> sources() {
    ClipSpec mp4;  // mpeg4 + aac
    ClipSpec mkv;
    mkv.videoCodec = "libx264";
    mkv.videoOptions = {{"preset", "ultrafast"}};
    mkv.audioCodec = "libmp3lame";
    ClipSpec ts;
    ts.videoCodec = "mpeg2video";
    ts.audioCodec = "mp2";
    ClipSpec flv;
    flv.videoCodec = "flv";
    flv.audioCodec = "libmp3lame";
    return {{"a.mp4", mp4}, {"b.mkv", mkv}, {"c.ts", ts}, {"d.flv", flv}};
}

}  // namespace

TEST(DamagedInputs, EveryRunEndsWithAnOutputOrAMessage) {
    TempDir dir;
    const OptionList jobs[] = {
        {{"vcodec", "mpeg4"}, {"acodec", "mp2"}},
        {{"vcodec", "copy"}, {"acodec", "copy"}},
    };
    const char* outputs[] = {"out.avi", "out.mkv"};
    int converted = 0, refused = 0;
    for (const Source& s : sources()) {
        const auto clean = dir.file(s.file);
        makeClip(clean, s.spec);
        for (const Damage& d : damages()) {
            std::vector<std::uint8_t> bytes = ReadBytes(clean);
            d.apply(bytes);
            const auto damaged = dir.file(std::string("damaged-") + s.file);
            WriteBytes(damaged, bytes);
            for (std::size_t j = 0; j < std::size(jobs); ++j) {
                const std::string what = std::string(s.file) + ", " + d.name + ", job " + std::to_string(j);
                const auto out = dir.file(outputs[j]);
                std::filesystem::remove(out);
                const BoundedResult o = convert(damaged, out, jobs[j]);
                EXPECT_TRUE(o.ended) << what;
                std::error_code ec;
                const bool written = std::filesystem::exists(out) && std::filesystem::file_size(out, ec) > 0;
                EXPECT_FALSE(std::filesystem::exists(out) && !written) << what << ": an empty file stayed";
                if (o.message.empty()) {
                    EXPECT_TRUE(written) << what << ": no output and no message";
                    ++converted;
                } else {
                    ++refused;
                }
            }
        }
    }
    // The damage leaves most clips convertible: the sweep is not all refusals.
    EXPECT_GT(converted, refused / 4) << converted << " converted, " << refused << " refused";
}

// A timestamp 25 days into a one-second file: the video sync must not
// repeat the picture before it for 25 days' worth of frames.
TEST(DamagedInputs, BrokenTimestampDoesNotRunAway) {
    TempDir dir;
    ClipSpec flv;
    flv.videoCodec = "flv";
    flv.audio = false;
    const auto src = dir.file("src.flv");
    makeClip(src, flv);
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    breakFlvTimestamp(bytes);
    WriteBytes(src, bytes);

    LogRecorder log(llWarning);
    const BoundedResult o = convert(src, dir.file("out.avi"), {{"vcodec", "mpeg4"}});
    ASSERT_TRUE(o.ended);
    ASSERT_TRUE(o.finished) << o.message;
    const ClipInfo info = readClip(dir.file("out.avi"));
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_LE(v->decodedFrames, 25 + 250) << "at most the gap bound of duplicates";
    EXPECT_TRUE(log.Contains("timestamp discontinuity")) << log.All();

    // A stop asked for at once ends the run within the bound, too.
    const BoundedResult stopped =
        convert(src, dir.file("stopped.avi"), {{"vcodec", "mpeg4"}}, [](TFFmpeg& e) { e.StopConvert(false); });
    EXPECT_TRUE(stopped.ended);
}

namespace {

// An FLV clip of video and sound (two seconds unless told).
std::filesystem::path flvClip(const TempDir& dir, const std::string& name, double seconds = 2.0) {
    ClipSpec flv;
    flv.videoCodec = "flv";
    flv.durationSeconds = seconds;
    flv.pattern = ClipSpec::Pattern::Flat;  // small, however long
    const auto path = dir.file(name);
    makeClip(path, flv);
    return path;
}

// Rewrites the length the FLV file states in its metadata.
void stateFlvLength(const std::filesystem::path& path, double seconds) {
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::size_t at = FindBytes(bytes, "duration");
    ASSERT_NE(at, std::string::npos);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    const std::size_t value = at + 8 + 1;  // the name, then the AMF number marker
    for (int i = 0; i < 8; ++i) bytes[value + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    WriteBytes(path, bytes);
}

}  // namespace

// One picture's timestamp an hour ahead: the stream goes on from where it
// was, re-encoded or copied, and the output keeps the clip's length.
TEST(DamagedInputs, ATimestampFarAheadIsADiscontinuity) {
    TempDir dir;
    const auto src = flvClip(dir, "jump.flv");
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    const std::int64_t was = FlvVideoTagTime(bytes, 10);
    ASSERT_GE(was, 0);
    ASSERT_TRUE(SetFlvVideoTagTime(bytes, 10, static_cast<std::uint32_t>(was + 3600 * 1000)));
    WriteBytes(src, bytes);

    const std::pair<const char*, OptionList> cases[] = {
        {"re-encoded", {{"vcodec", "mpeg4"}}},
        {"copied", {{"vcodec", "copy"}, {"acodec", "copy"}}},
    };
    for (const auto& [what, options] : cases) {
        SCOPED_TRACE(what);
        LogRecorder log(llWarning);
        const auto out = dir.file(std::string(what) + ".mkv");
        const BoundedResult r = convert(src, out, options);
        ASSERT_TRUE(r.finished) << r.message;
        const ClipInfo info = readClip(out);
        EXPECT_NEAR(info.durationSeconds(), 2.0, 0.3) << info.summary();
        EXPECT_EQ(log.Count("timestamp discontinuity: a timestamp jumps 3600 s ahead"), 1) << log.All();
    }
}

// A file that states one second but holds fifteen: its output is refused
// once it runs past what the stated length allows.
TEST(DamagedInputs, AnOutputFarLongerThanTheSourceStatesFails) {
    TempDir dir;
    const auto src = flvClip(dir, "long.flv", 15.0);
    stateFlvLength(src, 1.0);
    const BoundedResult r = convert(src, dir.file("out.mkv"), {{"vcodec", "mpeg4"}});
    ASSERT_TRUE(r.failed);
    EXPECT_NE(r.message.find("the output would be 11 s long where the source is 1 s"), std::string::npos) << r.message;
}

// A Matroska file whose time scale is damaged states sixteen times its
// length, and every timestamp stretches with it; its streams' own records
// say two seconds, so the sixteen are refused as implausible.
TEST(DamagedInputs, AMatroskaTimeScaleThatDisagreesWithItsStreamsFails) {
    TempDir dir;
    ClipSpec spec;
    spec.durationSeconds = 2.0;
    spec.videoCodec = "mpeg4";
    const auto src = dir.file("stretched.mkv");
    makeClip(src, spec);
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    const std::size_t at = FindBytes(bytes, std::string("\x2a\xd7\xb1\x83\x0f\x42\x40", 7));
    ASSERT_NE(at, std::string::npos) << "a time scale of 1 ms";
    bytes[at + 4] = 0xf4;  // 16 ms
    bytes[at + 5] = 0x24;
    bytes[at + 6] = 0x00;
    WriteBytes(src, bytes);
    const BoundedResult r = convert(src, dir.file("out.avi"), {{"vcodec", "mpeg4"}});
    ASSERT_TRUE(r.failed);
    EXPECT_NE(r.message.find("where the source is 2 s"), std::string::npos) << r.message;
}

TEST(DamagedInputs, StreamLengthRecordsAreReadOnlyWhenWellFormed) {
    const std::pair<const char*, double> cases[] = {
        {"00:00:02.000000000", 2.0}, {"01:02:03.5", 3723.5}, {"00:61:00.0", 0.0}, {"2 s", 0.0},
        {"00:00:02.0 extra", 0.0},   {"", 0.0},
    };
    for (const auto& [text, seconds] : cases) EXPECT_DOUBLE_EQ(TaggedSeconds(text), seconds) << text;
    EXPECT_EQ(TaggedSeconds(nullptr), 0.0);
}

// A stream whose picture size changes midway (two MPEG-1 programs one after
// the other, as a damaged or spliced file gives) through a filter chain:
// the filters were built for the first size, so the later pictures are
// brought to it before they enter; every picture of both parts comes out.
TEST(DamagedInputs, APictureSizeThatChangesMidwayPassesTheFilters) {
    TempDir dir;
    ClipSpec spec;
    spec.videoCodec = "mpeg1video";
    spec.audioCodec = "mp2";  // what an MPEG program stream carries
    spec.durationSeconds = 1.0;
    spec.width = 160;
    spec.height = 120;
    makeClip(dir.file("a.mpg"), spec);
    spec.width = 320;
    spec.height = 240;
    makeClip(dir.file("b.mpg"), spec);
    std::vector<std::uint8_t> bytes = ReadBytes(dir.file("a.mpg"));
    const std::vector<std::uint8_t> second = ReadBytes(dir.file("b.mpg"));
    bytes.insert(bytes.end(), second.begin(), second.end());
    const auto src = dir.file("spliced.mpg");
    WriteBytes(src, bytes);
    const auto out = dir.file("out.avi");
    const BoundedResult r = convert(src, out, {{"vcodec", "mpeg4"}, {"vf", "hflip"}, {"an", "1"}});
    ASSERT_TRUE(r.finished) << r.message;
    const ClipInfo info = readClip(out);
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 160);
    EXPECT_GE(video->decodedFrames, 45) << "the pictures of both parts: " << info.summary();
}
