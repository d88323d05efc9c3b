// Damaged inputs: generated clips with deterministic damage (seeded bit
// flips, truncations, a foreign header, a broken timestamp) converted by a
// few jobs. Every run ends within a bounded time with an output or a
// message, never an abort, and leaves no empty file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DamagedMedia.h"
#include "EngineRunner.h"
#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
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

// A tag of an FLV file: its type and where its 24-bit timestamp sits.
struct FlvTag {
    std::uint8_t type;
    std::size_t timestamp;
};

std::vector<FlvTag> flvTags(const std::vector<std::uint8_t>& bytes) {
    std::vector<FlvTag> tags;
    std::size_t at = 9 + 4;  // file header, first previous-tag size
    while (at + 11 <= bytes.size()) {
        const std::size_t size = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        tags.push_back({bytes[at], at + 4});
        at += 11 + size + 4;
    }
    return tags;
}

// One video tag's time set to 2^31 - 1 ms, about 25 days into the file.
void breakFlvTimestamp(std::vector<std::uint8_t>& bytes) {
    int videoTags = 0;
    for (const FlvTag& tag : flvTags(bytes)) {
        if (tag.type != 9 || ++videoTags != 10) continue;
        bytes[tag.timestamp] = bytes[tag.timestamp + 1] = bytes[tag.timestamp + 2] = 0xFF;
        bytes[tag.timestamp + 3] = 0x7F;  // the extended, most significant byte
        return;
    }
    FAIL() << "the clip has fewer than ten video tags";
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
