// SPDX-License-Identifier: GPL-2.0-or-later
// The builder's new choices: constant quality (within a device's limits),
// encoder speed, sizes taken as limits, tracks, surround, fit to size; and
// the saved list keeps them while older lists still load.
#include <gtest/gtest.h>

#include <fstream>

#include "app/sizes/ExpectedSize.h"
#include "app/options/FitSize.h"
#include "app/settings/IniFile.h"
#include "app/options/OptionBuilder.h"
#include "app/profiles/ProfileChoices.h"
#include "app/settings/SavedList.h"
#include "app/options/SizeLimit.h"
#include "app/options/TrackChoice.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

namespace {

// A profile with code 7 in a folder of its own: its definition goes to format.ini, the user's
// choices to settings.ini, both under formatInfo7. The section's number and the 7 given to
// TProfileChoices must agree, or the values are not found. build can be called repeatedly with
// other sources and jobs.
class Profile {
public:
    Profile(const std::string& format, const std::map<std::string, std::string>& para) {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before build looks anything up. format_ was constructed before this body runs, so
        // the class relies on IniFile reading the file later than in its constructor.
        std::ofstream(dir.file("format.ini")) << "[formatInfo7]\n" << format;
        for (const auto& [key, value] : para) settings_.WriteString("formatInfo7", key, value);
    }
    // Both option sets are reset first, so a field that BuildOptions leaves alone has its default.
    // The refusal is replaced on every call and is empty when the job is accepted; the options are
    // returned either way, so a test that expects success has to look at refusal too.
    TOutputOptions build(const TSourceFacts& source, const TlvFilesRecord& job = {}) {
        const TProfileChoices choices(settings_, format_, 7);
        TOutputOptions out;
        ResetOutputOptions(out);
        TInputOptions in;
        ResetInputOptions(in);
        refusal = BuildOptions(job, choices, out, source, in, [] { return true; });
        return out;
    }
    // Takes no source facts, so the length has to come from the job itself. The result is -1 when
    // the size cannot be told.
    std::int64_t expected(const TlvFilesRecord& job) {
        return ExpectedOutputBytes(job, TProfileChoices(settings_, format_, 7));
    }
    // Must stay declared before settings_ and format_: members are initialised in this order and
    // both take their paths from dir. In reverse order of destruction the folder also outlives
    // them.
    TempDir dir;
    std::string refusal;

private:
    IniFile settings_{dir.file("settings.ini").string()};
    IniFile format_{dir.file("format.ini").string()};
};

// A one-minute stereo source. AudioStreams keeps its default, which counts as having sound; a
// silent source has to set it to 0. The round 60 s is what the size sums below are worked out
// with.
TSourceFacts video(int width, int height) {
    TSourceFacts s;
    s.VideoStreams = 1;
    s.Width = width;
    s.Height = height;
    s.VideoBitRate = 900000;
    s.AudioChannels = 2;
    s.LengthUs = 60'000'000;
    return s;
}

// Sets the zoom in the job so that it does not come from the profile; the other fields keep their
// defaults and leave the choice to the profile.
TlvFilesRecord full() {
    TlvFilesRecord job;
    job.Zoom = "full";
    return job;
}

// Puts line breaks round both texts so that a whole line has to match, the first and last
// included: vlevel=2 is not found in vlevel=21.
bool hasLine(const std::string& lines, const std::string& line) {
    return ("\n" + lines + "\n").find("\n" + line + "\n") != std::string::npos;
}

// A device profile with limits. Its rates are in kbit/s: paraMaxBitrate=1500 comes out as a
// VideoMaxRate of 1500000 and paraBufferSize=4000 as 4000000. H264Level=30 is a ceiling, not the
// level written.
const char* const kPsp =
    "Format=psp\nparaMaxBitrate=1500\nparaBufferSize=4000\nDeviceName=PSP\nH264Profile=main\nH264Level=30\n"
    "H264Refs=3\nH264BFrames=1\nH264PeakRate=10000\nH264Buffer=10000\nH264Cabac=1\nH264WeightedP=0\n"
    "Mpeg4Profile=simple\nMpeg4BFrames=0\n";

}  // namespace

TEST(UserChoices, QualityReplacesTheBitRateAndKeepsTheDeviceCaps) {
    Profile psp(kPsp, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "480x272"}, {"paraVideoBitRate", "768"},
                       {"paraQuality", "23"}});
    const TOutputOptions out = psp.build(video(640, 360), full());
    EXPECT_EQ(out.VideoBitrate, -1) << "no bit rate to aim at";
    EXPECT_TRUE(hasLine(out.ExtOptions, "crf=23")) << out.ExtOptions;
    EXPECT_TRUE(hasLine(out.ExtOptions, "vprofile=77")) << out.ExtOptions;
    // 480x272 is 30 by 17 macroblocks, 510 in all: more than the 396 that H.264 level 2 allows and
    // within the 792 of level 2.1, so 21 is written although the profile permits 30.
    EXPECT_TRUE(hasLine(out.ExtOptions, "vlevel=21")) << out.ExtOptions;
    EXPECT_EQ(out.VideoMaxRate, 1500000) << "the device's peak rate still caps the stream";
    EXPECT_EQ(out.VideoBufSize, 4000000);

    // The file's own choice wins, clamped into the encoder's scale; an
    // encoder without a scale keeps its bit rate.
    TlvFilesRecord job = full();
    job.Quality = 40;
    EXPECT_TRUE(hasLine(psp.build(video(640, 360), job).ExtOptions, "crf=28"));
    const struct {
        const char* encoder;
        const char* line;
    } encoders[] = {{"mpeg4", "qscale=12"}, {"libx265", "crf=32"}, {"libsvtav1", "crf=40"}, {"libvpx-vp9", "vb=0"}};
    // The same quality of 40 becomes 12 for mpeg4 and 32 for libx265 but stays 40 for libsvtav1.
    // For libvpx-vp9 the line looked for is the zero bit rate, without which that encoder treats
    // the quality as a bound beside a target rate.
    for (const auto& e : encoders) {
        Profile p("Format=null\n", {{"paraVideoEncoder", e.encoder}, {"paraVideoSize", "as source"}});
        EXPECT_TRUE(hasLine(p.build(video(640, 360), job).ExtOptions, e.line)) << e.encoder;
    }
    Profile wmv("Format=null\n", {{"paraVideoEncoder", "wmv2"}, {"paraVideoBitRate", "768"}});
    const TOutputOptions plain = wmv.build(video(640, 360), job);
    EXPECT_EQ(plain.VideoBitrate, 768000);
    EXPECT_EQ(plain.ExtOptions, "");
}

TEST(UserChoices, DefaultsAreUnchangedExceptTheModernProfilesSpeed) {
    Profile classic("Format=null\n", {{"paraVideoEncoder", "libx264"}, {"paraVideoBitRate", "1500"}});
    const TOutputOptions out = classic.build(video(640, 360), full());
    // The tracks test expects level 13 at the same default size. The rate set here makes the
    // difference: 1500 kbit/s is above the 768 that H.264 allows at level 1.3 and within the 2000
    // of level 2.
    EXPECT_EQ(out.ExtOptions, "vlevel=20") << "only the level its 320x240 picture needs";
    EXPECT_EQ(out.VideoBitrate, 1500000);
    Profile modern("Format=null\nSizeIsLimit=1\nVideoEncoder=h265\nSpeed=faster,fast,medium,slow\niSpeed=2\n", {});
    // With no choices in the settings, encoder and speed come from the profile's section. The
    // whole text is compared, so a level line for this encoder would fail the test.
    EXPECT_EQ(modern.build(video(640, 360), full()).ExtOptions, "vtag=hvc1\npreset=veryfast");
}

TEST(UserChoices, AModernProfilesSizeIsALimit) {
    // 1024x768 is too high for 1280x720, so it shrinks by 720/768 to 960x720. 1080x1920 shrinks by
    // 720/1920 to 405x720, and the odd 405 goes down to 404.
    const struct {
        int width, height;
        const char* size;
        const char* expected;
    } cases[] = {
        {1024, 768, "1280x720", "960x720"},   // another shape fits inside, no bars
        {720, 405, "1280x720", "720x404"},    // a smaller picture keeps its size (made even)
        {1920, 1080, "1280x720", "1280x720"}, // the same shape scales down
        {1080, 1920, "1280x720", "404x720"},  // upright phone video
        {640, 360, "as source", "640x360"},
    };
    for (const auto& c : cases) {
        Profile p("Format=null\nSizeIsLimit=1\n", {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", c.size}});
        TlvFilesRecord job;  // letter box, the profile's zoom
        const TOutputOptions out = p.build(video(c.width, c.height), job);
        EXPECT_EQ(out.FrameSize, c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(out.VideoFilters.find("pad"), std::string::npos) << out.VideoFilters;
    }
    Profile device("Format=psp\n", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "480x272"}});
    EXPECT_EQ(device.build(video(320, 240), full()).FrameSize, "480x272") << "devices keep their fixed size";
    // Rounding 1 down to an even number would give 0, so a side never gets smaller than 2 here.
    EXPECT_EQ(FitInside({1, 1}, {1280, 720}), (TFrameSize{2, 2}));
}

TEST(UserChoices, TracksAndBurnedSubtitles) {
    TempDir dir;
    const std::string film = dir.file("film.mkv").string();
    // The film need not be a real video, since its tracks are described by hand below. The
    // subtitle file is picked up from the folder because it shares the film's base name.
    std::ofstream(film) << "x";
    std::ofstream(dir.file("film.srt")) << "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    TSourceFacts source = video(640, 360);
    source.Path = film;
    source.Tracks = {{TTrackInfo::Audio, 1, 1, "eng", "", "ac3", 6, true, false},
                     {TTrackInfo::Audio, 2, 2, "fre", "", "aac", 2, false, false},
                     {TTrackInfo::Subtitle, 3, 1, "eng", "", "subrip", 0, true, false},
                     {TTrackInfo::Subtitle, 4, 2, "ger", "", "hdmv_pgs_subtitle", 0, false, true}};
    const auto tracks = ChoosableTracks(source.Tracks, film);
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(tracks[4].File, dir.file("film.srt").string());
    EXPECT_EQ(tracks[4].Info.Number, 3) << "the file beside comes after the file's own";

    Profile mkv("Format=null\nFileExt=mkv\n", {{"paraVideoEncoder", "libx264"}, {"paraAudioEncoder", "aac"}});
    // Tracks are chosen by their number within their kind, while the option lines name the stream:
    // subtitle 1 gives sstream=3. 0 leaves the choice open and -1 means no subtitles. Track 3, the
    // file beside, is burned even with burn off. Burned subtitles switch the subtitle stream off,
    // so they are not shown twice.
    const struct {
        int audio, subtitle;
        bool burn;
        std::vector<std::string> lines;
        bool subtitlesOff;
        std::string refusal;
    } cases[] = {
        {0, 0, false, {}, false, ""},
        {2, 0, false, {"astream=2"}, false, ""},
        {0, 1, false, {"sstream=3"}, false, ""},
        {0, -1, false, {}, true, ""},
        {0, 0, true, {"burnsubs=0," + film}, true, ""},
        {0, 3, false, {"burnsubs=0," + dir.file("film.srt").string()}, true, ""},
        {3, 0, false, {}, false, "The file has no audio track 3"},
        {0, 2, true, {}, false,
         "Subtitles drawn as pictures (track 2, hdmv_pgs_subtitle) cannot be burned into the picture"},
    };
    for (const auto& c : cases) {
        TlvFilesRecord job = full();
        job.AudioTrack = c.audio;
        job.SubtitleTrack = c.subtitle;
        job.BurnSubtitles = c.burn;
        const TOutputOptions out = mkv.build(source, job);
        SCOPED_TRACE(std::to_string(c.audio) + "/" + std::to_string(c.subtitle) + " " + out.ExtOptions);
        for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(out.ExtOptions, line)) << line;
        if (c.lines.empty() && c.refusal.empty()) {
            EXPECT_EQ(out.ExtOptions, "vlevel=13") << "the picture's level alone";
        }
        EXPECT_EQ(out.DisableSubtitle, c.subtitlesOff);
        EXPECT_EQ(mkv.refusal, c.refusal);
    }
}

// A channel count of -1 means as many as the source has. The 5.1 sound is kept where the encoder
// can carry it and the profile is not a device's; otherwise it comes down to stereo.
TEST(UserChoices, SurroundAsSourceWhereItIsCarried) {
    TSourceFacts surround = video(640, 360);
    surround.AudioChannels = 6;
    const struct {
        const char* format;
        const char* encoder;
        int channels;
    } cases[] = {
        {"Format=null\n", "aac", -1},                 // MP4/MKV with AAC: the source's 5.1
        {"Format=null\n", "ac3", -1},
        {"Format=null\n", "libmp3lame", 2},          // MP3 carries two
        {kPsp, "aac", 2},                            // a device keeps stereo
    };
    for (const auto& c : cases) {
        Profile p(c.format, {{"paraVideoEncoder", "mpeg4"}, {"paraAudioEncoder", c.encoder},
                             {"paraChannel", "as source"}});
        EXPECT_EQ(p.build(surround, full()).AudioChannels, c.channels) << c.encoder << " " << c.format;
    }
    Profile stereo("Format=null\n", {{"paraVideoEncoder", "mpeg4"}, {"paraAudioEncoder", "aac"}});
    TlvFilesRecord job = full();
    EXPECT_EQ(stereo.build(surround, job).AudioChannels, 2) << "the profile's stereo";
    job.Channels = "as source";
    EXPECT_EQ(stereo.build(surround, job).AudioChannels, -1) << "the file's own choice";
}

// One percent of the size is set aside: 5 MB over 60 s is 666.7 kbit/s, 99 % of that is 660, and
// 128 for sound leaves 532. For 0.1 MB only 13 kbit/s are there, less than the sound takes, and
// the result is 0.
TEST(UserChoices, FitToSizeSetsTheVideoRateFromTheTrimmedLength) {
    EXPECT_EQ(FitVideoKbits(5, 60'000'000, 128), 532);  // 5 MB in 60 s: 660 kbit/s less 128 of sound
    EXPECT_EQ(FitVideoKbits(0.1, 60'000'000, 128), 0) << "the sound alone is larger";
    EXPECT_EQ(FitVideoKbits(5, 0, 128), 0);
    Profile p("Format=null\n", {{"paraVideoEncoder", "libx264"}, {"paraAudioEncoder", "aac"},
                                {"paraAudioBitRate", "128"}, {"paraQuality", "23"}});
    TlvFilesRecord job = full();
    job.FitSizeMB = 5;
    job.TrimStart = 0;
    job.TrimLength = 30'000'000;
    const TOutputOptions out = p.build(video(640, 360), job);
    EXPECT_EQ(out.VideoBitrate, FitVideoKbits(5, 30'000'000, 128) * 1000) << "the trimmed half";
    EXPECT_EQ(out.ExtOptions.find("crf"), std::string::npos) << "a size to fit wins over quality";
    EXPECT_TRUE(FitsInTwoPasses(out));
    // With a size to fit, the size expected is the one asked for, not an estimate from the rates.
    EXPECT_EQ(p.expected(job), 5'000'000);

    Profile rate("Format=null\n", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoBitRate", "1000"},
                                   {"paraAudioEncoder", "aac"}, {"paraAudioBitRate", "128"}});
    TlvFilesRecord known = full();
    known.LengthUs = 8'000'000;
    // 1000 and 128 kbit/s over 8 s are 1128000 bytes; divided by 0.99 for the same one percent
    // they come to about 1139394. The tolerance of 2 bytes is for rounding.
    EXPECT_NEAR(static_cast<double>(rate.expected(known)), 1128e3 / 8 * 8 / 0.99, 2);
    EXPECT_EQ(ExpectedSizeText(rate.expected(known)), "1.1 MB");
    known.Quality = 4;
    EXPECT_EQ(rate.expected(known), -1) << "constant quality cannot be told beforehand";
}

// What a size asked for makes of the rates, and the sizes a file cannot
// come down to, refused before anything is converted.
TEST(UserChoices, FitToSizeIsRefusedBelowWhatTheFileCanWeigh) {
    const TSourceFacts hd = video(1920, 1080);  // 60 s with sound
    TSourceFacts silent = hd;
    silent.AudioStreams = 0;
    // Sums for 60 s: 1 MB allows 132 kbit/s, less than the 160 of the first case's sound alone.
    // The VCD needs 1150 + 224 kbit/s, about 10.4 MB, so 5 MB is refused and 20 MB accepted. MP3
    // at 32 kbit/s comes to 0.24 MB. WAV has 44100 x 2 x 16 bits a second, about 10.7 MB.
    const struct {
        const char* name;
        const char* format;
        std::map<std::string, std::string> para;
        TSourceFacts source;
        double megabytes;
        const char* refusal;  // a part of it; empty: converts
    } cases[] = {
        {"720p at 1 MB a minute", "Format=null\n",
         {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "1280x720"}, {"paraAudioEncoder", "aac"},
          {"paraAudioBitRate", "160"}},
         hd, 1.0, "Fit to size: 1.00 MB is less than this file can weigh with the profile; the smallest it comes to is"},
        {"VCD's rate is fixed", "Format=pal-vcd\n",
         {{"paraVideoEncoder", "mpeg1video"}, {"paraVideoSize", "352x288"}, {"paraVideoBitRate", "1150"},
          {"paraAudioEncoder", "mp2"}, {"paraAudioBitRate", "224"}},
         hd, 5.0, "(VCD's video rate is fixed at 1150 kbit/s)"},
        {"VCD at its own size or more", "Format=pal-vcd\n",
         {{"paraVideoEncoder", "mpeg1video"}, {"paraVideoSize", "352x288"}, {"paraVideoBitRate", "1150"},
          {"paraAudioEncoder", "mp2"}, {"paraAudioBitRate", "224"}},
         hd, 20.0, ""},
        {"an MP3 too small for its least rate", "Format=null\nFileExt=mp3\n",
         {{"paraAudioEncoder", "libmp3lame"}, {"paraAudioBitRate", "192"}}, hd, 0.1, "the smallest it comes to is 0.24 MB"},
        {"WAV's rate follows from its samples", "Format=null\nFileExt=wav\n",
         {{"paraAudioEncoder", "pcm_s16le"}, {"paraSampleRate", "44100"}, {"paraChannel", "2"}}, hd, 5.0,
         "the smallest it comes to is 10.70 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p(c.format, c.para);
        TlvFilesRecord job = full();
        job.FitSizeMB = c.megabytes;
        p.build(c.source, job);
        // The accepted case compares the whole refusal, because a search for an empty text
        // succeeds in any string and would prove nothing.
        if (*c.refusal == '\0') EXPECT_EQ(p.refusal, "");
        else EXPECT_NE(p.refusal.find(c.refusal), std::string::npos) << p.refusal;
    }

    // Sound is reserved only where sound is written.
    Profile h264("Format=null\n", {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "1280x720"},
                                   {"paraAudioEncoder", "aac"}, {"paraAudioBitRate", "160"}});
    TlvFilesRecord job = full();
    job.FitSizeMB = 10;
    // 10 MB over 60 s allows 1320 kbit/s. The silent source gives them all to the picture although
    // the profile names a sound encoder; with sound 160 are taken off.
    EXPECT_EQ(h264.build(silent, job).VideoBitrate, FitVideoKbits(10, 60'000'000, 0) * 1000);
    EXPECT_EQ(h264.build(hd, job).VideoBitrate, FitVideoKbits(10, 60'000'000, 160) * 1000);

    // An encoder without a first pass is held to the rate.
    Profile mpeg4("Format=null\n", {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "640x360"},
                                    {"paraAudioEncoder", "aac"}, {"paraAudioBitRate", "128"}});
    const TOutputOptions held = mpeg4.build(hd, job);
    // Rate, peak and buffer are the same number, about 1192000, so the buffer holds one second of
    // video.
    EXPECT_EQ(held.VideoMaxRate, held.VideoBitrate);
    EXPECT_EQ(held.VideoBufSize, held.VideoBitrate);

    // A sound-only profile whose rate can be chosen takes the listed rate that fits.
    Profile mp3("Format=null\nFileExt=mp3\n", {{"paraAudioEncoder", "libmp3lame"}, {"paraAudioBitRate", "320"}});
    job.FitSizeMB = 1.0;  // 132 kbit/s over a minute
    // 160 kbit/s would exceed the 132 available, so the next listed rate below is taken, and the
    // profile's own 320 does not count.
    EXPECT_EQ(mp3.build(hd, job).AudioBitrate, 128000);
    EXPECT_EQ(mp3.refusal, "");
}

TEST(UserChoices, TheSavedListKeepsTheChoicesAndOldListsStillLoad) {
    TSavedRow row;
    row.Record.SourceFile = "/videos/film.mkv";
    row.Record.Quality = 22;
    row.Record.AudioTrack = 2;
    row.Record.SubtitleTrack = -1;
    row.Record.BurnSubtitles = true;
    row.Record.Channels = "as source";
    row.Record.FitSizeMB = 700.5;
    const auto back = ParseSavedList(SavedListText({row}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at(0), row);

    // A list written before these choices existed.
    std::string old = SavedListText({TSavedRow{}});
    for (const char* key : {"Quality", "AudioTrack", "SubtitleTrack", "BurnSubtitles", "Channels", "FitSizeMB"}) {
        // The leading line break ties the match to the start of a line. Erasing from there up to
        // the next break removes the field without leaving an empty line behind.
        const auto at = old.find(std::string("\n") + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        old.erase(at, old.find('\n', at + 1) - at);
    }
    const auto loaded = ParseSavedList(old);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->at(0), TSavedRow{});
    std::string damaged = SavedListText({row});
    // 12 is the length of AudioTrack=2 and has to follow if that text changes.
    damaged.replace(damaged.find("AudioTrack=2"), 12, "AudioTrack=x");
    EXPECT_FALSE(ParseSavedList(damaged).has_value()) << "a new key that does not read is damage";
}
