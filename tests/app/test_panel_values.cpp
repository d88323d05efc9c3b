// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/AppText.h"
#include "app/settings/IniFile.h"
#include "app/options/PanelValues.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

TEST(PanelValues, ItemsMapToWhatTheBuilderReads) {
    // Each row carries the mapping function it tests, so one loop covers them all. An empty
    // optional means the item is unknown. Encoder names match in either letter case, but spaces
    // count: "pcm_mulaw " is known only with its trailing space. Volume is percent * 256 / 100, so
    // 150% is 384, yet 10% is turned down although it could be computed.
    const struct {
        std::optional<std::string> (*map)(const std::string&);
        const char* item;
        std::optional<std::string> value;
    } cases[] = {
        {VideoEncoderValue, "mpeg-4", "mpeg4"},   {VideoEncoderValue, "XviD", "libxvid"},
        {VideoEncoderValue, "h264", "libx264"},   {VideoEncoderValue, "wmv2", "wmv2"},
        {VideoEncoderValue, "theora", std::nullopt},
        {AudioEncoderValue, "mp3", "libmp3lame"}, {AudioEncoderValue, "AAC", "libfaac"},
        {AudioEncoderValue, "ac-3", "ac3"},       {AudioEncoderValue, "wma2", "wmav2"},
        {AudioEncoderValue, "pcm_mulaw ", "pcm_mulaw"}, {AudioEncoderValue, "pcm_mulaw", std::nullopt},
        {ChannelValue, "mono 1 channel", "1"},   {ChannelValue, "stereo 2 channels", "2"},
        {ChannelValue, "as source", "as source"}, {ChannelValue, "5.1", std::nullopt},
        {VolumeValue, "150%", "384"},            {VolumeValue, "100%", "256"},
        {VolumeValue, "25%", "64"},              {VolumeValue, "400%", "1024"},
        {VolumeValue, "10%", std::nullopt},      {VolumeValue, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.map(c.item), c.value) << c.item;
    EXPECT_EQ(ZoomValue(0), "full");
    EXPECT_EQ(ZoomValue(2), "pan");
    EXPECT_EQ(ZoomIndex("center"), 3);
}

TEST(PanelValues, FrameSizeRule) {
    // An odd side goes down to the even number below, 321 to 320, but not under 2, so 0 and 1 both
    // become 2. Text that is invalid or means the source's size comes back as it was written.
    const struct {
        const char* text;
        TFrameSizeCheck::Kind kind;
        const char* value;
    } cases[] = {
        {"320x240", TFrameSizeCheck::Valid, "320x240"},   {"321x241", TFrameSizeCheck::Corrected, "320x240"},
        {"1x1", TFrameSizeCheck::Corrected, "2x2"},        {"0x480", TFrameSizeCheck::Corrected, "2x480"},
        {"abc", TFrameSizeCheck::Invalid, "abc"},          {"320", TFrameSizeCheck::Invalid, "320"},
        {"320xabc", TFrameSizeCheck::Invalid, "320xabc"},  {"As Source", TFrameSizeCheck::AsSource, "As Source"},
    };
    for (const auto& c : cases) {
        const TFrameSizeCheck check = CheckFrameSize(c.text);
        EXPECT_EQ(check.Result, c.kind) << c.text;
        EXPECT_EQ(check.Text, c.value) << c.text;
    }
    EXPECT_EQ(FrameSizeCorrectionMessage("320x240"), "Frame Size must be a multiple of 2.\nThe correct value:320x240");
    // An audio bit rate may have a fraction; a video bit rate has to be a whole number.
    EXPECT_TRUE(IsAudioBitRateText("96.5"));
    EXPECT_FALSE(IsVideoBitRateText("96.5"));
    EXPECT_FALSE(IsVideoBitRateText("abc"));
}

TEST(PanelValues, SplitKeepsEveryItemAsWritten) {
    EXPECT_EQ(SplitChoices("320x240,640x480"), (std::vector<std::string>{"320x240", "640x480"}));
    // Spaces are kept and a trailing comma adds an empty item. Default items are chosen by
    // position, so dropping or merging items would shift the ones after them.
    EXPECT_EQ(SplitChoices("a, b,"), (std::vector<std::string>{"a", " b", ""}));
    EXPECT_EQ(SplitChoices(""), (std::vector<std::string>{""}));
}

TEST(PanelValues, DefaultWritesEachListsDefaultItemMapped) {
    TempDir dir;
    const auto path = dir.file("format.ini");
    // The second size is odd on purpose: 641x480 has to be written as 640x480. iChannel=7 points
    // past a list of two.
    std::ofstream(path) << "[formatInfo5]\nVideoSize=320x240,641x480\niVideoSize=1\nVideoEncoder=mpeg-4,h264\n"
                           "iVideoEncoder=1\nparaLevel=30\nparaGop=0\nparaCoder=0\nparaBitExact=TRUE\n"
                           "AudioEncoder=mp3,aac\niAudioEncoder=1\nVolume=50%,150%\niVolume=1\n"
                           "Channel=mono 1 channel,stereo 2 channels\niChannel=7\nSampleRate=null\n";
    const IniFile format(path.string());
    std::map<std::string, std::string> written;
    // Collecting into a map leaves the order of the writes unchecked, and a key written twice
    // would show just its last value.
    for (const TPanelWrite& w : DefaultPanelWrites(format, 5)) written[w.Key] = w.Value;
    // A list's index is written together with its mapped value. A zero is treated differently by
    // key: paraCoder=0 is written, while paraGop=0 is left out.
    const std::map<std::string, std::string> expected{
        {"iVideoEncoder", "1"}, {"paraVideoEncoder", "libx264"}, {"paraBitExact", "TRUE"}, {"paraLevel", "30"},
        {"paraCoder", "0"},     {"iVideoSize", "1"},             {"paraVideoSize", "640x480"},
        {"iAudioEncoder", "1"}, {"paraAudioEncoder", "libfaac"}, {"iVolume", "1"},
        {"paraVolume", "384"}};
    EXPECT_EQ(written, expected) << "an index past the list and a \"null\" list write nothing";
}
