// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/settings/IniFile.h"
#include "app/options/OptionBuilder.h"
#include "app/batch/OutputName.h"
#include "app/profiles/ProfileChoices.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

namespace {

// A profile section of the format INI and the user's choices for it.
class Builder {
public:
    // Puts the format text under section formatInfo7 of one INI and the user's choices under the
    // same section name of another, as build() asks for profile 7. Both IniFile members are
    // constructed before this body runs, so a test depends on them seeing what is written to their
    // paths afterwards.
    Builder(const std::string& format, const std::map<std::string, std::string>& para) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a build can read it.
        std::ofstream(dir_.file("format.ini")) << "[formatInfo7]\n" << format;
        for (const auto& [key, value] : para) settings_.WriteString("formatInfo7", key, value);
    }

    // Runs one build on freshly reset options. The output options are returned, while the input
    // options, the refusal and the question count stay in the members for the test to look at. The
    // overrides belong to this call alone, so one Builder can be built several times with
    // different ones.
    TOutputOptions build(const TSourceFacts& source, const TlvFilesRecord& job = {},
                         std::map<std::string, std::string> overrides = {}) {
        // The 7 has to match the section name the constructor writes; with another number neither
        // the profile nor the choices would be found.
        TProfileChoices choices(settings_, format_, 7, std::move(overrides));
        TOutputOptions out;
        ResetOutputOptions(out);
        // The input options are a member that outlives the call, so without this reset a second
        // build would start from what the first one left there.
        ResetInputOptions(input);
        // The callback stands in for the question box: it counts the question and gives the
        // prepared answer, so a build that asks something runs without a user.
        refusal = BuildOptions(job, choices, out, source, input, [this] {
            ++questions;
            return answer;
        });
        return out;
    }

    // Holds the input side of the latest build, as each build resets it first.
    TInputOptions input;
    std::string refusal;  // why the device cannot play it
    // Adds up over the builds of one Builder and is not reset between them, so check it before
    // building again.
    int questions = 0;
    // Yes keeps the size the profile suggests, No takes the input's own size; FrameSizeChoices
    // tries both.
    bool answer = true;

private:
    // Must stay above the two INI members: members are initialised in the order they are declared,
    // and both paths come from this folder. It is also destroyed after them.
    TempDir dir_;
    IniFile settings_{dir_.file("settings.ini").string()};
    IniFile format_{dir_.file("format.ini").string()};
};

// A 16:9 picture, so that a 4:3 frame such as 320x240 leaves bars to measure: 320 wide gives 320 *
// 360 / 640 = 180 high.
const TSourceFacts kWide{1, 640, 360, 900000, 0, 0};

// Sets the zoom mode and leaves the crop margins at their defaults; a test that needs margins adds
// them to the returned record.
TlvFilesRecord zoomed(const std::string& zoom) {
    TlvFilesRecord job;
    job.Zoom = zoom;
    return job;
}

}  // namespace

TEST(OptionBuilder, VideoProfile) {
    Builder b("Format=ipod\n", {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "as source"},
                                {"paraVideoBitRate", "768"}, {"paraFrameRate", "25"}, {"paraAudioEncoder", "libfaac"},
                                {"paraAudioBitRate", "96"}, {"paraSampleRate", "48000"}, {"paraChannel", "1"},
                                {"paraVolume", "384"}});
    const TOutputOptions out = b.build(kWide, zoomed("full"));
    EXPECT_EQ(out.VideoCodec, "libx264");
    // The preset's name joins the encoder and the container, so a change of either one selects
    // another preset.
    EXPECT_EQ(out.VideoPreset, "libx264-ipod");
    EXPECT_EQ(out.FileFormat, "ipod");
    EXPECT_EQ(out.FrameSize, "640x360");
    // The aspect is written as the picture's two sides, not reduced to 16:9.
    EXPECT_EQ(out.FrameAspectRatio, "640:360");
    // Bit rates are chosen in kbit/s and handed on in bit/s: 768 becomes 768000, and the audio's
    // 96 becomes 96000.
    EXPECT_EQ(out.VideoBitrate, 768000);
    EXPECT_EQ(out.FrameRate, "25");
    EXPECT_EQ(out.AudioCodec, "libfaac");
    EXPECT_EQ(out.AudioBitrate, 96000);
    EXPECT_EQ(out.AudioSampleRate, 48000);
    EXPECT_EQ(out.AudioChannels, 1);
    // Volume counts 256 as unchanged, so 384 is one and a half times as loud and has to be passed
    // on.
    EXPECT_EQ(out.AudioVolume, 384);
    EXPECT_EQ(out.VideoFilters, "");
    EXPECT_TRUE(out.DisableSubtitle) << "the iPod container gets no subtitles";
    EXPECT_EQ(b.input.ExtOptions, "");
}

TEST(OptionBuilder, ASilentFilmForThePspGoesIntoPlainMp4) {
    Builder b("Format=psp\n", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
    EXPECT_EQ(b.build(kWide, zoomed("full")).FileFormat, "psp");
    // Only the number of audio streams differs between the two builds, so the change of container
    // can have no other cause.
    TSourceFacts silent = kWide;
    silent.AudioStreams = 0;
    EXPECT_EQ(b.build(silent, zoomed("full")).FileFormat, "") << "the PSP container refuses a file without audio";
}

TEST(OptionBuilder, LetterboxWithAndWithoutCrop) {
    Builder b("FileExt=mp4\n", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
    // The 640x360 picture is scaled to the frame's width, which makes it 320x180. The 60 lines
    // left of 240 are split into two bars, hence y=30. FrameSize is the picture without the bars;
    // the pad filter brings it up to 320x240.
    TOutputOptions out = b.build(kWide, zoomed("lbox"));
    EXPECT_EQ(out.FrameSize, "320x180");
    EXPECT_EQ(out.FrameAspectRatio, "320:180");
    EXPECT_EQ(out.VideoFilters, "pad=w=320:h=240:x=0:y=30");
    EXPECT_FALSE(out.DisableSubtitle) << "MP4 keeps text subtitles";

    TlvFilesRecord job = zoomed("lbox");
    // Ten lines off the top and bottom leave 640x340. In proportion that is 170 lines at a width
    // of 320, but the height expected below is 172, a multiple of 4, and the bars follow from it:
    // (240 - 172) / 2 = 34.
    job.CropTop = job.CropBottom = 10;
    out = b.build(kWide, job);
    // The engine crops and scales to the frame size, so that the aspect is
    // measured on the picture it describes; the chain only adds the bars.
    EXPECT_EQ(out.FrameSize, "320x172");
    EXPECT_EQ(out.FrameAspectRatio, "320:172");
    EXPECT_EQ(out.VideoFilters, "pad=w=320:h=240:x=0:y=34");
    EXPECT_EQ(out.CropTop, 10);
    EXPECT_EQ(out.CropBottom, 10);
}

TEST(OptionBuilder, FrameSizeChoices) {
    {
        // H.263 has a short list of fixed picture sizes. 400x300 is not among them and is larger
        // than 352x288, so the build moves up to the next one, 704x576; the block below shows that
        // a listed size is kept.
        Builder b("", {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "400x300"}});
        EXPECT_EQ(b.build(kWide, zoomed("full")).FrameSize, "704x576");
    }
    {
        Builder b("", {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "352x288"}});
        EXPECT_EQ(b.build(kWide, zoomed("full")).FrameSize, "352x288");
    }
    {
        // A size without a height cannot be used as it stands, so the build asks. The count is
        // checked before the second build, which asks again.
        Builder b("", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320"}});
        EXPECT_EQ(b.build(kWide, zoomed("full")).FrameSize, "320x240");
        EXPECT_EQ(b.questions, 1);
        b.answer = false;
        EXPECT_EQ(b.build(kWide, zoomed("full")).FrameSize, "640x360") << "No converts at the input's size";
    }
    {
        // A phone video stored 1280x720 and turned 90 degrees is 720x1280 on screen.
        Builder b("", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "as source"}});
        // The quarter turn swaps the sides before "as source" is worked out, so the frame matches
        // what a viewer sees.
        EXPECT_EQ(b.build({1, 1280, 720, -1, 90, 0}, zoomed("full")).FrameSize, "720x1280");
    }
}

TEST(OptionBuilder, AudioProfile) {
    // The profile names no video encoder, which makes the output sound only although kWide has a
    // picture.
    Builder b("Format=null\nFileExt=mp3\n", {{"paraAudioEncoder", "libmp3lame"}, {"paraAudioBitRate", "96"},
                                             {"paraChannel", "as source"}, {"paraVolume", "256"}});
    const TOutputOptions out = b.build(kWide);
    EXPECT_EQ(out.AudioCodec, "libmp3lame");
    EXPECT_EQ(out.AudioBitrate, 96000);
    // -1 marks a value left as the source has it. The sample rate below is different: the profile
    // says nothing about it, and the build fills in 44100.
    EXPECT_EQ(out.AudioChannels, -1);
    EXPECT_EQ(out.AudioSampleRate, 44100);
    EXPECT_EQ(out.AudioVolume, -1) << "256 leaves the volume alone";
    EXPECT_TRUE(out.DisableVideo);
    EXPECT_TRUE(out.DisableSubtitle);
    // The video is switched off on the input side too, not only in the output options.
    EXPECT_EQ(b.input.ExtOptions, "vn=1");

    Builder asSource("", {{"paraAudioBitRate", "as source"}});
    EXPECT_EQ(asSource.build(kWide).AudioBitrate, -1);
}

TEST(OptionBuilder, TargetsAndTheirCodecs) {
    // The format name gives both numbers: dvd is type 3, svcd 2 and vcd 1, while pal is norm 1 and
    // ntsc 2. The last row has no such name, yet MPEG-2 at 720x576 still gives type 3, with norm 0
    // and no aspect.
    const struct {
        const char* format;
        const char* encoder;
        const char* size;
        int type, norm;
        const char* aspect;
    } cases[] = {
        {"pal-dvd", "mpeg2video", "720x576", 3, 1, "16:9"},  {"ntsc-dvd", "mpeg2video", "352x240", 3, 2, "4:3"},
        {"pal-vcd", "mpeg1video", "352x288", 1, 1, "4:3"},   {"ntsc-svcd", "mpeg2video", "480x480", 2, 2, "4:3"},
        {"null", "mpeg2video", "720x576", 3, 0, ""},
    };
    for (const auto& c : cases) {
        Builder b(std::string("Format=") + c.format + "\n", {{"paraVideoEncoder", c.encoder}, {"paraVideoSize", c.size}});
        // The audio-only input skips the geometry, which would replace the target's aspect.
        const TOutputOptions out = b.build({0, 0, 0, -1, 0, 0});
        EXPECT_EQ(out.TargetType, c.type) << c.format;
        EXPECT_EQ(out.TargetNorm, c.norm) << c.format;
        EXPECT_EQ(out.FrameAspectRatio, c.aspect) << c.format;
        // The profile does choose a video encoder here, so it is the source's lack of a video
        // stream that decides.
        EXPECT_TRUE(out.DisableVideo) << "no video stream in the input";
        EXPECT_EQ(out.VideoFilters, "") << "no stray comma";
    }
}

TEST(OptionBuilder, AProfileNeverTouchedConvertsWithItsOwnDefaults) {
    // Nothing in the settings: the "para" values come from the profile's
    // default items, mapped as the option panel maps them.
    Builder b("Format=psp\nVideoSize=320x240,480x272\niVideoSize=1\nVideoEncoder=mpeg-4,h264\niVideoEncoder=0\n"
              "VideoBitRate=512,768\niVideoBitRate=1\nFrameRate=25,29.97\niFrameRate=1\nAudioEncoder=aac\n"
              "AudioBitRate=96,128\niAudioBitRate=1\nSampleRate=44100,48000\niSampleRate=1\n"
              "Channel=mono 1 channel,stereo 2 channels\niChannel=1\nVolume=50%,100%\niVolume=1\n",
              {});
    TOutputOptions out = b.build({1, 480, 272, -1, 0, 0}, zoomed("full"));
    EXPECT_EQ(out.VideoCodec, "mpeg4");
    EXPECT_EQ(out.FrameSize, "480x272");
    EXPECT_EQ(out.VideoBitrate, 768000);
    EXPECT_EQ(out.FrameRate, "29.97");
    EXPECT_EQ(out.AudioCodec, "libfaac");
    EXPECT_EQ(out.AudioSampleRate, 48000);
    EXPECT_EQ(out.AudioChannels, 2);
    EXPECT_EQ(out.AudioVolume, -1) << "100% is 256, the volume unchanged (not the near-silent 3)";
    EXPECT_FALSE(out.DisableVideo);

    // The same Builder is built again with two overrides, which replace the profile's default size
    // and volume for this call.
    out = b.build({1, 480, 272, -1, 0, 0}, zoomed("full"), {{"paraVideoSize", "320x240"}, {"paraVolume", "512"}});
    EXPECT_EQ(out.FrameSize, "320x240") << "an override wins for this run";
    EXPECT_EQ(out.AudioVolume, 512);
}

// Numbers the settings or an override hold outside what the encoders take
// refuse the file, naming the value and the range.
TEST(OptionBuilder, AChoiceOutsideItsRangeRefusesTheFile) {
    // An empty refusal means the choice is accepted. The last row sits exactly on the upper limit
    // of 240 pictures a second, so it fails if the limit itself is shut out.
    const struct {
        std::map<std::string, std::string> choices;
        const char* refusal;
    } cases[] = {
        {{{"paraVideoSize", "0x0"}}, "The frame size 0x0 cannot be encoded: the width and height must be 16 to 8192."},
        {{{"paraVideoSize", "-640x480"}},
         "The frame size -640x480 cannot be encoded: the width and height must be 16 to 8192."},
        {{{"paraFrameRate", "1e9"}}, "Frame rate 1e9: the frame rate must be 1 to 240 pictures a second."},
        {{{"paraVideoBitRate", "-900"}},
         "Video bit rate -900: the video bit rate must be a whole number of 1 to 100000 kbit/s."},
        {{{"paraAudioBitRate", "1000"}}, "Audio bit rate 1000: the audio bit rate must be 1 to 384 kbit/s."},
        {{{"paraVideoSize", "320x240"}, {"paraFrameRate", "240"}}, ""},
    };
    for (const auto& c : cases) {
        // Both encoders are set, so that the video limits and the audio limits each come into
        // play; the value under test arrives as an override.
        Builder b("", {{"paraVideoEncoder", "mpeg2video"}, {"paraAudioEncoder", "mp2"}});
        b.build(kWide, zoomed("lbox"), c.choices);
        EXPECT_EQ(b.refusal, c.refusal);
    }
}

TEST(OptionBuilder, AChoiceThatMustBeANumberStopsTheBuild) {
    Builder b("", {{"paraVideoEncoder", "mpeg4"}, {"paraVolume", "abc"}});
    // Text that is no number raises an exception, unlike a number out of range, which comes back
    // as a refusal. A caller has to handle both.
    EXPECT_THROW(b.build(kWide, zoomed("full")), std::runtime_error);
}

// A device profile as scripts/make-format-inis writes one: the PSP's limits
// and H.264 extras, MPEG-4 by default.
const char* const kPspProfile =
    "Format=psp\nVideoEncoder=mpeg-4,h264\niVideoEncoder=0\nparaLevel=30\nparaMaxBitrate=1500\n"
    "paraBufferSize=4000\nparaGop=250\nparaCoder=1\nDeviceName=PSP\nH264Profile=main\nH264Level=30\n"
    "H264Refs=3\nH264BFrames=1\nH264PeakRate=10000\nH264Buffer=10000\nH264Cabac=1\nH264WeightedP=0\n"
    "Mpeg4Profile=simple\nMpeg4BFrames=0\n";

TEST(OptionBuilder, ADeviceProfileWritesWhatItsDevicePlaysWhereverH264WasChosen) {
    const std::map<std::string, std::string> choices{
        {"paraVideoEncoder", "libx264"}, {"paraVideoSize", "480x272"}, {"paraVideoBitRate", "768"},
        {"paraFrameRate", "29.97"}};
    Builder desktop(kPspProfile, choices);  // chosen in the panel (which left the extras out)
    Builder commandLine(kPspProfile, {});   // --vcodec h264 --size 480x272 ...
    const TOutputOptions fromSettings = desktop.build(kWide, zoomed("full"));
    const TOutputOptions fromOverrides = commandLine.build(kWide, zoomed("full"), choices);
    for (const TOutputOptions* out : {&fromSettings, &fromOverrides}) {
        // The level is what the picture needs, not the 3.0 the device allows: 480x272 is 30 x 17 =
        // 510 macroblocks, about 15,300 a second at 29.97, which fits level 2.1. The rest of the
        // string comes from the profile's H264 keys, with 77 standing for Main.
        EXPECT_EQ(out->ExtOptions, "vprofile=77\nvlevel=21\nrefs=3\nflags2=-bpyramid\ncoder=1\nwpredp=0");
        EXPECT_EQ(out->VideoMaxRate, 1500000);
        EXPECT_EQ(out->VideoBufSize, 4000000);
        EXPECT_EQ(out->GopSize, 250);
    }
    EXPECT_EQ(desktop.refusal, "");
    EXPECT_EQ(commandLine.refusal, "");

    Builder mpeg4(kPspProfile, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "480x272"}});
    const TOutputOptions simple = mpeg4.build(kWide, zoomed("full"));
    EXPECT_EQ(simple.ExtOptions, "bf=0") << "the PSP plays MPEG-4 Simple Profile only";
    // The peak rate belongs to the H.264 settings, so the same profile leaves it unset for MPEG-4.
    EXPECT_EQ(simple.VideoMaxRate, -1);
}

TEST(OptionBuilder, AChoiceTheDeviceCannotPlayIsRefused) {
    // A macroblock is 16x16 pixels, so 1280x720 is 80 x 45 = 3600 of them. This case fails on the
    // picture size alone, whatever the frame rate.
    Builder large(kPspProfile, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "1280x720"}});
    large.build(kWide, zoomed("full"));
    EXPECT_EQ(large.refusal, "The PSP plays H.264 up to level 3.0: the frame size 1280x720 (3600 macroblocks) is "
                             "above its 1620 macroblocks a picture");

    // Letter box: the picture is 320x180, but the encoder gets the padded
    // 720x544 frame, which is larger than level 3.0 takes at 30 fps.
    Builder padded(kPspProfile, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "720x544"},
                                 {"paraFrameRate", "30"}});
    // 720x544 is 45 x 34 = 1530 macroblocks, within the 1620 for a picture, so only the rate can
    // refuse it: 1530 x 30 = 45,900 a second against the 40,500 of level 3.0.
    padded.build(kWide, zoomed("lbox"));
    EXPECT_NE(padded.refusal.find("720x544 at 30 frames a second"), std::string::npos) << padded.refusal;

    // "as source": the source's own frame rate counts.
    Builder asSource(kPspProfile, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "720x480"},
                                   {"paraFrameRate", "as source"}});
    TSourceFacts fast = kWide;
    // 720x480 is 1350 macroblocks: at 50 frames a second that makes 67,500, above the 40,500 of
    // level 3.0, and at 25 it makes 33,750, which fits.
    fast.FrameRate = 50;
    asSource.build(fast, zoomed("full"));
    EXPECT_NE(asSource.refusal.find("720x480 at 50 frames a second"), std::string::npos) << asSource.refusal;
    fast.FrameRate = 25;
    asSource.build(fast, zoomed("full"));
    EXPECT_EQ(asSource.refusal, "");
}

// Profiles of no device (players in general): the level the picture, its
// rate and the bit rates need, and a peak rate and buffer that let the
// average through; the general preset alone said level 3.0 and 1,500 kbit/s
// at every size. Nothing else of the H.264 extras reaches the encoder.
TEST(OptionBuilder, ProfilesOfNoDeviceGetTheLevelTheirPictureNeeds) {
    // The level follows from macroblocks a second: 1280x720 at 29.97 makes about 107,900, just
    // under the 108,000 of level 3.1. The peak is raised where the average exceeds the preset's
    // 1500, so 2500 kbit/s gives a peak of 2500 while the buffer of 4000 is large enough to stay.
    const struct {
        const char* size;
        const char* frameRate;
        const char* videoKbits;
        const char* definition;
        const char* level;
        int peakKbits, bufferKbits;
    } cases[] = {
        // The 1080p TV profile: its stated peak and buffer, level 4.0.
        {"1920x1080", "29.97", "6000", "paraMaxBitrate=20000\nparaBufferSize=20000\n", "vlevel=40", 20000, 20000},
        // 1080p at 60 pictures a second needs 4.2.
        {"1920x1080", "59.94", "6000", "", "vlevel=42", 6000, 6000},
        {"1280x720", "29.97", "2500", "", "vlevel=31", 2500, 4000},
        // Small and slow: the preset's own peak and buffer stay.
        {"640x360", "29.97", "800", "", "vlevel=30", 1500, 4000},
        // A level below 3.0 holds the peak and buffer to its own.
        {"320x240", "25", "384", "", "vlevel=13", 960, 2500},
    };
    for (const auto& c : cases) {
        // The level 41, GOP 250 and coder 1 are set to be ignored: the checks below expect the
        // computed level as the sole extra option and no GOP size.
        Builder b(std::string("Format=null\nparaLevel=41\nparaGop=250\nparaCoder=1\n") + c.definition,
                  {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", c.size}, {"paraFrameRate", c.frameRate},
                   {"paraVideoBitRate", c.videoKbits}});
        const TOutputOptions out = b.build(kWide, zoomed("full"));
        SCOPED_TRACE(std::string(c.size) + " at " + c.frameRate);
        EXPECT_EQ(out.ExtOptions, c.level);
        EXPECT_EQ(out.VideoMaxRate, c.peakKbits * 1000);
        EXPECT_EQ(out.VideoBufSize, c.bufferKbits * 1000);
        EXPECT_EQ(out.GopSize, -1);
        EXPECT_EQ(b.refusal, "");
    }
}

TEST(OutputName, NewNamesNeverReplaceAFile) {
    TempDir dir;
    IniFile settings(dir.file("settings.ini").string());
    const std::string out = (dir.path() / "out").string();
    settings.WriteString("settings", "OutPutDir", out);
    // The folder does not have to exist beforehand for a name to be given. Without a clash the
    // name gets the plain "(new)" suffix; numbering starts at 1 with the first clash.
    EXPECT_EQ(MakeOutputName("/in/clip.avi", ".mp4", settings, {}), out + "/clip_(new).mp4");
    std::filesystem::create_directories(out);
    // Creating the file is what takes the name: MakeOutputName looks at the folder, so without
    // this line the next call would have no clash to avoid.
    std::ofstream(out + "/clip_(new).mp4") << "x";
    EXPECT_EQ(MakeOutputName("/in/clip.avi", ".mp4", settings, {}), out + "/clip_(new_1).mp4");
    std::ofstream(out + "/clip_(new_1).mp4") << "x";
    EXPECT_EQ(MakeOutputName("/in/clip.avi", ".mp4", settings, {}), out + "/clip_(new_2).mp4");
}

TEST(OutputName, AFolderThatCannotBeMadeFallsBackToTheDefault) {
    TempDir dir;
    IniFile settings(dir.file("settings.ini").string());
    // A regular file cannot have a folder below it, so creating "blocker/out" fails whatever
    // rights the user running the test has.
    std::ofstream(dir.file("blocker")) << "a file where a folder should be";
    settings.WriteString("settings", "OutPutDir", (dir.path() / "blocker" / "out").string());
    // Must come before the call, as the default folder is placed under HOME; this keeps it inside
    // the temporary folder.
    setenv("HOME", dir.path().c_str(), 1);
    std::string warning;
    const std::string name = MakeOutputName("clip.avi", ".mp4", settings, [&](const std::string& m) { warning = m; });
    const std::string fallback = (dir.path() / "videoconverter").string();
    EXPECT_EQ(name, fallback + "/clip_(new).mp4") << "the name is in a folder that exists";
    EXPECT_NE(warning.find("It will create default directory " + fallback), std::string::npos) << warning;
    // Asking for the folder afterwards gives the fallback as well, so later files go to the same
    // place as this one.
    EXPECT_EQ(OutputDir(settings), fallback);
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
}
