// SPDX-License-Identifier: GPL-2.0-or-later
// What the windows say about files, profiles and running conversions, worked
// out without a window: the names the next batch writes, lengths as a clock
// shows them, speed, time left and expected size, and a profile in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/settings/IniFile.h"
#include "app/batch/OutputName.h"
#include "app/profiles/ProfileSummary.h"
#include "app/batch/TaskRate.h"
#include "app/batch/TrimmedLength.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

// Two sources with one name share the folder: the second takes the next free
// name, as the batch makes the first output before it names the second; a
// file on disk is skipped; an unchecked row takes no name from the others.
TEST(PlanOutputNames, EachRowGetsTheNameTheBatchWillWrite) {
    TempDir dir;
    const std::string out = dir.path().string();
    std::ofstream(dir.file("b_(new).avi")) << "x";
    const std::vector<std::string> sources{"/x/a.mp4", "/y/a.mov", "/x/b.mp4", "/z/a.mkv", "/w/a.mp4"};
    const std::vector<bool> convert{true, true, true, false, true};
    const auto names = PlanOutputNames(out, sources, convert, ".avi");
    EXPECT_EQ(names, (std::vector<std::string>{out + "/a_(new).avi", out + "/a_(new_1).avi", out + "/b_(new_1).avi",
                                               out + "/a_(new_2).avi", out + "/a_(new_2).avi"}));
    EXPECT_EQ(PlanOutputNames(out, {"/x/a.mp4"}, {true}, ".avi")[0], FreeOutputName(out, "/x/a.mp4", ".avi"));
}

TEST(ClockLength, MinutesUnderAnHourHoursFromThenTenthsWhenThere) {
    const struct {
        std::int64_t us;
        const char* text;
    } cases[] = {
        {7'500'000, "0:07.5"},      {95'700'000, "1:35.7"},      {20'000'000, "0:20"},
        {3'725'600'000, "1:02:05.6"}, {3'600'000'000, "1:00:00"}, {59'960'000, "1:00"},
        {40'000, "0:00"},           {0, ""},                      {-5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ClockLength(c.us), c.text) << c.us;
}

TEST(TaskRate, SpeedTimeLeftAndSizeFollowTheReports) {
    TTaskProgress p;
    p.FPS = 25;
    p.TotalDuration = 60'000'000;
    p.CurrentDuration = 15'000'000;
    p.CurrentSize = 1'200'000;
    p.RateDuration = 12'000'000;  // 12 s of the file in 4 s of work: three times real time
    p.RateElapsed = 4'000'000;
    TTaskRate rate = RateOf(p);
    EXPECT_DOUBLE_EQ(rate.Speed, 3.0);
    EXPECT_EQ(rate.RemainingUs, 15'000'000) << "45 s of the file left at 3x";
    EXPECT_EQ(rate.ExpectedBytes, 4'800'000);
    EXPECT_EQ(SpeedText(rate), "25 fps, 3.0x real time");
    EXPECT_EQ(RemainingText(rate), "0:15");
    EXPECT_EQ(ExpectedSizeText(rate), "about 4.8 MB");

    p.RateElapsed = 900'000;  // under a second of work: no speed, no time left yet
    rate = RateOf(p);
    EXPECT_EQ(rate.Speed, 0);
    EXPECT_EQ(RemainingText(rate), "");
    EXPECT_EQ(SpeedText(rate), "25 fps");

    p.CurrentDuration = 1'000'000;  // 1 s of 60: too little to say how large it grows
    EXPECT_EQ(ExpectedSizeText(RateOf(p)), "");
    p.CurrentDuration = 15'000'000;
    p.CurrentSize = 600;  // the header alone so far
    EXPECT_EQ(ExpectedSizeText(RateOf(p)), "");
    p.TotalDuration = 0;  // a length not known: neither time left nor size
    p.RateElapsed = 4'000'000;
    rate = RateOf(p);
    EXPECT_GT(rate.Speed, 0);
    EXPECT_EQ(rate.RemainingUs, -1);
    EXPECT_EQ(rate.ExpectedBytes, -1);
}

TEST(TaskRate, SizesAndTheLastSecond) {
    EXPECT_EQ(ByteSizeText(820'400), "820 kB");
    EXPECT_EQ(ByteSizeText(4'649'000), "4.6 MB");
    EXPECT_EQ(ByteSizeText(1'250'000'000), "1.2 GB");
    TTaskRate rate;
    rate.RemainingUs = 200'000;
    EXPECT_EQ(RemainingText(rate), "0:01") << "a moment left still shows a second";
    rate.RemainingUs = 3'661'000'000;
    EXPECT_EQ(RemainingText(rate), "1:01:01");
}

TEST(ProfileSummary, ContainerCodecsSizeAndBitRate) {
    TempDir dir;
    const IniFile formatIni((std::filesystem::path(KOLMO_SOURCE_DATA_DIR) / "kolmopspformat.ini").string());
    IniFile settings(dir.file("settings.ini").string());
    const auto summary = [&](int code) { return ProfileSummary(TProfileChoices(settings, formatIni, code)); };
    EXPECT_EQ(summary(0), "MP4 \xc2\xb7 MPEG-4 + AAC \xc2\xb7 480x272 \xc2\xb7 768 kbit/s");
    EXPECT_EQ(summary(300), "MP3 \xc2\xb7 MP3 \xc2\xb7 128 kbit/s") << "sound only: no size";
    EXPECT_EQ(summary(402), "MP4 \xc2\xb7 H.265 + AAC \xc2\xb7 1920x1080 \xc2\xb7 4000 kbit/s");
    settings.WriteString("formatInfo0", "paraVideoEncoder", "libx264");
    settings.WriteString("formatInfo0", "paraVideoSize", "720x480");
    EXPECT_EQ(summary(0), "MP4 \xc2\xb7 H.264 + AAC \xc2\xb7 720x480 \xc2\xb7 768 kbit/s") << "the user's choices";
    EXPECT_EQ(CodecDisplayName("pcm_s16le"), "PCM");
    EXPECT_EQ(CodecDisplayName("theora"), "THEORA");
}
