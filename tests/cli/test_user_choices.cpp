// SPDX-License-Identifier: GPL-2.0-or-later
// The choices a user of today's converters expects, through kolmo-convert on
// generated clips: constant quality, the audio and subtitle track, subtitles
// burned into the picture, surround sound, fit to size, sizes as limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "RunProgram.h"
#include "support/MediaMaker.h"
#include "support/PictureReader.h"

using namespace kolmo::clitest;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

// Profile codes of the PSP edition.
constexpr const char* kPsp = "0";            // PSP MPEG-4 Excellent Quality
constexpr const char* kMpeg4Video = "202";   // MPEG-4 Video (*.mp4), mpeg-4 or h264
constexpr const char* kPspH264 = "3";        // PSP H.264/AVC Video, 29.97 pictures a second
constexpr const char* kModern720 = "400";    // H.264 720p for phones, tablets and the web
constexpr const char* kModernH265 = "402";   // H.265 1080p
constexpr const char* kModernVp9 = "403";    // VP9 WebM
constexpr const char* kMkvGeneral = "2500";  // MKV - Matroska Video, general edition

class ConvertChoices : public ::testing::Test {
protected:
    RunResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), {"--out", out().string()});
        fs::create_directories(temp());
        return RunProgram(KOLMO_CONVERT_EXE, args,
                          {{"HOME", (dir.path() / "home").string()},
                           {"KOLMO_CONFIG_DIR", (dir.path() / "config").string()},
                           {"KOLMO_DATA_DIR", ""},
                           {"TMPDIR", temp().string()}});
    }
    // The program's temporary folder: nothing of a conversion may stay in it.
    fs::path temp() const { return dir.path() / "tmp"; }
    // Converts and reads the one output back.
    ClipInfo converted(const std::vector<std::string>& args, const std::string& output) {
        const RunResult r = convert(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const fs::path path = out() / output;
        if (!fs::exists(path)) throw std::runtime_error("no output " + path.string() + "\n" + r.output);
        ClipInfo info = readClip(path);
        fs::remove(path);
        return info;
    }
    std::string make(const std::string& name, const ClipSpec& spec) {
        makeClip(dir.file(name), spec);
        return dir.file(name).string();
    }
    fs::path out() const { return dir.path() / "out"; }

    TempDir dir;
};

ClipSpec picture(ClipSpec::Pattern pattern, double seconds = 1.0) {
    ClipSpec spec;
    spec.pattern = pattern;
    spec.durationSeconds = seconds;
    spec.audio = false;
    return spec;
}

}  // namespace

// The same quality costs a flat picture few bits and a busy one many; the
// number moves the size; the picture keeps its small size in a modern
// profile (no upscaling).
TEST_F(ConvertChoices, ConstantQualitySpendsTheBitsEachPictureNeeds) {
    const std::string flat = make("flat.mp4", picture(ClipSpec::Pattern::Flat));
    const std::string busy = make("busy.mp4", picture(ClipSpec::Pattern::Noise));
    struct Case {
        const char* name;
        std::vector<std::string> profile;
        const char* ext;
        int best, smallest;
    };
    const Case cases[] = {{"x264", {"--profile", kMpeg4Video, "--vcodec", "h264"}, "mp4", 18, 28},
                          {"MPEG-4", {"--profile", kMpeg4Video}, "mp4", 2, 12},
                          {"x265", {"--profile", kModernH265}, "mp4", 20, 32},
                          {"VP9", {"--profile", kModernVp9}, "webm", 20, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = [&](const std::string& source, int quality) {
            std::vector<std::string> args = c.profile;
            args.insert(args.end(), {"--quality", std::to_string(quality), source});
            const RunResult r = convert(args);
            EXPECT_EQ(r.exitCode, 0) << r.output;
            const fs::path output = out() / (fs::path(source).stem().string() + "_(new)." + c.ext);
            const ClipInfo info = readClip(output);
            EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, 160) << "a small picture stays small";
            const auto bytes = static_cast<std::int64_t>(fs::file_size(output));
            fs::remove(output);
            return bytes;
        };
        const int middle = (c.best + c.smallest) / 2;
        const std::int64_t flatBytes = size(flat, middle), busyBytes = size(busy, middle);
        EXPECT_LT(flatBytes * 4, busyBytes) << "flat " << flatBytes << " busy " << busyBytes;
        const std::int64_t bestBytes = size(busy, c.best), smallestBytes = size(busy, c.smallest);
        EXPECT_GT(bestBytes, smallestBytes * 3 / 2) << "best " << bestBytes << " smallest " << smallestBytes;
    }
}

TEST_F(ConvertChoices, TheChosenAudioTrackIsTheOneConverted) {
    ClipSpec spec;
    spec.durationSeconds = 1.0;
    spec.audioLanguages = {"eng", "fre"};  // 440 Hz and 880 Hz
    const std::string source = make("two languages.mkv", spec);
    const auto tone = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--profile", kMpeg4Video});
        extra.push_back(source);
        const ClipInfo info = converted(extra, "two languages_(new).mp4");
        EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_AUDIO), 1);
        return info.firstStream(AVMEDIA_TYPE_AUDIO)->toneHz;
    };
    // The leading silence of the encoders lowers the count a little.
    EXPECT_NEAR(tone({}), 440, 44) << "the file's default track, as before";
    EXPECT_NEAR(tone({"--audio-track", "2"}), 880, 88);
    EXPECT_NEAR(tone({"--audio-track", "1"}), 440, 44);
    const RunResult info = convert({"--info", source});
    EXPECT_NE(info.output.find("Audio track 2: fre, aac, 2 channels"), std::string::npos) << info.output;
    const RunResult r = convert({"--profile", kMpeg4Video, "--audio-track", "3", source});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("The file has no audio track 3"), std::string::npos) << r.output;
}

// A subtitle file beside the video, drawn into the picture: the bottom of the
// picture changes while a line is shown and only then, the top never.
TEST_F(ConvertChoices, BurnedSubtitlesShowOnlyWhileTheyAreOn) {
    ClipSpec spec = picture(ClipSpec::Pattern::Flat, 2.0);
    spec.width = 320;
    spec.height = 240;
    const std::string source = make("talk.mp4", spec);
    writeSrt(dir.file("talk.srt"), {{0.6, 1.3, "WWWW MMMM"}});
    const RunResult r = convert({"--profile", kMpeg4Video, "--burn-subtitles", source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path output = out() / "talk_(new).mp4";
    const auto difference = [&](double seconds, int top, int bottom) {
        const TPicture p = readPicture(output, seconds);
        int most = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < p.width; ++x)
                for (std::uint8_t v : p.at(x, y)) most = std::max(most, std::abs(int(v) - 128));
        return most;
    };
    EXPECT_LT(difference(0.3, 160, 240), 12) << "no line yet";
    EXPECT_GT(difference(0.9, 160, 240), 60) << "the line is drawn at the bottom";
    EXPECT_LT(difference(0.9, 0, 120), 12) << "the rest of the picture is untouched";
    EXPECT_LT(difference(1.7, 160, 240), 12) << "the line is gone";
}

TEST_F(ConvertChoices, ATextTrackOfTheFileIsBurnedInWhenChosen) {
    ClipSpec spec = picture(ClipSpec::Pattern::Flat, 1.0);
    spec.width = 320;
    spec.height = 240;
    spec.subtitleCodec = "subrip";  // "First line", then "Second line"
    const std::string source = make("film.mkv", spec);
    const RunResult r = convert({"--profile", kMpeg4Video, "--subtitle-track", "1", "--burn-subtitles", source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path output = out() / "film_(new).mp4";
    EXPECT_EQ(readClip(output).countStreams(AVMEDIA_TYPE_SUBTITLE), 0) << "drawn, not carried as well";
    const TPicture p = readPicture(output, 0.2);
    int most = 0;
    for (int y = 160; y < 240; ++y)
        for (int x = 0; x < p.width; ++x)
            for (std::uint8_t v : p.at(x, y)) most = std::max(most, std::abs(int(v) - 128));
    EXPECT_GT(most, 60) << "the line is drawn";
}

TEST_F(ConvertChoices, SurroundStaysSurroundWhereTheProfileCarriesIt) {
    ClipSpec spec;
    spec.durationSeconds = 1.0;
    spec.audioCodec = "ac3";
    spec.channels = 6;
    spec.sampleRate = 48000;
    const std::string source = make("concert.mkv", spec);
    const ClipInfo mkv = converted({"--edition", "general", "--profile", kMkvGeneral, source}, "concert_(new).mkv");
    EXPECT_EQ(mkv.firstStream(AVMEDIA_TYPE_AUDIO)->channels, 6);
    EXPECT_EQ(mkv.firstStream(AVMEDIA_TYPE_AUDIO)->channelLayout, "5.1") << "AAC's standard 5.1, as players place it";
    const ClipInfo modern = converted({"--profile", kModern720, "--channels", "source", source}, "concert_(new).mp4");
    EXPECT_EQ(modern.firstStream(AVMEDIA_TYPE_AUDIO)->channels, 6);
    EXPECT_EQ(modern.firstStream(AVMEDIA_TYPE_AUDIO)->channelLayout, "5.1");
    const ClipInfo psp = converted({"--profile", kPsp, "--channels", "source", source}, "concert_(new).mp4");
    EXPECT_EQ(psp.firstStream(AVMEDIA_TYPE_AUDIO)->channels, 2) << "the PSP plays stereo";
}

// 60 s of a busy picture, small so that both passes take seconds.
TEST_F(ConvertChoices, FitToSizeLandsWithinFivePercent) {
    ClipSpec spec = picture(ClipSpec::Pattern::Noise, 60.0);
    spec.audio = true;
    const std::string source = make("long.mp4", spec);
    // The PSP's H.264 profile converts the 25 pictures a second to 29.97:
    // both passes must repeat the same pictures, or the second finds the
    // first's statistics short ("Incomplete MB-tree stats file").
    // (Noise at the PSP's 480x272 needs more than 5 MB even at the coarsest
    // quantiser.)
    const struct {
        std::vector<std::string> args;
        int megabytes;
    } cases[] = {{{"--profile", kMpeg4Video, "--vcodec", "h264"}, 5}, {{"--profile", kPspH264}, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fit-size", std::to_string(c.megabytes), source});
        const RunResult r = convert(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path output = out() / "long_(new).mp4";
        const double bytes = static_cast<double>(fs::file_size(output));
        EXPECT_NEAR(bytes / (c.megabytes * 1e6), 1.0, 0.05) << bytes;
        EXPECT_NEAR(readClip(output).durationSeconds(), 60.0, 0.2);
        fs::remove(output);
        EXPECT_FALSE(fs::exists("x264_2pass.log")) << "the encoder's statistics stay out of the working folder";
        EXPECT_TRUE(fs::is_empty(temp())) << "the first pass's statistics are gone";
    }
}

TEST_F(ConvertChoices, ModernProfilesTakeTheirSizeAsALimit) {
    struct Case {
        int width, height;
        int expectWidth, expectHeight;
    };
    const Case cases[] = {{1024, 768, 960, 720}, {720, 406, 720, 406}, {720, 1280, 404, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ClipSpec spec = picture(ClipSpec::Pattern::Gradient, 0.2);
        spec.width = c.width;
        spec.height = c.height;
        const std::string source = make("shape.mp4", spec);
        const ClipInfo info = converted({"--profile", kModern720, source}, "shape_(new).mp4");
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, c.expectWidth);
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->height, c.expectHeight);
    }
}
