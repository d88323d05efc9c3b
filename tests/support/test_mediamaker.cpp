// SPDX-License-Identifier: GPL-2.0-or-later
// The media maker writes what its ClipSpec asks for, as the libraries read it
// back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kolmo::testsupport {
namespace {

// Makes small clips with makeClip, reads them back with readClip and compares the result with the
// request. The round-trip and timing tests start from twoSeconds and change the fields they are
// about, so their expected numbers follow from 2 seconds at 25 frames a second. Further tests
// cover identical output for identical requests, transport streams with two programs, the errors
// for impossible requests and the clean-up done by TempDir. Files are written into TempDir
// folders, so tests do not see each other's output.
class QuietLibraries : public ::testing::Environment {
  public:
    // Runs once before the first test. Warnings from the libraries are dropped so that they do not
    // bury the test output; their errors still show.
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }
};
// Initialising this variable registers the environment before main runs the tests. googletest
// takes ownership of the object and deletes it, so there is no delete here.
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLibraries);

// Two seconds, so that 25 fps gives exactly 50 frames.
ClipSpec twoSeconds(std::string videoCodec, std::string audioCodec) {
    ClipSpec clip;
    clip.durationSeconds = 2.0;
    // An empty codec name leaves that stream out of the clip; the codec field then keeps its
    // default, which is why the assignments below are conditional.
    clip.video = !videoCodec.empty();
    clip.audio = !audioCodec.empty();
    if (clip.video)
        clip.videoCodec = std::move(videoCodec);
    if (clip.audio)
        clip.audioCodec = std::move(audioCodec);
    // The round-trip test looks for this exact title in the containers marked as keeping it.
    clip.metadata = {{"title", "Kolmo test clip"}};
    return clip;
}

std::vector<char> bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// Every supported container and codec: the streams, their codecs, sizes and
// lengths come back as written; every frame and (nearly) every sample decodes.

struct ContainerCase {
    std::string name;
    std::string fileName;
    ClipSpec clip;
    std::string demuxer;      // part of the demuxer's name
    std::string videoCodec;   // as read back
    std::string pixelFormat;  // as read back
    std::string audioCodec;   // as read back
    bool keepsTitle = true;
    // ASF gives every stream the file's play time, which is the audio's: the
    // encoder's priming frame longer than the video.
    double videoDurationSlack = 0.0;
};

// The braces fill ContainerCase in field order, and the last two fields may be left off: the title
// is then expected back and the video duration gets no slack. The first field becomes part of the
// test's name, so it must be unique and made of letters and digits.
std::vector<ContainerCase> containerCases() {
    std::vector<ContainerCase> cases;
    cases.push_back(
        {"Mp4Mpeg4Aac", "clip.mp4", twoSeconds("mpeg4", "aac"), "mp4", "mpeg4", "yuv420p", "aac"});
    // The spec names the encoder, while the expected value names the codec found in the file:
    // libx264 is read back as h264, and likewise libmp3lame as mp3.
    cases.push_back(
        {"Mp4X264Aac", "clip.mp4", twoSeconds("libx264", "aac"), "mp4", "h264", "yuv420p", "aac"});
    cases.push_back({"AviMpeg4Mp3", "clip.avi", twoSeconds("mpeg4", "libmp3lame"), "avi", "mpeg4",
                     "yuv420p", "mp3"});
    // The closing false means the title is not checked for this container.
    cases.push_back({"MpegPsMpeg2Mp2", "clip.mpg", twoSeconds("mpeg2video", "mp2"), "mpeg",
                     "mpeg2video", "yuv420p", "mp2", false});
    cases.push_back({"MpegTsMpeg2Ac3", "clip.ts", twoSeconds("mpeg2video", "ac3"), "mpegts",
                     "mpeg2video", "yuv420p", "ac3", false});
    cases.push_back({"MatroskaX264Vorbis", "clip.mkv", twoSeconds("libx264", "libvorbis"),
                     "matroska", "h264", "yuv420p", "vorbis"});
    cases.push_back({"AsfWmv2Wmav2", "clip.wmv", twoSeconds("wmv2", "wmav2"), "asf", "wmv2",
                     "yuv420p", "wmav2", true, 0.05});
    cases.push_back(
        {"FlvFlvAac", "clip.flv", twoSeconds("flv", "aac"), "flv", "flv1", "yuv420p", "aac"});
    ContainerCase threeGp{"ThreeGpH263AacMono",
                          "clip.3gp",
                          twoSeconds("h263", "aac"),
                          "3gp",
                          "h263",
                          "yuv420p",
                          "aac",
                          false};
    // The H.263 encoder accepts just a few fixed picture sizes, and 176x144 is one of them.
    threeGp.clip.width = 176;
    threeGp.clip.height = 144;
    threeGp.clip.channels = 1;
    threeGp.clip.sampleRate = 8000;
    // AAC allows 6144 bits a channel for each frame of 1024 samples, so mono at 8000 Hz can reach
    // 48000 bits a second at most; 32000 stays below that.
    threeGp.clip.audioBitrate = 32000;
    cases.push_back(threeGp);
    // The empty video codec does double duty: twoSeconds leaves the video out, and the test
    // expects to find no video stream.
    cases.push_back(
        {"Mp3AudioOnly", "clip.mp3", twoSeconds("", "libmp3lame"), "mp3", "", "", "mp3"});
    cases.push_back(
        {"WavAudioOnly", "clip.wav", twoSeconds("", "pcm_s16le"), "wav", "", "", "pcm_s16le"});
    // Motion JPEG uses full-range samples, which the library reports as yuvj420p instead of
    // yuv420p.
    ContainerCase mjpeg{"AviMjpegVideoOnly", "clip.avi", twoSeconds("mjpeg", ""), "avi", "mjpeg",
                        "yuvj420p",          ""};
    mjpeg.clip.width = 64;
    mjpeg.clip.height = 48;
    cases.push_back(mjpeg);
    return cases;
}

class ContainerRoundTrip : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerRoundTrip, ReadsBackWhatWasWritten) {
    const ContainerCase& c = GetParam();
    TempDir dir;
    makeClip(dir.file(c.fileName), c.clip);
    const ClipInfo info = readClip(dir.file(c.fileName));
    // Adds the summary of what was read to any failure message below, so a failing container can
    // be judged from the log.
    SCOPED_TRACE(info.summary());

    // A part of the name is enough because one FFmpeg demuxer can serve several formats: the one
    // for MP4 lists both mp4 and 3gp in its name.
    EXPECT_NE(info.formatName.find(c.demuxer), std::string::npos);
    EXPECT_NEAR(info.durationSeconds(), 2.0, 0.1);
    if (c.keepsTitle) {
        // A missing title is compared as an empty string, so it shows as a failed expectation;
        // calling at directly would throw.
        EXPECT_EQ(info.metadata.count("title") ? info.metadata.at("title") : "", "Kolmo test clip");
    }

    // The counts are exact, so an unwanted extra stream fails as well as a missing one.
    EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_VIDEO), c.videoCodec.empty() ? 0 : 1);
    EXPECT_EQ(info.countStreams(AVMEDIA_TYPE_AUDIO), c.audioCodec.empty() ? 0 : 1);
    if (const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO)) {
        const double frame = 1.0 / av_q2d(c.clip.frameRate);
        EXPECT_EQ(v->codecName, c.videoCodec);
        EXPECT_EQ(v->width, c.clip.width);
        EXPECT_EQ(v->height, c.clip.height);
        EXPECT_EQ(v->pixelFormat, c.pixelFormat);
        // The length may be off by one frame, 0.04 s at 25 frames a second, plus the case's slack:
        // 0.09 s for ASF. The last term covers floating-point rounding.
        EXPECT_NEAR(v->durationSeconds, 2.0, frame + c.videoDurationSlack + 1e-6);
        EXPECT_TRUE(v->decoded);
        EXPECT_EQ(v->decodedFrames, 50);
        EXPECT_EQ(v->decodeErrors, 0);
    }
    if (const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO)) {
        EXPECT_EQ(a->codecName, c.audioCodec);
        EXPECT_EQ(a->sampleRate, c.clip.sampleRate);
        EXPECT_EQ(a->channels, c.clip.channels);
        EXPECT_NEAR(a->durationSeconds, 2.0, 0.1);
        EXPECT_TRUE(a->decoded);
        // Lossy audio codecs work in whole frames and may add padding, so the sample count is
        // compared as time. At 8000 Hz the allowed 0.1 s is 800 samples around 16000.
        EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 2.0, 0.1);
        EXPECT_EQ(a->decodeErrors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerRoundTrip, ::testing::ValuesIn(containerCases()),
                         [](const auto& info) { return info.param.name; });

// PCM in WAV loses nothing: samples out equal samples in, and so do frames.
TEST(MediaMaker, LosslessAudioAndVideoCountsAreExact) {
    TempDir dir;
    ClipSpec clip = twoSeconds("", "pcm_s16le");
    clip.durationSeconds = 1.5;
    clip.sampleRate = 22050;
    makeClip(dir.file("tone.wav"), clip);
    // 1.5 s at 22050 samples a second is 33075, with no tolerance since PCM has no frame padding.
    EXPECT_EQ(readClip(dir.file("tone.wav")).firstStream(AVMEDIA_TYPE_AUDIO)->decodedSamples,
              33075);

    ClipSpec video = twoSeconds("mpeg4", "");
    // 3 s at 30000/1001 frames a second is 89.91 frames. The expected 90 shows that the maker must
    // not cut the fraction off, which would give 89.
    video.frameRate = AVRational{30000, 1001};
    video.durationSeconds = 3.0;
    makeClip(dir.file("ntsc.mkv"), video);
    EXPECT_EQ(readClip(dir.file("ntsc.mkv")).firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 90);
}

// Same request, same bytes.
TEST(MediaMaker, OutputIsDeterministic) {
    TempDir dir;
    // The prefixes 1 and 2 go before the name so that both files keep the extension, which selects
    // the container. A creation time or random identifier written into a file would make the pair
    // differ.
    for (const char* name : {"a.mp4", "a.mkv", "a.ts", "a.avi"}) {
        SCOPED_TRACE(name);
        const ClipSpec clip = twoSeconds("mpeg4", "aac");
        makeClip(dir.file(std::string("1") + name), clip);
        makeClip(dir.file(std::string("2") + name), clip);
        EXPECT_EQ(bytesOf(dir.file(std::string("1") + name)),
                  bytesOf(dir.file(std::string("2") + name)));
    }
}

// ---------------------------------------------------------------------------
// Timestamps.

struct TimingCase {
    std::string fileName;
    std::string videoCodec;
    std::string audioCodec;
};

std::vector<TimingCase> offsetCases() {
    return {{"o.ts", "mpeg2video", "mp2"},  {"o.mp4", "libx264", "aac"},
            {"o.mov", "mpeg4", "aac"},      {"o.mkv", "mpeg4", "libvorbis"},
            {"o.flv", "flv", "libmp3lame"}, {"o.mpg", "mpeg2video", "mp2"},
            {"o.asf", "wmv2", "wmav2"}};
}

TEST(MediaMaker, StartOffsetIsTheContainersStartTime) {
    // The offset is checked at three levels: the file's start, the video stream's start and the
    // time of the first decoded frame. A container could have one of them right and another wrong.
    for (const TimingCase& c : offsetCases()) {
        SCOPED_TRACE(c.fileName);
        TempDir dir;
        ClipSpec clip = twoSeconds(c.videoCodec, c.audioCodec);
        clip.startOffsetSeconds = 1.4;
        makeClip(dir.file(c.fileName), clip);
        const ClipInfo info = readClip(dir.file(c.fileName));
        SCOPED_TRACE(info.summary());
        // The tolerance is one millisecond, the step in which FLV and, by default, Matroska keep
        // time; 1.4 s is a whole 1400 of them.
        EXPECT_NEAR(info.startSeconds(), 1.4, 0.001);
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->startSeconds, 1.4, 0.001);
        // An ASSERT ends the test here, since front on an empty list is undefined.
        ASSERT_FALSE(v->frameTimes.empty());
        EXPECT_NEAR(v->frameTimes.front(), 1.4, 0.001);
        EXPECT_EQ(v->decodedFrames, 50);
    }
}

// AVI counts frames from zero and cannot carry a start offset.
TEST(MediaMaker, AviIgnoresTheStartOffset) {
    TempDir dir;
    ClipSpec clip = twoSeconds("mpeg4", "");
    clip.startOffsetSeconds = 1.4;
    makeClip(dir.file("o.avi"), clip);
    // The offset is dropped without an error: makeClip succeeds and the file starts at zero.
    EXPECT_NEAR(readClip(dir.file("o.avi")).startSeconds(), 0.0, 0.001);
}

// The audio's first timestamp lies the delay after the video's, with or
// without a start offset.
TEST(MediaMaker, AudioDelayShowsInTheFirstAudioTimestamp) {
    const std::vector<TimingCase> cases = {{"d.ts", "mpeg2video", "mp2"},
                                           {"d.mp4", "libx264", "aac"},
                                           {"d.mkv", "mpeg4", "libvorbis"},
                                           {"d.flv", "flv", "libmp3lame"}};
    for (const TimingCase& c : cases) {
        // Running both offsets shows that the delay is relative to the video: with 1.4 the video
        // starts at 1.4 s and the audio at 1.9 s, still 0.5 s apart.
        for (double offset : {0.0, 1.4}) {
            SCOPED_TRACE(c.fileName + " at offset " + std::to_string(offset));
            TempDir dir;
            ClipSpec clip = twoSeconds(c.videoCodec, c.audioCodec);
            clip.startOffsetSeconds = offset;
            clip.audioDelaySeconds = 0.5;
            makeClip(dir.file(c.fileName), clip);
            const ClipInfo info = readClip(dir.file(c.fileName));
            SCOPED_TRACE(info.summary());
            const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
            const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
            ASSERT_TRUE(v && a);
            ASSERT_FALSE(v->frameTimes.empty() || a->frameTimes.empty());
            // The video comes first, so the file's start must be the video's and must not move
            // with the audio delay.
            EXPECT_NEAR(info.startSeconds(), v->startSeconds, 0.001);
            EXPECT_NEAR(a->startSeconds - v->startSeconds, 0.5, 0.001);
            // Some decoders (vorbis) give nothing for the first packet.
            EXPECT_NEAR(a->frameTimes.front() - v->frameTimes.front(), 0.5, 0.03);
            // Both end together: the audio is the delay shorter.
            EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 1.5, 0.1);
        }
    }
}

// Left-out frames leave a timestamp gap: frames 10 and 11 missing put frame 12
// three intervals after frame 9.
TEST(MediaMaker, SkippedFramesLeaveATimestampGap) {
    const std::vector<TimingCase> cases = {{"g.mp4", "mpeg4", "aac"},
                                           {"g.mkv", "libx264", "aac"},
                                           {"g.ts", "mpeg4", "mp2"},
                                           {"g.flv", "flv", "aac"}};
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        TempDir dir;
        ClipSpec clip = twoSeconds(c.videoCodec, c.audioCodec);
        clip.skipFrames = {10, 11};
        makeClip(dir.file(c.fileName), clip);
        const ClipInfo info = readClip(dir.file(c.fileName));
        const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        // 50 frames less the 2 left out. This must hold before the loop, whose index 10 stands for
        // the first frame after the gap only if no other frame is missing.
        ASSERT_EQ(v->frameTimes.size(), 48u);
        for (size_t i = 1; i < v->frameTimes.size(); ++i) {
            // Multiplying by 25 turns seconds into frame intervals. Entries 0 to 9 are frames 0 to
            // 9 and entry 10 is frame 12, so the step before it is 0.12 s, or 3 intervals.
            const double intervals = (v->frameTimes[i] - v->frameTimes[i - 1]) * 25.0;
            EXPECT_NEAR(intervals, i == 10 ? 3.0 : 1.0, 0.03) << "before frame " << i;
        }
    }
}

TEST(MediaMaker, TransportStreamWithTwoPrograms) {
    TempDir dir;
    ClipSpec clip = twoSeconds("mpeg2video", "mp2");
    clip.programs = 2;
    makeClip(dir.file("two.ts"), clip);
    const ClipInfo info = readClip(dir.file("two.ts"));
    SCOPED_TRACE(info.summary());

    ASSERT_EQ(info.programs.size(), 2u);
    // ids gathers the program numbers, and seen spans both programs, so a stream listed in two of
    // them is caught when its second insert fails.
    std::set<int> ids, seen;
    for (const ProgramInfo& p : info.programs) {
        ids.insert(p.id);
        std::multiset<AVMediaType> types;
        for (int index : p.streamIndices) {
            // These bounds are ASSERTs because the index is used on info.streams just below.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, static_cast<int>(info.streams.size()));
            EXPECT_TRUE(seen.insert(index).second) << "stream " << index << " in two programs";
            types.insert(info.streams[index].type);
        }
        // A multiset keeps duplicates, so a program with two video streams and one audio stream
        // does not pass as one of each.
        EXPECT_EQ(types, (std::multiset<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
    // Two programs with a video and an audio stream each make four; a further stream outside both
    // programs would show here.
    ASSERT_EQ(info.streams.size(), 4u);
    for (const StreamInfo& s : info.streams) {
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            EXPECT_EQ(s.decodedFrames, 50);
        }
    }
}

// ---------------------------------------------------------------------------
// Failures are reported, not hidden.

TEST(MediaMaker, RejectsWhatItCannotMake) {
    // change spoils one aspect of a default ClipSpec, and message is a piece of text that the
    // error must contain, so that the failure is the intended one.
    struct Bad {
        std::string fileName;
        std::function<void(ClipSpec&)> change;
        std::string message;
    };
    // The cases fail at different stages: choosing the encoder or container, opening the encoder,
    // creating the file and writing its header. Where neither name nor spec is changed beyond the
    // file name, the name itself is the cause, as with the folder that does not exist.
    const std::vector<Bad> cases = {
        {"x.mp4", [](ClipSpec& s) { s.videoCodec = "nosuchcodec"; }, "nosuchcodec"},
        {"x.mp4", [](ClipSpec& s) { s.audioCodec = "mpeg4"; }, "not an audio encoder"},
        {"x.mp4", [](ClipSpec& s) { s.programs = 2; }, "mpegts"},
        {"x.mp4", [](ClipSpec& s) { s.container = "nosuchmuxer"; }, "nosuchmuxer"},
        {"x.unknownext", [](ClipSpec&) {}, "x.unknownext"},
        {"x.mp4",
         [](ClipSpec& s) {
             s.videoOptions = {{"nosuchoption", "1"}};
         },
         "nosuchoption"},
        {"x.mp4", [](ClipSpec& s) { s.pixelFormat = "rgb48be"; }, "rgb48be"},
        {"x.mp3", [](ClipSpec& s) { s.video = false, s.audioCodec = "mp2", s.sampleRate = 11025; },
         "11025"},
        {"missing/x.mp4", [](ClipSpec&) {}, "cannot create"},
        // Failures after the file was created.
        {"x.mp4",
         [](ClipSpec& s) {
             s.muxerOptions = {{"nosuchmuxeroption", "1"}};
         },
         "nosuchmuxeroption"},
        {"x.flv", [](ClipSpec& s) { s.videoCodec = "mpeg4"; }, "cannot start the flv file"},
    };
    // The cases share one folder and several reuse x.mp4, so the check at the end of each round
    // also ensures that the next one starts without a leftover file.
    TempDir dir;
    for (const Bad& c : cases) {
        ClipSpec clip;
        c.change(clip);
        try {
            makeClip(dir.file(c.fileName), clip);
            // Reaching this line means makeClip accepted the request. ADD_FAILURE records that and
            // lets the remaining cases run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A failed call must leave no file behind, even when the error comes after the file was
        // created.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.fileName))) << c.message;
    }
    EXPECT_THROW(readClip(dir.file("never-made.mp4")), std::runtime_error);
}

TEST(MediaMaker, TempDirRemovesItsFolder) {
    std::filesystem::path kept;
    {
        // Two folders alive at once must have different paths, or one test could delete another's
        // files.
        TempDir a, b;
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_directory(a.path()));
        std::ofstream(a.file("x.txt")) << "x";
        // The nested folder and its file make the removal recursive; deleting just an empty folder
        // or its direct files would not be enough.
        std::filesystem::create_directory(a.file("sub"));
        std::ofstream(a.file("sub") / "y.txt") << "y";
        // The path is copied out because a is destroyed at the end of this block, and the check
        // below needs the path afterwards.
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace kolmo::testsupport
