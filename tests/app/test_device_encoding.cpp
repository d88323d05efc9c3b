// SPDX-License-Identifier: GPL-2.0-or-later
// What the shipped profiles say of their devices, and what a device's H.264
// encoder is told: the lowest level that takes the picture, its rate and bit
// rate (levels worked out by hand from the standard's table), what the
// device's own limits cap, and the message that refuses what the device
// cannot play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/devices/DeviceEncoding.h"
#include "app/profiles/Edition.h"
#include "app/settings/IniFile.h"
#include "app/profiles/ProfileChoices.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

namespace {

// Runs PlanH264 on hand-made devices and on those of the shipped profiles. The helpers build a
// TDeviceLimits and a TH264Request, and planOf turns the pair into a plan, while the refusal tests
// call PlanH264 directly to see its message. Later tests check how a plan is written as option
// lines and how DeviceLimitsOf reads the limits from a format ini file. The constants below are
// test data of their own, separate from the shipped limits.
TDeviceLimits device(const char* name, TH264Profile profile, int level, int refs, bool bFrames, int peak,
                     int buffer, bool cabac = true, bool weightedP = true) {
    TDeviceLimits d;
    d.Name = name;
    d.H264 = {profile, level, refs, bFrames, peak, buffer, cabac, weightedP};
    return d;
}

// A device that plays everything the standard has.
const TDeviceLimits kAnything = device("test", TH264Profile::High, 52, 16, true, 300000, 300000);
const TDeviceLimits kPsp = device("PSP", TH264Profile::Main, 30, 3, true, 10000, 10000, true, false);
const TDeviceLimits kIpod = device("iPod", TH264Profile::Baseline, 30, 1, false, 1500, 1500, false, false);
const TDeviceLimits kWalkman = device("Walkman", TH264Profile::Baseline, 13, 16, false, 768, 2000, false, false);
const TDeviceLimits kPs3 = device("PS3", TH264Profile::High, 41, 16, true, 62500, 62500);
const TDeviceLimits kAppleTv = device("Apple TV", TH264Profile::Main, 31, 16, true, 5000, 5000, false, false);

// A bit rate of 0 stands for an unknown one. Without extras the peak, buffer and coder are left to
// PlanH264.
TH264Request request(int width, int height, double fps, int kbits, TH264Extras extras = {}) {
    return {{width, height, fps}, kbits, extras};
}

// A refusal fails the check on its text, and the default plan returned then lets the caller's
// remaining checks run instead of reading an empty optional.
TH264Plan planOf(const TDeviceLimits& d, const TH264Request& r) {
    const TH264Decision decision = PlanH264(d, r);
    EXPECT_EQ(decision.Refusal, "");
    return decision.Plan.value_or(TH264Plan{});
}

struct LevelCase {
    int width, height;
    double fps;
    int kbits;
    TH264Profile profile;
    int level;
    const char* why;
};

}  // namespace

TEST(H264Level, TheLowestLevelThatTakesPictureRateAndBitRate) {
    // Sizes count in macroblocks of 16x16 with each side rounded up: 1920x1080 is 120 by 68, or
    // 8160. Multiplied by the frame rate this gives the second limit, so 320x240 at 29.97 is 300
    // macroblocks and 8991 a second. A level has to satisfy picture size, side length, rate and
    // bit rate together, and most rows sit on a limit or just above one.
    const LevelCase cases[] = {
        {176, 144, 15, 64, TH264Profile::Baseline, 10, "QCIF at 15 fps fills level 1 exactly"},
        {176, 144, 15, 128, TH264Profile::Baseline, 11, "above level 1's 64 kbit/s; 1b is not written"},
        {320, 240, 29.97, 768, TH264Profile::Baseline, 13, "8991 macroblocks a second: above 1.2's 6000"},
        {320, 240, 29.97, 1000, TH264Profile::Baseline, 20, "above 1.3's 768 kbit/s"},
        {480, 272, 29.97, 768, TH264Profile::Main, 21, "510 macroblocks: above 2.0's 396 a picture"},
        {720, 480, 29.97, 2000, TH264Profile::Main, 30, "40460 macroblocks a second: above 2.2's 20250"},
        {720, 576, 25, 2000, TH264Profile::Main, 30, "1620 macroblocks at 25 fps: 3.0's limits exactly"},
        {1280, 720, 30, 5000, TH264Profile::Main, 31, "108000 macroblocks a second: 3.1's limit exactly"},
        {1280, 720, 60, 5000, TH264Profile::High, 32, "216000 macroblocks a second"},
        {1920, 1080, 29.97, 10000, TH264Profile::High, 40, "68 rows of macroblocks: 8160 a picture"},
        {1920, 1080, 29.97, 25000, TH264Profile::High, 40, "High takes a quarter more than 4.0's 20000 kbit/s"},
        {1920, 1080, 29.97, 25000, TH264Profile::Main, 41, "Main does not"},
        {1920, 128, 25, 2000, TH264Profile::Main, 31, "960 macroblocks, but 120 a side: above 3.0's 113"},
    };
    for (const LevelCase& c : cases) {
        // Only the profile changes, because the bit rate a level allows depends on it. The rest of
        // kAnything is wide enough that the standard's table decides, not the device.
        TDeviceLimits d = kAnything;
        d.H264.Profile = c.profile;
        EXPECT_EQ(planOf(d, request(c.width, c.height, c.fps, c.kbits)).Level, c.level)
            << c.width << "x" << c.height << " at " << c.fps << " fps, " << c.kbits << " kbit/s: " << c.why;
    }
}

TEST(H264Level, TheTableNamesItsLevels) {
    // Levels are held as ten times their number, so 30 is level 3.0.
    EXPECT_EQ(H264LevelName(30), "3.0");
    EXPECT_EQ(H264LevelName(41), "4.1");
    ASSERT_NE(FindH264Level(13), nullptr);
    EXPECT_EQ(FindH264Level(13)->MaxKbits, 768);
    EXPECT_EQ(FindH264Level(9), nullptr) << "1b is not in the table";
    // The lookup wants an exact entry: 33 falls between 32 and 40 and is not rounded to either.
    EXPECT_EQ(FindH264Level(33), nullptr);
}

// Each request breaks one limit, so the message can name it. 2048x64 is 128 by 4, only 512
// macroblocks, and is refused for its side alone. 720x480 is 1350 macroblocks, which fits a
// picture, but 60 frames make 81000 a second.
TEST(DeviceEncoding, WhatTheDeviceCannotPlayIsRefusedNamingTheLimit) {
    const struct {
        const TDeviceLimits* device;
        TH264Request request;
        const char* message;
    } cases[] = {
        {&kPsp, request(1280, 720, 29.97, 2000),
         "The PSP plays H.264 up to level 3.0: the frame size 1280x720 (3600 macroblocks) is above its 1620 "
         "macroblocks a picture"},
        {&kPsp, request(720, 480, 60, 2000),
         "The PSP plays H.264 up to level 3.0: 720x480 at 60 frames a second (81000 macroblocks a second) is above "
         "its 40500 macroblocks a second"},
        {&kPsp, request(2048, 64, 25, 2000),
         "The PSP plays H.264 up to level 3.0: the frame size 2048x64 has a side of 128 macroblocks, above the 113 "
         "its pictures may have"},
        {&kPsp, request(480, 272, 29.97, 12000),
         "The PSP plays H.264 video of at most 10000 kbit/s: the video bit rate 12000 kbit/s is above it"},
        {&kIpod, request(320, 240, 29.97, 2000),
         "The iPod plays H.264 video of at most 1500 kbit/s: the video bit rate 2000 kbit/s is above it"},
        {&kWalkman, request(320, 240, 29.97, 1000),
         "The Walkman plays H.264 video of at most 768 kbit/s: the video bit rate 1000 kbit/s is above it"},
        {&kWalkman, request(480, 272, 15, 500),
         "The Walkman plays H.264 up to level 1.3: the frame size 480x272 (510 macroblocks) is above its 396 "
         "macroblocks a picture"},
    };
    for (const auto& c : cases) {
        const TH264Decision decision = PlanH264(*c.device, c.request);
        // A decision carries either a plan or a refusal, so a refused request must leave the plan
        // empty.
        EXPECT_FALSE(decision.Plan);
        EXPECT_EQ(decision.Refusal, c.message);
    }
    // 1350 macroblocks at 30 frames are exactly 40500 a second, and 10000 kbit/s is exactly the
    // device's peak, so the limits themselves are still allowed.
    EXPECT_TRUE(PlanH264(kPsp, request(720, 480, 30, 10000)).Plan) << "the largest the PSP plays is not refused";
    // This one meets the picture limit as well: 45 by 36 is 1620 macroblocks, and 25 frames again
    // make 40500 a second.
    EXPECT_TRUE(PlanH264(kPsp, request(720, 576, 25, 10000)).Plan);
}

// The count written is the smallest of three values: the device's own limit, the fixed cap of
// three and what the level's picture buffer holds. For 352x288 the picture is 396 macroblocks and
// level 1.1 buffers 900, so two fit although kAnything allows sixteen.
TEST(DeviceEncoding, ReferenceFramesAndBFramesStayWithinTheDeviceAndTheLevel) {
    const struct {
        const TDeviceLimits* device;
        TH264Request request;
        int refs;
        bool bFrames;
        const char* why;
    } cases[] = {
        {&kPsp, request(480, 272, 29.97, 768), 3, true, "the PSP takes three"},
        {&kIpod, request(320, 240, 29.97, 768), 1, false, "one reference frame leaves no room for B-frames"},
        {&kPs3, request(1920, 1080, 29.97, 10000), 3, true, "no more than three are written"},
        {&kAnything, request(352, 288, 7.5, 150), 2, true, "level 1.1's buffer holds two CIF pictures"},
    };
    for (const auto& c : cases) {
        const TH264Plan plan = planOf(*c.device, c.request);
        EXPECT_EQ(plan.Refs, c.refs) << c.why;
        EXPECT_EQ(plan.BFrames, c.bFrames) << c.why;
    }
}

TEST(DeviceEncoding, PeakRateBufferAndCoderStayWithinTheDeviceAndTheLevel) {
    // The requested values are deliberately above what the level takes, and the same extras are
    // changed and used again for the second device.
    TH264Extras extras;
    extras.MaxRateKbits = 20000;
    extras.BufferKbits = 20000;
    extras.Coder = 1;
    extras.Gop = 250;
    // 720x480 needs only level 3.0, whose High profile peak and buffer are 12500.
    TH264Plan plan = planOf(kPs3, request(720, 480, 29.97, 2000, extras));
    EXPECT_EQ(plan.Level, 30);
    // The smallest of 20000 requested, 62500 for the device and 12500 for the level.
    EXPECT_EQ(plan.MaxRateKbits, 12500);
    EXPECT_EQ(plan.BufferKbits, 12500);
    EXPECT_EQ(plan.Coder, 1);
    EXPECT_EQ(plan.Gop, 250);

    // A peak below the average of 2500 used in the next request, so it has to be raised. The
    // buffer of 4000 is under both the device's 5000 and the level's limit and passes unchanged.
    extras.MaxRateKbits = 1500;
    extras.BufferKbits = 4000;
    plan = planOf(kAppleTv, request(640, 480, 29.97, 2500, extras));
    EXPECT_EQ(plan.MaxRateKbits, 2500) << "the peak is never below the average";
    EXPECT_EQ(plan.BufferKbits, 4000);
    // The extras still ask for coder 1, and the device's missing CABAC overrides it.
    EXPECT_EQ(plan.Coder, 0) << "the Apple TV plays CAVLC only";
    EXPECT_FALSE(plan.WeightedP);

    // No extras here, so each value comes from the limits. 8991 macroblocks a second need level
    // 1.3, whose 768 kbit/s is below the device's 1500.
    plan = planOf(kIpod, request(320, 240, 29.97, 0));
    EXPECT_EQ(plan.Level, 13) << "an unknown bit rate does not raise the level";
    EXPECT_EQ(plan.MaxRateKbits, 768) << "without a peak of its own: the most the level takes";
    EXPECT_EQ(plan.BufferKbits, 1500) << "the iPod's buffer, below level 1.3's 2000";
    EXPECT_EQ(plan.Coder, 0);
}

TEST(DeviceEncoding, OptionLinesSpeakTheEnginesVocabulary) {
    TH264Plan plan;
    plan.Profile = TH264Profile::Main;
    plan.Level = 30;
    plan.Refs = 3;
    plan.BFrames = true;
    plan.Coder = 1;
    plan.WeightedP = false;
    // Adds the flags line, which is absent from the second result once this is false.
    plan.BitExact = true;
    // "profile" and "level" without the "v" would set the AAC encoder's profile too.
    EXPECT_EQ(H264OptionLines(plan),
              "vprofile=77\nvlevel=30\nrefs=3\nflags2=-bpyramid\ncoder=1\nwpredp=0\nflags=+bitexact");
    // The same plan is changed in place, so the level and the reference count carry over. Without
    // B-frames a bf=0 line replaces the flags2 line, and a coder of -1 writes no coder line at
    // all.
    plan.Profile = TH264Profile::Baseline;
    plan.BFrames = false;
    plan.Coder = -1;
    plan.BitExact = false;
    EXPECT_EQ(H264OptionLines(plan), "vprofile=66\nvlevel=30\nrefs=3\nbf=0") << "Baseline has no weighted prediction";
}

// A code means something only together with its edition, so each case names both and opens that
// edition's format file. The expected values are the shipped ones and have to change with the
// data.
TEST(DeviceLimits, TheShippedProfilesNameTheirDevicesLimits) {
    const struct {
        EditionKind edition;
        int code;
        const char* device;
        TH264Profile profile;
        int highestLevel;
    } cases[] = {
        {EditionKind::General, 1, "iPod", TH264Profile::Baseline, 30},  // iPod Video H.264
        {EditionKind::Psp, 3, "PSP", TH264Profile::Main, 30},           // PSP H.264/AVC Video
        {EditionKind::Psp, 100, "PS3", TH264Profile::High, 41},
        {EditionKind::Psp, 103, "PS3", TH264Profile::High, 41},
        {EditionKind::General, 205, "Apple TV", TH264Profile::Main, 31},
        {EditionKind::General, 403, "PSP", TH264Profile::Main, 30},     // the same PSP in the other edition
    };
    TempDir dir;
    // Nothing is written to this file, so no stored choice can stand in for the values of the
    // format file.
    const IniFile settings(dir.file("settings.ini").string());
    for (const auto& c : cases) {
        const IniFile formatIni((std::filesystem::path(KOLMO_SOURCE_DATA_DIR) / EditionOf(c.edition).FormatIniName).string());
        const auto device = DeviceLimitsOf(TProfileChoices(settings, formatIni, c.code));
        ASSERT_TRUE(device) << c.code;
        EXPECT_EQ(device->Name, c.device);
        EXPECT_EQ(device->H264.Profile, c.profile) << c.code;
        EXPECT_EQ(device->H264.MaxLevel, c.highestLevel) << c.code;
        EXPECT_FALSE(device->Mpeg4.BFrames) << c.code;
    }
    const IniFile general((std::filesystem::path(KOLMO_SOURCE_DATA_DIR) / GeneralEdition().FormatIniName).string());
    for (int code : {2602, 2102, 2500, 2800}) {  // general MP4, HD, MKV, modern: no device
        // A profile that names no device yields an empty optional, not limits of zero, which would
        // refuse every picture.
        EXPECT_FALSE(DeviceLimitsOf(TProfileChoices(settings, general, code))) << code;
    }
}

// The shared lines are well formed and each case adds one wrong value: an unknown profile name, a
// level that is not in the table, and a level that is not a number. An exception is expected each
// time, so that a misspelt limit does not pass for a missing device.
TEST(DeviceLimits, AWronglyStatedLimitStopsTheBuild) {
    TempDir dir;
    const IniFile settings(dir.file("settings.ini").string());
    for (const char* wrong : {"H264Profile=extended\nH264Level=30\n", "H264Profile=main\nH264Level=33\n",
                              "H264Profile=main\nH264Level=thirty\n"}) {
        // Opening the file again empties it, so no case sees the lines of the one before. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // IniFile reads it.
        std::ofstream(dir.file("format.ini")) << "[formatInfo7]\nDeviceName=PSP\nH264Refs=3\nH264BFrames=1\n"
                                                 "H264PeakRate=10000\nH264Buffer=10000\nH264Cabac=1\n"
                                                 "H264WeightedP=0\nMpeg4Profile=simple\nMpeg4BFrames=0\n"
                                              << wrong;
        const IniFile formatIni(dir.file("format.ini").string());
        EXPECT_THROW(DeviceLimitsOf(TProfileChoices(settings, formatIni, 7)), std::runtime_error) << wrong;
    }
}
