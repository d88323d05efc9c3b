// SPDX-License-Identifier: GPL-2.0-or-later
// What the engine does so that a conversion never loses a user's data: an
// output never replaces an input or (when asked) an existing file, a name
// is never shortened into another one, and a conversion that cannot be
// completed fails with its reason and leaves no output behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DamagedMedia.h"
#include "EngineRunner.h"
#include "EngineTestHelpers.h"
#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "engine/open/PrintableName.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kRunBound = 20s;

// Opens input and output the way the callers do; the output's open result.
int openOutput(TFFmpeg& engine, const fs::path& input, const fs::path& output, bool keepExisting) {
    if (!engine.OpenInputFile(input.string())) return -2;
    engine.SetKeepExistingFiles(keepExisting);
    return engine.OpenOutputFile(output.string(), false);
}

// An MPEG-4 and PCM clip in AVI whose sound header says 0 channels.
void makeAviWithoutChannels(const fs::path& path) {
    ClipSpec pcm;
    pcm.audioCodec = "pcm_s16le";
    makeClip(path, pcm);
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::size_t strf = FindBytes(bytes, "strf", FindBytes(bytes, "auds"));
    bytes.at(strf + 10) = bytes.at(strf + 11) = 0;  // WAVEFORMATEX nChannels
    WriteBytes(path, bytes);
}

// A folder path of about length bytes: nested folders of 200-byte names.
fs::path deepFolder(const fs::path& base, std::size_t length) {
    fs::path p = base;
    while (p.string().size() + 201 < length) p /= std::string(200, 'd');
    return p;
}

}  // namespace

// Whatever way the name is spelt, the output that is the input is refused
// before a byte is written, with or without permission to replace files.
TEST(DataSafety, AnOutputIsNeverOneOfTheInputs) {
    TempDir dir;
    const fs::path src = dir.file("victim.mp4");
    makeClip(src, ClipSpec{});
    const std::vector<std::uint8_t> before = ReadBytes(src);
    fs::create_directory(dir.file("sub"));
    fs::create_symlink(src, dir.file("link.mp4"));
    const struct {
        const char* name;
        fs::path output;
    } spellings[] = {
        {"the same name", src},
        {"a symbolic link", dir.file("link.mp4")},
        {"a path through ..", dir.path() / "sub" / ".." / "victim.mp4"},
    };
    for (const auto& s : spellings) {
        for (const bool keepExisting : {false, true}) {
            TFFmpeg engine;
            EXPECT_EQ(openOutput(engine, src, s.output, keepExisting), -1) << s.name;
            EXPECT_NE(engine.LastErrMsg().find("is input file #0"), std::string::npos) << engine.LastErrMsg();
            EXPECT_EQ(ReadBytes(src), before) << s.name << ": the input was touched";
        }
    }
    // Nor does an input open a file an output of the same task is writing.
    TFFmpeg engine;
    ASSERT_EQ(openOutput(engine, src, dir.file("out.avi"), false), 1);
    EXPECT_FALSE(engine.OpenInputFile(dir.file("out.avi").string()));
    EXPECT_NE(engine.LastErrMsg().find("is output file #0"), std::string::npos) << engine.LastErrMsg();
}

TEST(DataSafety, AnExistingOutputIsKeptWhenAskedAndReplacedOtherwise) {
    TempDir dir;
    const fs::path src = dir.file("src.mp4"), out = dir.file("out.avi");
    makeClip(src, ClipSpec{});
    WriteBytes(out, {'o', 'l', 'd'});
    {
        TFFmpeg engine;
        EXPECT_EQ(openOutput(engine, src, out, true), -1);
        EXPECT_EQ(engine.LastErrMsg(), "File '" + out.string() + "' already exists; it is kept");
    }
    EXPECT_EQ(ReadBytes(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    TFFmpeg engine;
    ASSERT_EQ(openOutput(engine, src, out, false), 1) << engine.LastErrMsg();
    engine.StartConvert(false);
    ASSERT_TRUE(engine.Finished()) << engine.ExceptionMsg();
    EXPECT_EQ(readClip(out).countStreams(AVMEDIA_TYPE_VIDEO), 1);
}

// The libraries take 2047 bytes of a name and the system 4095: a longer name
// is refused, never cut into the name of another file (here one whose name
// is the first 2047 bytes of the output's).
TEST(DataSafety, NamesLongerThanTheSystemOrTheLibrariesTakeAreRefused) {
    TempDir dir;
    const fs::path src = dir.file("src.mp4");
    makeClip(src, ClipSpec{});
    const fs::path folder = deepFolder(dir.path(), 1900);
    fs::create_directories(folder);
    const fs::path victim = folder / std::string(2047 - folder.string().size() - 1, 'v');
    ASSERT_EQ(victim.string().size(), 2047u);
    WriteBytes(victim, {'k', 'e', 'e', 'p'});
    const fs::path overLibraries = victim.string() + "-new.avi";
    const fs::path overFolder = deepFolder(dir.path(), 3950);
    const fs::path overSystem = overFolder / std::string(4100 - overFolder.string().size() - 1, 'n');
    ASSERT_EQ(overSystem.string().size(), 4100u);
    const struct {
        fs::path name;
        const char* says;
    } cases[] = {{overLibraries, "the media libraries take 2047"}, {overSystem, "the system takes 4095"}};
    for (const auto& c : cases) {
        TFFmpeg engine;
        EXPECT_EQ(openOutput(engine, src, c.name, false), -1);
        EXPECT_NE(engine.LastErrMsg().find("File name too long"), std::string::npos) << engine.LastErrMsg();
        EXPECT_NE(engine.LastErrMsg().find(c.says), std::string::npos) << engine.LastErrMsg();
        TFFmpeg reader;
        EXPECT_FALSE(reader.OpenInputFile(c.name.string()));
        EXPECT_NE(reader.LastErrMsg().find("File name too long"), std::string::npos) << reader.LastErrMsg();
    }
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// A file that ends before its data does is a failure, whatever the container
// (the index reaches past the end, the last packet is cut, or the file ends
// well before the length it states); the output goes.
TEST(DataSafety, AFileCutShortIsAFailure) {
    TempDir dir;
    ClipSpec faststart;
    faststart.muxerOptions = {{"movflags", "+faststart"}};
    ClipSpec flv;
    flv.videoCodec = "flv";
    flv.audioCodec = "libmp3lame";
    ClipSpec wav;
    wav.video = false;
    wav.audioCodec = "pcm_s16le";
    const struct {
        const char* file;
        ClipSpec spec;
    } sources[] = {{"a.mp4", faststart}, {"b.avi", ClipSpec{}}, {"c.mkv", h264Aac(3.0)}, {"d.flv", flv}, {"e.wav", wav}};
    for (const auto& s : sources) {
        ClipSpec spec = s.spec;
        spec.durationSeconds = 3.0;
        const fs::path clean = dir.file(s.file), cut = dir.file(std::string("cut-") + s.file);
        makeClip(clean, spec);
        std::vector<std::uint8_t> bytes = ReadBytes(clean);
        bytes.resize(bytes.size() * 6 / 10);
        WriteBytes(cut, bytes);
        const fs::path out = dir.file("out.mkv");
        EXPECT_TRUE(ConvertWithEngine(clean, {}, out, {{"acodec", "mp2"}}).finished) << s.file;
        const EngineResult r = ConvertWithEngine(cut, {}, out, {{"acodec", "mp2"}});
        EXPECT_TRUE(r.failed) << s.file;
        EXPECT_NE(r.message.find("the file is cut short"), std::string::npos) << s.file << ": " << r.message;
        EXPECT_FALSE(fs::exists(out)) << s.file;
        // Asked to ignore errors, the part that is there converts.
        const EngineResult ignored = ConvertWithEngine(cut, {{"err_detect", "ignore_err"}}, out, {{"acodec", "mp2"}});
        EXPECT_TRUE(ignored.finished) << s.file << ": " << ignored.message;
    }
}

// One picture an hour, by a broken time base in the AVI header: a DVD
// target would repeat each picture 90000 times. The run fails at the first
// such picture, before it repeats it, and removes its output.
TEST(DataSafety, ABrokenTimeBaseFailsInsteadOfRepeatingOnePicture) {
    TempDir dir;
    const fs::path src = dir.file("broken.avi");
    ClipSpec c;
    c.durationSeconds = 2.0;
    makeClip(src, c);
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    const std::size_t strh = FindBytes(bytes, "strh");
    ASSERT_NE(strh, std::string::npos);
    ASSERT_EQ(FindBytes(bytes, "vids", strh), strh + 8);
    PutLe32(bytes, strh + 8 + 20, 3600);  // dwScale: 3600 s ...
    PutLe32(bytes, strh + 8 + 24, 1);     // ... per dwRate frame
    WriteBytes(src, bytes);
    for (const char* target : {"pal-dvd", "ntsc-vcd"}) {
        const fs::path out = dir.file("out.mpg");
        const BoundedResult r = ConvertBounded(src, out, {{"target", target}}, kRunBound);
        ASSERT_TRUE(r.ended) << target;
        EXPECT_TRUE(r.failed) << target;
        EXPECT_NE(r.message.find("its timestamps are broken"), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(out)) << target;
    }
}

// The encoder's delay (AAC: 1024 priming samples) is recorded in the file,
// so a 5 s sound reads back as 5 s.
TEST(DataSafety, AacInMp4KeepsTheSourcesLength) {
    TempDir dir;
    ClipSpec flac;
    flac.video = false;
    flac.audioCodec = "flac";
    flac.durationSeconds = 5.0;
    const fs::path src = dir.file("tone.flac");
    makeClip(src, flac);
    for (const char* name : {"out.m4a", "out.mp4", "out.mov"}) {
        const EngineResult r = ConvertWithEngine(src, {}, dir.file(name), {{"acodec", "aac"}});
        ASSERT_TRUE(r.finished) << name << ": " << r.message;
        EXPECT_NEAR(readClip(dir.file(name)).durationSeconds(), 5.0, 0.01) << name;
    }
}

// An output that would hold no stream, or streams without a single picture
// or sound, is a failure and is removed; so is one whose run was stopped
// before it wrote anything.
TEST(DataSafety, AnOutputWithoutPictureOrSoundFailsAndGoes) {
    TempDir dir;
    // An AVI whose sound has no channels (a damaged header) ...
    const fs::path noChannels = dir.file("no-channels.avi");
    makeAviWithoutChannels(noChannels);
    // ... and a video stream without a single picture.
    ClipSpec empty = h264Aac(1.0);
    for (int i = 0; i < 25; ++i) empty.skipFrames.push_back(i);
    const fs::path noPictures = dir.file("no-pictures.mkv");
    makeClip(noPictures, empty);
    // ... and a start beyond the end of a clip.
    const fs::path src = dir.file("src.mp4");
    makeClip(src, ClipSpec{});
    const struct {
        fs::path input;
        OptionList options;
        const char* says;
    } cases[] = {
        {noChannels, {{"vn", "1"}}, "does not contain any stream"},
        {noPictures, {{"an", "1"}, {"vcodec", "mpeg4"}}, "video pixel format is unknown"},
        {src, {{"ss", "10"}}, "got no picture or sound"},
    };
    const fs::path out = dir.file("out.avi");
    for (const auto& c : cases) {
        const EngineResult r = ConvertWithEngine(c.input, {}, out, c.options);
        EXPECT_TRUE(r.failed) << c.input;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_FALSE(fs::exists(out)) << c.input;
    }
    // A run stopped before it began leaves nothing either.
    TFFmpeg engine;
    std::string message;
    ASSERT_TRUE(OpenWithEngine(engine, src, {}, out, {}, message)) << message;
    engine.StartConvert(true);
    engine.StopConvert(true);
    EXPECT_FALSE(engine.Finished());
    EXPECT_FALSE(engine.ExceptionRaised()) << engine.ExceptionMsg();
    EXPECT_FALSE(fs::exists(out));
}

// A stream that carries nothing (sound without channels) is left out with a
// warning, and the rest converts.
TEST(DataSafety, AStreamThatCarriesNothingIsLeftOut) {
    TempDir dir;
    const fs::path src = dir.file("no-channels.avi");
    makeAviWithoutChannels(src);
    LogRecorder log(llWarning);
    const EngineResult r = ConvertWithEngine(src, {}, dir.file("out.mp4"), {});
    ASSERT_TRUE(r.finished) << r.message;
    const ClipInfo info = readClip(dir.file("out.mp4"));
    EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_VIDEO), 1);
    EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_AUDIO), 0);
    EXPECT_TRUE(log.Contains("audio left out of output file #0")) << log.All();
}

// A copied stream whose timestamps go backwards is written on with them
// moved forward (once warned), in containers that allow equal decoding
// times and in those that do not.
TEST(DataSafety, TimestampsThatGoBackwardsAreMovedOn) {
    TempDir dir;
    ClipSpec flv;
    flv.videoCodec = "flv";
    flv.audioCodec = "libmp3lame";
    const fs::path src = dir.file("back.flv");
    makeClip(src, flv);
    std::vector<std::uint8_t> bytes = ReadBytes(src);
    // The 20th video tag's time (24 bits and an upper byte) set to 0.
    std::size_t at = 13;
    for (int videoTags = 0; at + 11 <= bytes.size();) {
        const std::size_t size = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (bytes[at] == 9 && ++videoTags == 20) break;
        at += 11 + size + 4;
    }
    ASSERT_LT(at + 11, bytes.size());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), 0);
    WriteBytes(src, bytes);
    for (const char* name : {"out.avi", "out.mkv"}) {
        LogRecorder log(llWarning);
        const EngineResult r = ConvertWithEngine(src, {}, dir.file(name), {{"vcodec", "copy"}, {"acodec", "copy"}});
        ASSERT_TRUE(r.finished) << name << ": " << r.message;
        EXPECT_EQ(log.Count("timestamps go backwards"), 1) << log.All();
        const ClipInfo info = readClip(dir.file(name));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->packets, 25) << name << ": every picture is written";
    }
}

// No room on the disk, whether the header, a packet or the trailer meets it:
// the message is the system's, naming the file, and the device stays.
TEST(DataSafety, AFullDiskIsNamedAsTheSystemNamesIt) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const fs::path src = dir.file("src.mp4");
    makeClip(src, ClipSpec{});
    for (const char* format : {"mp4", "mov", "mpegts", "matroska", "wav"}) {
        const EngineResult r = ConvertWithEngine(src, {}, "/dev/full", {{"f", format}});
        EXPECT_TRUE(r.failed) << format;
        EXPECT_EQ(r.message, "/dev/full: No space left on device") << format;
        EXPECT_TRUE(fs::exists("/dev/full")) << "a device is never removed";
    }
}

TEST(DataSafety, NamesAreShownWithControlCharactersEscaped) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"plain name.mp4", "plain name.mp4"},
        {"two\nlines.mp4", "two\\nlines.mp4"},
        {"cr\r tab\t.mp4", "cr\\r tab\\t.mp4"},
        {"\x1b[2Jclear.mp4", "\\x1b[2Jclear.mp4"},
        {"del\x7f.mp4", "del\\x7f.mp4"},
        {"\xc3\xa9t\xc3\xa9.mp4", "\xc3\xa9t\xc3\xa9.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown);
}
