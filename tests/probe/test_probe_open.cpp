// SPDX-License-Identifier: GPL-2.0-or-later
// Opening, attaching and closing: what a load reports for good and bad files,
// the counters, the containers the probe must leave to their owners, and the
// refusal to work without the media libraries.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "ProbeTestSupport.h"
#include "engine/CustomFFmpeg.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLoader.h"
#include "services/Formatting.h"
#include "services/StopFlags.h"
#include "support/StalledPipe.h"

namespace kolmo {
namespace {

using probetest::LogCapture;
using probetest::MakeClip;
using testsupport::ClipSpec;
using testsupport::TempDir;

// An unloaded probe answers -1 for sizes, counts and indexes, which keeps it apart from a loaded
// file without such streams, whose count is 0. Only the start time falls back to 0.
void expectClosed(const TAVProbe& probe) {
    EXPECT_EQ(probe.FileSize(), -1);
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.ProgramCount(), -1);
    EXPECT_EQ(probe.AudioStreamCount(), -1);
    EXPECT_EQ(probe.VideoStreamCount(), -1);
    EXPECT_EQ(probe.SubtitleStreamCount(), -1);
    EXPECT_EQ(probe.FirstAudioStream(), -1);
    EXPECT_EQ(probe.FirstVideoStream(), -1);
    EXPECT_EQ(probe.FirstSubtitleStream(), -1);
    EXPECT_EQ(probe.PrimaryStream(), -1);
    EXPECT_EQ(probe.PrimaryStartTime(), 0);
    EXPECT_TRUE(probe.ForcedFormatName().empty());
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the path is returned. Binary mode keeps them as given.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const auto path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

TEST(ProbeLoad, CountsTheStreamsOfEveryKindOfFile) {
    struct Case {
        const char* name;
        ClipSpec clip;
        const char* forcedFormat;
        const char* formatName;
        int streams, programs, audio, video, firstAudio, firstVideo, primary;
    };
    // An index of -1 means that the file has no stream of that kind. For two.ts, two programs with
    // one video and one audio stream each make 4 streams, and the first program supplies first
    // video 0 and first audio 1. The format name is the demuxer's own, so an .mp4 file reports the
    // whole list of names.
    const Case cases[] = {
        {"av.mp4", probetest::VideoAudioClip(), "", "mov,mp4,m4a,3gp,3g2,mj2", 2, 0, 1, 1, 1, 0, 0},
        {"video.mp4", probetest::VideoOnlyClip(), "", "mov,mp4,m4a,3gp,3g2,mj2", 1, 0, 0, 1, -1, 0, 0},
        {"audio.mp3", probetest::AudioOnlyClip("libmp3lame"), "", "mp3", 1, 0, 1, 0, 0, -1, 0},
        {"forced.mp3", probetest::AudioOnlyClip("libmp3lame"), "mp3", "mp3", 1, 0, 1, 0, 0, -1, 0},
        {"audio.wav", probetest::AudioOnlyClip("pcm_s16le"), "", "wav", 1, 0, 1, 0, 0, -1, 0},
        {"two.ts", probetest::TwoProgramClip(), "", "mpegts", 4, 2, 2, 2, 1, 0, 0},
    };
    TempDir dir;
    // One probe serves all cases, so each load must also replace what the last one left: after
    // av.mp4 the first audio index has to go from 1 to -1 for video.mp4.
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeClip(dir, c.name, c.clip);
        ASSERT_TRUE(probe.LoadFile(path, c.forcedFormat)) << probe.LastErrorMessage();
        EXPECT_EQ(probe.FileName(), path);
        EXPECT_EQ(probe.FormatName(), c.formatName);
        EXPECT_EQ(probe.ForcedFormatName(), c.forcedFormat);
        EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(probe.StreamCount(), c.streams);
        EXPECT_EQ(probe.ProgramCount(), c.programs);
        EXPECT_EQ(probe.AudioStreamCount(), c.audio);
        EXPECT_EQ(probe.VideoStreamCount(), c.video);
        EXPECT_EQ(probe.SubtitleStreamCount(), 0);
        EXPECT_EQ(probe.FirstAudioStream(), c.firstAudio);
        EXPECT_EQ(probe.FirstVideoStream(), c.firstVideo);
        EXPECT_EQ(probe.FirstSubtitleStream(), -1);
        EXPECT_EQ(probe.PrimaryStream(), c.primary);
    }
}

TEST(ProbeLoad, UnicodeNamesAreReadThroughTheirOwnIO) {
    TempDir dir;
    const std::string path = MakeClip(dir, "clip.mp4", probetest::VideoAudioClip());
    TAVProbe probe;
    // The prefix is part of the argument only; FileName has to return the path without it.
    ASSERT_TRUE(probe.LoadFile(kUnicodePrefix + path)) << probe.LastErrorMessage();
    EXPECT_EQ(probe.FileName(), path);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
    probe.CloseFile();
    // Loading again reuses nothing of the closed file.
    ASSERT_TRUE(probe.LoadFile(kUnicodePrefix + path)) << probe.LastErrorMessage();
    EXPECT_EQ(probe.StreamCount(), 2);
}

TEST(ProbeLoad, BadFilesFailWithTheReasonAndCloseThePreviousFile) {
    TempDir dir;
    const std::string good = MakeClip(dir, "good.mp4", probetest::VideoAudioClip());
    const std::string text = writeFile(dir, "text.mp4", "this is a shopping list, not a film\n");
    const std::string empty = writeFile(dir, "empty.avi", "");
    // A real MP4 cut after its first bytes: a known format whose header is missing.
    std::string head(4096, '\0');
    std::ifstream(good, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    // 200 bytes are enough for the format to be recognised, which is why this case expects
    // "Invalid data" while the plain text expects "Unknown format".
    const std::string cut = writeFile(dir, "cut.mp4", head.substr(0, 200));
    const std::string missing = dir.file("missing.mp4").string();

    struct Case {
        const char* what;
        std::string file;
        const char* format;
        std::string message;
        bool logged;
    };
    // The last case differs from the others: the forced name is rejected by itself, so the message
    // does not start with the file's path and nothing is logged as an error.
    const Case cases[] = {
        {"no such file", missing, "", missing + ": No such file or directory", true},
        {"not media", text, "", text + ": Unknown format", true},
        {"empty file", empty, "", empty + ": Unknown format", true},
        {"damaged known format", cut, "", cut + ": Invalid data found when processing input", true},
        {"forced format that does not fit", good, "wav",
         good + ": Invalid data found when processing input", true},
        {"unknown forced format", good, "xyz", "Unknown input format: xyz", false},
    };
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a loaded file and a forced format. Without them, expectClosed
        // could not tell a probe that closed its file from one that never had any.
        ASSERT_TRUE(probe.LoadFile(good, "mov")) << probe.LastErrorMessage();
        // Created after the good load, so the count below covers the failing load alone.
        LogCapture log;
        EXPECT_FALSE(probe.LoadFile(c.file, c.format));
        EXPECT_EQ(probe.LastErrorMessage(), c.message);
        EXPECT_EQ(log.Count(c.message, llError), c.logged ? 1 : 0);
        expectClosed(probe);
    }
}

TEST(ProbeLoad, AClosedProbeAnswersFileNotLoaded) {
    TempDir dir;
    const std::string path = MakeClip(dir, "clip.mp4", probetest::VideoAudioClip());
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrorMessage();
    probe.CloseFile();
    expectClosed(probe);

    // Each query returns true when it gave the answer of a closed probe. Those with an output
    // structure first put a value into one field, so equality with a default structure shows that
    // the call cleared old content and did not merely leave it untouched.
    const std::pair<const char*, std::function<bool()>> queries[] = {
        {"GetFileStreamInfo",
         [&] {
             TFileStreamInfo info;
             info.Title = "stale";
             probe.GetFileStreamInfo(info);
             return info == TFileStreamInfo{};
         }},
        {"GetAudioStreamInfo",
         [&] {
             TAudioStreamInfo info;
             info.Channels = 6;
             // The index is -1 here and 0 for video below: with no file loaded, both must lead to
             // the same message.
             probe.GetAudioStreamInfo(-1, info);
             return info == TAudioStreamInfo{};
         }},
        {"GetVideoStreamInfo",
         [&] {
             TVideoStreamInfo info;
             info.Width = 640;
             probe.GetVideoStreamInfo(0, info);
             return info == TVideoStreamInfo{};
         }},
        {"GetFileInfoText", [&] { return probe.GetFileInfoText().empty(); }},
        {"FileName", [&] { return probe.FileName().empty(); }},
        {"FormatName", [&] { return probe.FormatName().empty(); }},
        {"IsAudioStream", [&] { return !probe.IsAudioStream(1); }},
        {"IsVideoStream", [&] { return !probe.IsVideoStream(0); }},
    };
    for (const auto& [name, query] : queries) {
        SCOPED_TRACE(name);
        // A fresh recorder for each query. The error text is the same for all of them and could be
        // a leftover from the one before, so the single warning is what shows that this query
        // reported it.
        LogCapture log;
        EXPECT_TRUE(query());
        EXPECT_EQ(probe.LastErrorMessage(), "file not loaded.");
        EXPECT_EQ(log.Count("file not loaded.", llWarning), 1);
    }
}

// Reading a file's stream information can take long (a stalled share, a slow
// network): meanwhile codecs elsewhere in the process open as usual.
TEST(ProbeLoad, ASlowFileLeavesTheCodecLockFree) {
    TempDir dir;
    ClipSpec clip = probetest::VideoAudioClip();
    clip.width = 640;  // a first picture far larger than the part sent first
    clip.height = 480;
    const std::string path = MakeClip(dir, "clip.mkv", clip);
    LogCapture log;  // the libraries say when the stream information is being read

    TAVProbe probe;
    std::atomic<bool> returned{false};
    bool loaded = false;
    // Locals are destroyed in reverse order, so if an assertion below returns early, the pipe goes
    // first and this thread is joined after it. The flags it writes are declared above it and
    // outlive it.
    std::jthread reader;  // joined after the pipe below has let it finish
    // The container's header and the start of the first picture, then nothing.
    testsupport::StalledPipe pipe(dir.file("clip.fifo"), path, 2100);
    reader = std::jthread([&] {
        loaded = probe.LoadFile(pipe.path().string());
        returned = true;
    });

    ASSERT_TRUE(log.WaitForText("Before avformat_find_stream_info()"));
    // Gives the next check its meaning: once the load has returned, a free lock would prove
    // nothing.
    EXPECT_FALSE(returned) << "the first part of the file was enough";
    EXPECT_TRUE(testsupport::CodecLockIsFree()) << "reading the stream information holds the codec lock";

    pipe.Finish();
    // loaded is a plain bool written by the reader, so it and the probe are looked at only after
    // the join.
    reader.join();
    EXPECT_TRUE(loaded) << probe.LastErrorMessage();
    EXPECT_EQ(probe.StreamCount(), 2);
}

// A pipe that goes silent while it is probed: the probe gives up after its
// time-out, or at once at a stop of the whole process, with the reason.
TEST(ProbeStalledInput, TheTimeOutOrAStopEndsTheOpening) {
    TempDir dir;
    ClipSpec clip = probetest::VideoAudioClip();
    clip.width = 640;  // a first picture far larger than the part sent
    clip.height = 480;
    const std::string path = MakeClip(dir, "clip.mkv", clip);
    struct Case {
        const char* what;
        std::int64_t timeoutUs;
        bool stop;
        const char* reason;
    };
    // The time-out is in microseconds, so 1000000 must come back in the message as 1 s. The second
    // case passes 0 and expects the stop as its reason.
    for (const Case& c : {Case{"time-out", 1000000, false, "stalled.fifo: no data for 1 s"},
                          Case{"process-wide stop", 0, true, "stalled.fifo: the opening was stopped"}}) {
        SCOPED_TRACE(c.what);
        TAVProbe probe;
        probe.SetReadTimeout(c.timeoutUs);
        std::atomic<bool> returned{false};
        // Starts as true, so the false expected below can only come from LoadFile.
        bool loaded = true;
        testsupport::StalledPipe pipe(dir.file("stalled.fifo"), path, 2100);
        std::jthread reader([&] {
            loaded = probe.LoadFile(pipe.path().string());
            returned = true;
        });
        while (!pipe.FirstPartWritten()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Sent after the first part has been written, so that the stop meets an opening under way
        // and not one yet to start.
        if (c.stop) RequestGlobalStop();
        // Bounded: a probe that never gives up fails here instead of hanging.
        for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // By now the load has returned or 200 waits of 50 ms, about 10 s, have passed, ten times
        // the time-out under test. The stop applies to the whole process, so it must be withdrawn
        // before the next opening.
        ClearGlobalStop();
        // Only for a probe that did not give up: the rest of the file lets its read go on, so the
        // join below can end.
        if (!returned) pipe.Finish();
        reader.join();
        EXPECT_FALSE(loaded);
        EXPECT_NE(probe.LastErrorMessage().find(c.reason), std::string::npos) << probe.LastErrorMessage();
        // The next case creates its pipe under the same name in the same directory.
        std::filesystem::remove(pipe.path());
    }
}

// The engine opens a task's input; the probe attached to it only looks.
TEST(ProbeAttach, TheEnginesContextStaysWithTheEngine) {
    TempDir dir;
    const std::string path = MakeClip(dir, "clip.mp4", probetest::VideoAudioClip());
    TCustomFFmpeg engine;
    ASSERT_TRUE(engine.OpenInputFile(path)) << engine.LastErrMsg();
    // A borrowed pointer: the engine's context owns the input, and the checks below compare
    // against this address.
    AVFormatContext* input = engine.Input(0).Context.get();

    // The ways in which a probe can let go of an attached container. The last one does nothing
    // itself, as the probe's destructor does the work at the end of the inner block. An ASSERT
    // inside one of these lambdas leaves only the lambda.
    const std::pair<const char*, std::function<void(TAVProbe&)>> leaves[] = {
        {"CloseFile", [](TAVProbe& p) { p.CloseFile(); }},
        {"LoadFile of another file", [&](TAVProbe& p) { ASSERT_TRUE(p.LoadFile(path)); }},
        {"attaching again", [&](TAVProbe& p) { p.AttachContext(input); }},
        {"destruction", [](TAVProbe&) {}},
    };
    for (const auto& [how, leave] : leaves) {
        SCOPED_TRACE(how);
        {
            // Lives in a block of its own, so it is already destroyed when the engine's input is
            // examined.
            TAVProbe probe;
            probe.AttachContext(input);
            EXPECT_EQ(probe.StreamCount(), 2);
            EXPECT_EQ(probe.FirstVideoStream(), 0);
            EXPECT_EQ(probe.FirstAudioStream(), 1);
            EXPECT_EQ(probe.FileName(), path);
            EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
            EXPECT_TRUE(probe.ForcedFormatName().empty());
            EXPECT_NE(probe.GetFileInfoText().find("Stream #1"), std::string::npos);
            leave(probe);
        }
        // Still open and readable by its owner.
        ASSERT_EQ(engine.Input(0).Context.get(), input);
        EXPECT_EQ(input->nb_streams, 2u);
        // Each round reads the next packet from the same input, without seeking back. Four rounds
        // need four packets, which one second of video at 25 frames per second easily provides.
        AVPacketPtr packet = makePacket();
        EXPECT_EQ(av_read_frame(input, packet.get()), 0);
    }
    // The engine closes its input when it goes; a second close would abort here.
}

TEST(ProbeLoad, RefusesToWorkWithoutItsLibraries) {
    struct Case {
        std::vector<TLibraryIndex> unloaded;
        const char* message;
    };
    // The second case unloads two libraries and expects only LibAVFormat to be named, so it also
    // fixes which of the two is reported first.
    const Case cases[] = {
        {{libAVCodec}, "LibAVCodec not loaded."},
        {{libAVFormat, libSWScale}, "LibAVFormat not loaded."},
        {{libAVUtil}, "LibAVUtil not loaded."},
        {{libSWScale}, "LibSwScale not loaded."},
    };
    TempDir dir;
    const std::string path = MakeClip(dir, "clip.mp4", probetest::VideoOnlyClip());
    TAVProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Loads a file while the libraries are still complete, so that there is an open file which
        // the refused calls could disturb.
        ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrorMessage();
        for (TLibraryIndex library : c.unloaded) FFLoader().UnloadLibrary(library);
        // Written out by hand because the text of the exception matters too. ADD_FAILURE only
        // records a failure and throws nothing, so the handler below runs just for the probe's own
        // exception.
        try {
            probe.LoadFile(path);
            ADD_FAILURE() << "LoadFile did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        try {
            // The null pointer shows the order of the checks: the missing library has to be
            // reported before the context is looked at.
            probe.AttachContext(nullptr);
            ADD_FAILURE() << "AttachContext did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Refused before anything changed.
        EXPECT_EQ(probe.StreamCount(), 1);
        // Loads the missing libraries again, for the next case's LoadFile as well as for the tests
        // that run later in the same process.
        ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries)) << FFLoader().GetLastErrMsg();
    }
}

}  // namespace
}  // namespace kolmo
