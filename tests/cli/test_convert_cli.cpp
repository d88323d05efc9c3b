// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert as a user runs it: a real process, its own settings folder and
// home, generated clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RunProgram.h"
#include "TextSubtitleClip.h"
#include "support/MediaMaker.h"
#include "services/Bitmap24.h"
#include "support/PictureReader.h"

#include <QImage>

using namespace kolmo::clitest;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

class ConvertCli : public ::testing::Test {
protected:
    // A fresh install: an empty settings folder and a home without output folder.
    RunResult run(const std::vector<std::string>& args, const std::string& interruptOn = {},
                  std::map<std::string, std::string> env = {}) {
        env.insert({{"HOME", home().string()},
                    {"KOLMO_CONFIG_DIR", (dir.path() / "config").string()},
                    {"KOLMO_DATA_DIR", ""}});
        return RunProgram(KOLMO_CONVERT_EXE, args, env, interruptOn);
    }

    fs::path home() const { return dir.path() / "home"; }

    // A two-second clip whose stated length is in its header, cut after
    // numerator/denominator of its bytes.
    fs::path cutClip(const std::string& name, std::size_t numerator, std::size_t denominator) {
        ClipSpec spec;
        spec.durationSeconds = 2.0;
        spec.muxerOptions = {{"movflags", "+faststart"}};
        const fs::path whole = dir.file("whole.mp4"), cut = dir.file(name);
        makeClip(whole, spec);
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * numerator / denominator);
        return cut;
    }

    std::string clip(const std::string& name, double seconds = 1.0) {
        ClipSpec spec;
        spec.durationSeconds = seconds;
        const fs::path path = dir.file(name);
        makeClip(path, spec);
        return path.string();
    }

    TempDir dir;
};

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(ConvertCli, AFreshInstallConvertsIntoTheDefaultFolder) {
    const std::string source = clip("holiday.mp4");
    const RunResult r = run({source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Profile 1: PSP MPEG-4 Normal Quality (*.mp4)"), std::string::npos) << r.output;
    const fs::path output = home() / "videoconverter" / "holiday_(new).mp4";
    ASSERT_TRUE(fs::exists(output)) << r.output;
    const ClipInfo info = readClip(output);
    ASSERT_NE(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, 320) << "the profile's default frame size";
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_AUDIO)->codecName, "aac");
    EXPECT_FALSE(fs::exists(dir.path() / "config" / "kolmopspvideoconverter.ini")) << "the settings stay untouched";
}

TEST_F(ConvertCli, TwoFilesGiveTwoOutputsAndAFailureIsNamed) {
    const std::string a = clip("a.mp4"), b = clip("b.mp4");
    const fs::path out = dir.path() / "out";
    RunResult r = run({"--profile", "300", "--jobs", "2", "--out", out.string(), a, b});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"a_(new).mp3", "b_(new).mp3"}));

    std::ofstream(dir.file("broken.mp4")) << "not a video at all";
    r = run({"--profile", "300", "--out", out.string(), a, dir.file("broken.mp4").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("broken.mp4  FAILED"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 of 2 converted."), std::string::npos) << r.output;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"a_(new).mp3", "a_(new_1).mp3", "b_(new).mp3"}))
        << "earlier outputs are never replaced";
}

// Files refused while the batch is made (one the crop leaves nothing of, one
// that is no media file) take nothing with them: the others around them
// convert, each into its own output, and only theirs are written.
TEST_F(ConvertCli, FilesRefusedAmongOthersLeaveTheRestConverting) {
    ClipSpec spec;
    spec.durationSeconds = 0.5;
    spec.width = 160;
    spec.height = 120;
    makeClip(dir.file("small.mp4"), spec);
    spec.width = 320;
    spec.height = 240;
    makeClip(dir.file("big.mp4"), spec);
    makeClip(dir.file("other.mp4"), spec);
    std::ofstream(dir.file("broken.mp4")) << "not a video at all";
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "202", "--size", "as source", "--jobs", "2", "--crop", "0,0,100,100", "--out",
                             out.string(), dir.file("small.mp4").string(), dir.file("big.mp4").string(),
                             dir.file("broken.mp4").string(), dir.file("other.mp4").string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("leaves nothing of the 160x120 picture"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("broken.mp4  FAILED"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 of 4 converted."), std::string::npos) << r.output;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"big_(new).mp4", "other_(new).mp4"}));
    for (const char* name : {"big_(new).mp4", "other_(new).mp4"}) {
        const ClipInfo info = readClip(out / name);
        const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << name;
        EXPECT_EQ(video->width, 320) << name << ": its own picture's size";
    }
}

// A sound-only profile keeps no picture: it asks for no frame size, and a
// crop or a picture it cannot read (a damaged video stream) does not stop it.
TEST_F(ConvertCli, AnAudioProfileMindsNoPicture) {
    const std::string source = clip("small.mp4", 0.5);
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "300", "--crop", "0,0,100,100", "--out", out.string(), source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("frame size"), std::string::npos) << r.output;
    const ClipInfo info = readClip(out / "small_(new).mp3");
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_NE(info.firstStream(AVMEDIA_TYPE_AUDIO), nullptr);
}

// A list file gives files profiles of their own: each converts with its own
// (the command line's choices on top), the others with the batch's, in the
// list's order; a path counts from the list's folder.
TEST_F(ConvertCli, AListGivesEachFileItsOwnProfile) {
    clip("a.mp4", 0.5);
    clip("b.mp4", 0.5);
    std::ofstream(dir.file("list.txt")) << "# the queue\n300\ta.mp4\n\nb.mp4\n204\t" << dir.file("b.mp4").string()
                                        << "\n";
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "202", "--size", "176x144", "--list", dir.file("list.txt").string(),
                             "--out", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"a_(new).mp3", "b_(new).avi", "b_(new).mp4"}));
    EXPECT_LT(r.output.find("a.mp4"), r.output.find("b.mp4")) << "the list's order";
    for (const char* name : {"b_(new).avi", "b_(new).mp4"}) {
        const StreamInfo* video = readClip(out / name).firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << name;
        EXPECT_EQ(video->width, 176) << name << ": the command line's size holds for every profile";
    }
    EXPECT_EQ(readClip(out / "a_(new).mp3").firstStream(AVMEDIA_TYPE_VIDEO), nullptr);

    const std::pair<const char*, const char*> wrong[] = {
        {"999\ta.mp4\n", "no profile has the code 999"},
        {"My: nobody\ta.mp4\n", "no My profile named \"nobody\""},
        {"204\t\n", "line 1"},
    };
    for (const auto& [line, says] : wrong) {
        std::ofstream(dir.file("bad.txt")) << line;
        const RunResult bad = run({"--list", dir.file("bad.txt").string(), "--out", (dir.path() / "none").string()});
        EXPECT_EQ(bad.exitCode, 2) << line << bad.output;
        EXPECT_NE(bad.output.find(says), std::string::npos) << bad.output;
        EXPECT_FALSE(fs::exists(dir.path() / "none")) << "nothing converted";
    }
}

TEST_F(ConvertCli, TrimCropAndOverrides) {
    const std::string source = clip("long.mp4", 3.0);
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "202", "--out", out.string(), "--trim", "0.5-2", "--size", "162x121",
                             "--zoom", "full", "--crop", "10,10,0,0", "--acodec", "mp3", source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("using 162x120"), std::string::npos) << "an odd size is corrected and said";
    const ClipInfo info = readClip(out / "long_(new).mp4");
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 162);
    EXPECT_EQ(video->height, 120);
    EXPECT_NEAR(video->durationSeconds, 1.5, 0.1) << "only the trimmed span is converted";
    EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_AUDIO)->codecName, "mp3");
}

TEST_F(ConvertCli, TextSubtitlesAreKeptWhereTheContainerCarriesThem) {
    const fs::path withSubtitles = dir.file("film.mkv");
    AddTextSubtitles(clip("plain.mp4"), withSubtitles, 1);
    const struct {
        const char* profile;
        const char* output;
        int subtitleStreams;
    } cases[] = {{"2602", "film_(new).mp4", 1}, {"2500", "film_(new).mkv", 1}, {"2604", "film_(new).avi", 0},
                 {"102", "film_(new).mp4", 0} /* an iPhone profile: the device's container, no subtitles */};
    for (const auto& c : cases) {
        const fs::path out = dir.path() / c.profile;
        const RunResult r = run({"--edition", "general", "--profile", c.profile, "--out", out.string(),
                                 withSubtitles.string()});
        ASSERT_EQ(r.exitCode, 0) << c.profile << "\n" << r.output;
        const ClipInfo info = readClip(out / c.output);
        EXPECT_NE(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr) << c.profile;
        EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_SUBTITLE), c.subtitleStreams) << c.profile;
    }
}

// A phone video comes out upright from 8-bit, 10-bit and 4:2:2 pictures:
// taller than wide, with the stored top row of its sideways pictures (no
// green in the test picture) on the right and its bottom row (full green) on
// the left.
TEST_F(ConvertCli, APhoneVideoComesOutUpright) {
    const struct {
        const char* name;
        const char* codec;
        const char* pixelFormat;  // empty: the encoder's first
    } cases[] = {{"plain", "mpeg4", ""}, {"deep", "libx264", "yuv420p10le"}, {"wide", "libx264", "yuv422p"}};
    for (const auto& c : cases) {
        ClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.rotation = 90;  // stored 320x240, shown 240x320
        spec.videoCodec = c.codec;
        spec.pixelFormat = c.pixelFormat;
        const fs::path source = dir.file(std::string(c.name) + ".mp4");
        makeClip(source, spec);
        const fs::path out = dir.path() / "out";
        const RunResult r = run({"--profile", "202", "--size", "as source", "--zoom", "full", "--out", out.string(),
                                 source.string()});
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        const fs::path converted = out / (std::string(c.name) + "_(new).mp4");
        const ClipInfo info = readClip(converted);
        ASSERT_NE(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr) << c.name;
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->width, 240) << c.name;
        EXPECT_EQ(info.firstStream(AVMEDIA_TYPE_VIDEO)->height, 320) << c.name;
        kolmo::Bitmap24 picture;
        ReadBitmap(converted, 0.5, picture);
        ASSERT_EQ(picture.Width(), 240) << c.name;
        constexpr int kGreen = 1;
        EXPECT_LT(MeanLevel(picture, picture.Width() - 2, 0, 2, picture.Height(), kGreen), 70) << c.name;
        EXPECT_GT(MeanLevel(picture, 0, 0, 2, picture.Height(), kGreen), 180) << c.name;
    }
}

// The crop given on the command line keeps that part of the picture in each
// zoom mode, also with margins of 0 (a four-colour clip: the middle of the
// output is the colour of the quadrant kept).
TEST_F(ConvertCli, TheCropKeepsThePartAskedForInEveryZoomMode) {
    ClipSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.quadrants = true;
    spec.audio = false;
    spec.durationSeconds = 0.4;
    makeClip(dir.file("four.mp4"), spec);
    const struct {
        const char* zoom;
        const char* crop;  // top, bottom, left, right
        int quadrant;
    } cases[] = {{"lbox", "0,180,0,320", 0}, {"full", "180,0,320,0", 3}, {"pan", "20,200,340,40", 1},
                 {"center", "180,0,0,320", 2}};
    for (const auto& c : cases) {
        const fs::path out = dir.path() / c.zoom;
        const RunResult r = run({"--profile", "204", "--size", "320x240", "--zoom", c.zoom, "--crop", c.crop,
                                 "--out", out.string(), dir.file("four.mp4").string()});
        ASSERT_EQ(r.exitCode, 0) << c.zoom << "\n" << r.output;
        const TPicture p = readPicture(out / "four_(new).avi", 0.2);
        const auto centre = p.at(p.width / 2, p.height / 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(centre[i], kQuadrantColours[c.quadrant][i], 48) << c.zoom << " " << c.crop << " byte " << i;
    }
}

// A text watermark at 5 %, 5 % of a phone video lands in the top left corner
// of the upright picture, where the effects dialog showed it.
TEST_F(ConvertCli, AWatermarkOnAPhoneVideoIsPlacedOnTheUprightPicture) {
    ClipSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.rotation = 90;
    spec.audio = false;
    spec.durationSeconds = 0.4;
    makeClip(dir.file("phone.mp4"), spec);
    const std::vector<std::string> common = {"--profile", "204", "--size", "as source", "--zoom", "full"};
    auto convert = [&](const std::string& folder, const std::vector<std::string>& extra, kolmo::Bitmap24& picture) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--out", (dir.path() / folder).string(), dir.file("phone.mp4").string()});
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ReadBitmap(dir.path() / folder / "phone_(new).avi", 0.2, picture);
    };
    kolmo::Bitmap24 plain, marked;
    convert("plain", {}, plain);
    convert("marked", {"--text", "MMMM", "--text-pos", "5%,5%", "--font", "DejaVu Sans,14,#FFFF00,bold"}, marked);
    ASSERT_EQ(marked.Width(), 180);
    ASSERT_EQ(marked.Height(), 320);
    // Where the two pictures differ is where the text went.
    int left = marked.Width(), top = marked.Height(), right = -1, bottom = -1;
    for (int y = 0; y < marked.Height(); ++y)
        for (int x = 0; x < marked.Width(); ++x) {
            const uint8_t* a = marked.ScanLine(y) + x * 3;
            const uint8_t* b = plain.ScanLine(y) + x * 3;
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 90) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "the text was drawn";
    EXPECT_NEAR(left, 9, 6) << "5 % across";
    EXPECT_NEAR(top, 16, 8) << "5 % down";
    EXPECT_LT(right, marked.Width() * 3 / 4);
    EXPECT_LT(bottom, marked.Height() / 4) << "the text reads across the top, not down the side";
}

TEST_F(ConvertCli, EffectsAndWatermarksApplyToEveryFile) {
    ClipSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.audio = false;
    makeClip(dir.file("a.mp4"), spec);
    spec.width = 320;  // the image lands by percentage on each file's own picture
    spec.height = 240;
    makeClip(dir.file("b.mp4"), spec);
    // A black image multiplied onto the lower right quarter.
    QImage black(400, 400, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(QString::fromStdString(dir.file("mark.png").string())));
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "202", "--size", "as source", "--out", out.string(), "--image",
                             dir.file("mark.png").string(), "--image-pos", "50%,50%", "--style", "2", "--text",
                             "Hi", "--font", "DejaVu Sans,12,#FFFFFF", dir.file("a.mp4").string(),
                             dir.file("b.mp4").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"a_(new).mp4", "b_(new).mp4"}) {
        kolmo::Bitmap24 picture;
        ReadBitmap(out / name, 0.5, picture);
        const int w = picture.Width(), h = picture.Height();
        EXPECT_LT(MeanLevel(picture, w / 2 + 4, h / 2 + 4, w / 2 - 8, h / 2 - 8), 12) << name << ": black quarter";
        EXPECT_GT(MeanLevel(picture, 4, h / 2 + 4, w / 2 - 8, h / 2 - 8), 60) << name << ": the rest untouched";
    }
}

TEST_F(ConvertCli, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no files to convert"},
        {{"--size", "big", "x.mp4"}, "is not a frame size"},
        {{"--volume", "110", "x.mp4"}, "is not one of 25"},
        {{"--trim", "5-2", "x.mp4"}, "is not after the start"},
        {{"--crop", "1,2,3", "x.mp4"}, "TOP,BOTTOM,LEFT,RIGHT"},
        {{"--vcodec", "theora", "x.mp4"}, "unknown video encoder"},
        {{"--profile", "999", clip("x.mp4")}, "no profile has the code 999"},
        {{"--jobs", "0", "x.mp4"}, "1 to 8"},
        {{"--brightness", "600", "x.mp4"}, "0 to 512"},
        {{"--contrast", "-101", "x.mp4"}, "-100 to 100"},
        {{"--exposure", "-256", "x.mp4"}, "-255 to 512"},
        {{"--alpha", "256", "x.mp4"}, "0 to 255"},
        {{"--style", "3", "x.mp4"}, "1 to 2"},
        {{"--text-pos", "120%,5%", "x.mp4"}, "outside 0..100 percent"},
        {{"--image-pos", "5", "x.mp4"}, "expected X%,Y%"},
        {{"--font", "Sans,5,#FFFFFF", "x.mp4"}, "outside 7..70"},
        {{"--font", "Sans,12,white", "x.mp4"}, "is not #RRGGBB"},
        {{"--font", "Sans,12,#FFFFFF,wide", "x.mp4"}, "is not bold or italic"},
        {{"--image", "/no/such/mark.png", "x.mp4"}, "is not a file"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

// Numbers outside what the encoders take are refused before anything is
// converted, naming the value and the range.
TEST_F(ConvertCli, NumbersOutsideTheirRangesAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--size", "0x0"}, "--size 0x0: the width and height must be 16 to 8192"},
        {{"--size", "-640x480"}, "--size -640x480: the width and height must be 16 to 8192"},
        {{"--size", "8200x480"}, "--size 8200x480: the width and height must be 16 to 8192"},
        {{"--fps", "1e9"}, "--fps 1e9: the frame rate must be 1 to 240 pictures a second"},
        {{"--fps", "0"}, "--fps 0: the frame rate must be 1 to 240 pictures a second"},
        {{"--vbitrate", "-900"}, "--vbitrate -900: the video bit rate must be a whole number of 1 to 1000000 kbit/s"},
        {{"--vcodec", "h264", "--vbitrate", "900000"},
         "--vbitrate 900000: the video bit rate must be a whole number of 1 to 800000 kbit/s"},
        {{"--acodec", "mp3", "--abitrate", "448"}, "--abitrate 448: the audio bit rate must be 1 to 320 kbit/s"},
    };
    const std::string source = clip("x.mp4");
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(source);
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(home() / "videoconverter")) << "nothing was converted";
}

TEST_F(ConvertCli, ListsTheCatalogueAndDescribesAFile) {
    RunResult r = run({"--list-profiles"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("300    General Audio formates    mp3   MP3 MPEG Layer-3 Audio (*.mp3)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 32) << "a heading and 31 profiles";
    r = run({"--edition", "general", "--list-profiles"});
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 127);

    r = run({"--info", clip("x.mp4")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Video:"), std::string::npos) << r.output;
}

// Ctrl-C stops the batch: the file being converted is finished off as far as
// it got, the files after it are not started, and the exit code says so.
TEST_F(ConvertCli, CtrlCStopsTheBatch) {
    const std::string first = clip("first.mp4", 20.0), second = clip("second.mp4", 1.0);
    const RunResult r = run({first, second}, "Profile ");
    EXPECT_EQ(r.exitCode, 130) << r.output;
    EXPECT_NE(r.output.find("Stopping: finishing the current output file..."), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(home() / "videoconverter" / "second_(new).mp4")) << r.output;
}

// A file name with a line break (or an escape sequence) is shown escaped, so
// that each progress, result and summary line stays one line.
TEST_F(ConvertCli, ControlCharactersInANameAreShownEscaped) {
    const std::string source = clip("two\nlines.mp4");
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "300", "--out", out.string(), source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Converted two\\nlines.mp4 -> " + out.string() + "/two\\nlines_(new).mp3"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\ntwo\\nlines.mp4  converted"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("two\nlines"), std::string::npos) << "a name split over two lines";
    EXPECT_TRUE(fs::exists(out / "two\nlines_(new).mp3"));
}

// A stop while a conversion hangs in a library call gives the file up after a
// few seconds without progress, as the window does: it fails with the reason,
// the unfinished file goes, and the program ends.
TEST_F(ConvertCli, AStopThatHangsEndsTheProgramWithoutItsOutput) {
    const std::string source = clip("hang.mp4");
    const RunResult r = run({source}, "av_read_frame blocks",
                            {{"LD_PRELOAD", KOLMO_BLOCKING_READS}, {"KOLMO_TEST_READS_BEFORE_BLOCKING", "20"}});
    EXPECT_EQ(r.exitCode, 130) << r.output;
    EXPECT_NE(r.output.find("hang.mp4  FAILED       The conversion did not stop when asked; its unfinished output was removed."),
              std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(home() / "videoconverter" / "hang_(new).mp4")) << r.output;
}

// A file that ends in the middle of its data fails its conversion: the batch
// names it, converts nothing of it and exits with 1.
TEST_F(ConvertCli, AFileCutShortFailsItsConversion) {
    const fs::path cut = cutClip("cut.mp4", 6, 10);
    const fs::path out = dir.path() / "out";
    const RunResult r = run({"--profile", "300", "--out", out.string(), cut.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("the file is cut short"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cut.mp4  FAILED"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out / "cut_(new).mp3"));
}

// The same file cut at half its length, with the salvage choice: what is
// there converts, marked partial with the share converted, on the console,
// in the JSON lines and in the exit status (3).
TEST_F(ConvertCli, SalvageKeepsWhatAFileCutShortHolds) {
    const fs::path cut = cutClip("half.mp4", 1, 2);
    const fs::path out = dir.path() / "out";
    const fs::path output = out / "half_(new).mp3";

    const RunResult refused = run({"--profile", "300", "--out", out.string(), cut.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("the file is cut short"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(output));

    const RunResult text = run({"--salvage", "--profile", "300", "--out", out.string(), cut.string()});
    EXPECT_EQ(text.exitCode, 3) << text.output;
    EXPECT_NE(text.output.find("half.mp4  partial"), std::string::npos) << text.output;
    ASSERT_TRUE(fs::exists(output)) << text.output;
    EXPECT_GT(fs::file_size(output), 0u);
    // The share converted: about half of the stated length.
    const std::string lead = "source ends at ";
    const std::size_t at = text.output.find(lead);
    ASSERT_NE(at, std::string::npos) << text.output;
    const int percent = std::atoi(text.output.c_str() + at + lead.size());
    EXPECT_GE(percent, 30) << text.output;
    EXPECT_LE(percent, 70) << text.output;
    EXPECT_NE(text.output.find(" % of its stated length"), std::string::npos) << text.output;

    fs::remove(output);
    const RunResult json = run({"--salvage", "--json", "--profile", "300", "--out", out.string(), cut.string()});
    EXPECT_EQ(json.exitCode, 3) << json.output;
    EXPECT_NE(json.output.find("\"outcome\":\"partial\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"partial\":true"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"note\":\"source ends at "), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"partial\":1"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"exit_status\":3"), std::string::npos) << json.output;
}
