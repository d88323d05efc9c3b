// SPDX-License-Identifier: GPL-2.0-or-later
// Every device profile of both editions converts a short clip with each of
// its H.264 and MPEG-4 Part 2 encoders, and the stream is one its device
// plays: read back from the file, the H.264 profile, level, reference frames,
// B-frames and coding tools lie within the device's limits and the picture
// and its rate fit the level the stream signals; MPEG-4 Part 2 is Simple
// Profile without B-frames. The sound beside it is still what it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProfileSweep.h"
#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/devices/DeviceLimits.h"
#include "app/options/PanelValues.h"
#include "app/profiles/ProfileChoices.h"
#include "support/H264Headers.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

struct DeviceCase {
    EditionKind edition;
    int code;
    std::string encoder;  // the option panel's item: "h264", "mpeg-4", "xvid"
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
    *out << (c.edition == EditionKind::Psp ? "psp " : "general ") << c.code << " " << c.encoder;
}

std::string formatIniPath(EditionKind edition) {
    return (std::filesystem::path(KOLMO_SOURCE_DATA_DIR) / EditionOf(edition).FormatIniName).string();
}

std::vector<DeviceCase> everyDeviceEncoder() {
    std::vector<DeviceCase> cases;
    for (EditionKind edition : {EditionKind::Psp, EditionKind::General}) {
        const IniFile formatIni(formatIniPath(edition));
        for (const TProfileRef& p : ListProfiles(CatalogueOf(edition))) {
            const std::string section = ProfileSection(p.Code);
            if (formatIni.ReadString(section, "DeviceName", "").empty()) continue;
            for (const std::string& item : SplitChoices(formatIni.ReadString(section, "VideoEncoder", "")))
                if (item == "h264" || item == "mpeg-4" || item == "xvid") cases.push_back({edition, p.Code, item});
        }
    }
    return cases;
}

void expectH264WithinLimits(const StreamInfo& video, const TH264Limits& limits, double frameRate) {
    const auto h = readH264Headers(video.extradata);
    ASSERT_TRUE(h) << "no parameter sets to read";
    switch (limits.Profile) {
        case TH264Profile::Baseline: EXPECT_TRUE(h->constrainedBaseline()) << "profile " << h->profileIdc; break;
        case TH264Profile::Main: EXPECT_TRUE(h->profileIdc == 66 || h->profileIdc == 77) << h->profileIdc; break;
        case TH264Profile::High: EXPECT_LE(h->profileIdc, 100); break;
    }
    EXPECT_LE(h->levelIdc, limits.MaxLevel);
    EXPECT_LE(h->maxRefFrames, limits.MaxRefs);
    if (!limits.BFrames) {
        EXPECT_EQ(video.decodedBFrames, 0);
    }
    if (!limits.Cabac) {
        EXPECT_FALSE(h->cabac);
    }
    if (!limits.WeightedP) {
        EXPECT_FALSE(h->weightedPred);
    }

    // The level the stream signals takes its picture, its rate and its references.
    const TH264Level* level = FindH264Level(h->levelIdc);
    ASSERT_NE(level, nullptr) << "level_idc " << h->levelIdc;
    const TH264Picture picture{h->widthMbs * 16, h->heightMbs * 16, frameRate};
    EXPECT_TRUE(LevelTakesSize(*level, picture)) << picture.FrameMbs() << " macroblocks";
    EXPECT_TRUE(LevelTakesRate(*level, picture)) << picture.MbPerSecond() << " macroblocks a second";
    EXPECT_LE(h->maxRefFrames, LevelDpbFrames(*level, picture));
}

class DeviceSweep : public ::testing::TestWithParam<DeviceCase> {};

}  // namespace

TEST_P(DeviceSweep, TheDevicePlaysWhatItsProfileWrites) {
    const DeviceCase c = GetParam();
    TempDir dir;
    TGlobalObject global;
    global.ApplyEdition(EditionOf(c.edition), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
    const IniFile settings(global.SettingsIniPath()), formatIni(global.FormatIniPath());
    const auto device = DeviceLimitsOf(TProfileChoices(settings, formatIni, c.code));
    ASSERT_TRUE(device);

    ClipSpec clip;
    clip.width = 320;
    clip.height = 240;
    clip.durationSeconds = 1.0;
    const std::string source = dir.file("clip.mp4").string();
    makeClip(source, clip);
    const std::string encoder = VideoEncoderValue(c.encoder).value();
    const TTaskOutcome outcome =
        ConvertWithBatch(global, c.code, source, (dir.path() / "out").string(), {{"paraVideoEncoder", encoder}});
    ASSERT_EQ(outcome.Result, TTaskOutcome::Converted) << outcome.Message;

    const ClipInfo info = readClip(outcome.Output);
    const StreamInfo* video = info.firstStream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->decodedFrames, 0);
    EXPECT_EQ(video->decodeErrors, 0);
    if (c.encoder == "h264") {
        ASSERT_EQ(video->codecName, "h264");
        expectH264WithinLimits(*video, device->H264, av_q2d(video->avgFrameRate));
    } else {
        ASSERT_EQ(video->codecName, "mpeg4");
        EXPECT_EQ(video->profile, FF_PROFILE_MPEG4_SIMPLE);
        EXPECT_EQ(video->decodedBFrames, 0);
    }
    // Video-only options stay with the video: AAC is still Low Complexity.
    const StreamInfo* audio = info.firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->decodeErrors, 0);
    if (audio->codecName == "aac") {
        EXPECT_EQ(audio->profile, FF_PROFILE_AAC_LOW);
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, DeviceSweep, ::testing::ValuesIn(everyDeviceEncoder()),
                         [](const ::testing::TestParamInfo<DeviceCase>& p) {
                             std::string encoder = p.param.encoder == "mpeg-4" ? "mpeg4" : p.param.encoder;
                             return std::string(p.param.edition == EditionKind::Psp ? "psp_" : "general_") +
                                    std::to_string(p.param.code) + "_" + encoder;
                         });
