// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-engine as a user runs it: a real process on generated clips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "RunProgram.h"
#include "services/AVPtr.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace kolmo;
using namespace kolmo::clitest;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EngineCli : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                  const std::vector<std::string>& interruptOn = {}) {
        return RunProgram(KOLMO_ENGINE_EXE, args, env, interruptOn);
    }
    // Reads hang after a few packets, in a library call that never returns.
    static std::map<std::string, std::string> hangingReads() {
        return {{"LD_PRELOAD", KOLMO_BLOCKING_READS}, {"KOLMO_TEST_READS_BEFORE_BLOCKING", "20"}};
    }
    std::string clip(const std::string& name) {
        makeClip(dir.file(name), ClipSpec{});
        return dir.file(name).string();
    }
    TempDir dir;
};

}  // namespace

TEST_F(EngineCli, HelpIsPrinted) {
    for (const char* option : {"-h", "-help", "--help", "-?"}) {
        const RunResult r = run({option});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_NE(r.output.find("usage: kolmo-engine"), std::string::npos) << option << ": " << r.output;
    }
}

// The measured fault: the input written over by its own output. Refused,
// also with -y and through another spelling of the name.
TEST_F(EngineCli, AnInputIsNeverWrittenOver) {
    const std::string victim = clip("victim.mp4");
    const std::string before = contentOf(victim);
    fs::create_directory(dir.file("sub"));
    for (const std::string& output : {victim, (dir.path() / "sub" / ".." / "victim.mp4").string()}) {
        const RunResult r = run({"-i", victim, "-y", output});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("is input file #0"), std::string::npos) << r.output;
        EXPECT_EQ(contentOf(victim), before);
    }
}

TEST_F(EngineCli, AnExistingOutputIsReplacedOnlyWithY) {
    const std::string src = clip("src.mp4");
    const fs::path out = dir.file("out.avi");
    std::ofstream(out) << "keep me";
    RunResult r = run({"-i", src, out.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Use -y to write over it."), std::string::npos) << r.output;
    EXPECT_EQ(contentOf(out), "keep me");
    r = run({"-i", src, "-y", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readClip(out).countStreams(AVMEDIA_TYPE_VIDEO), 1);
}

// A stop while the conversion hangs in a library call: the program does not
// wait for it for ever, but ends after a few seconds of no progress, or at
// once on a second Ctrl-C, and removes the unfinished output.
TEST_F(EngineCli, AStopThatHangsEndsTheProgramWithoutItsOutput) {
    const std::string src = clip("src.mp4");
    const struct {
        const char* name;
        std::vector<std::string> interrupts;
        const char* says;
    } cases[] = {
        {"one Ctrl-C", {"av_read_frame blocks"}, "The conversion does not stop"},
        {"two", {"av_read_frame blocks", "Stopping: finishing"}, "Stopped again: ending now"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir.file("out.avi");
        const RunResult r = run({"-i", src, out.string()}, hangingReads(), c.interrupts);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find("Removed the unfinished output " + out.string()), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

namespace {

// The video stream's "encoder" tag as the file holds it; empty when none.
std::string videoEncoderTag(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return "<unreadable>";
    std::string tag;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                if (const AVDictionaryEntry* e = av_dict_get(format->streams[i]->metadata, "encoder", nullptr, 0))
                    tag = e->value;
    avformat_close_input(&format);
    return tag;
}

}  // namespace

// A stream encoded again names its own encoder, not the one its source's tag
// named; a copied stream keeps the source's.
TEST_F(EngineCli, AnEncodedStreamNamesItsOwnEncoder) {
    const std::string source = clip("source.mp4");
    const std::string h264 = dir.file("h264.mkv").string(), mpeg4 = dir.file("mpeg4.mkv").string(),
                      copied = dir.file("copied.mkv").string();
    ASSERT_EQ(run({"-i", source, "-vcodec", "libx264", "-an", h264}).exitCode, 0);
    ASSERT_EQ(run({"-i", h264, "-vcodec", "mpeg4", "-an", mpeg4}).exitCode, 0);
    ASSERT_EQ(run({"-i", h264, "-vcodec", "copy", "-an", copied}).exitCode, 0);
    EXPECT_EQ(videoEncoderTag(h264), std::string(LIBAVCODEC_IDENT) + " libx264");
    EXPECT_EQ(videoEncoderTag(mpeg4), std::string(LIBAVCODEC_IDENT) + " mpeg4");
    EXPECT_EQ(videoEncoderTag(copied), std::string(LIBAVCODEC_IDENT) + " libx264");
}

namespace {

// The session description in the engine's output: the lines after "SDP:".
std::string sessionDescription(const std::string& output) {
    const std::size_t at = output.find("SDP:");
    if (at == std::string::npos) return {};
    std::istringstream lines(output.substr(at + 4));
    std::string line, sdp;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() && sdp.empty()) continue;
        if (line.size() < 2 || line[1] != '=') break;
        sdp += line + "\n";
    }
    return sdp;
}

std::int64_t steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Gives up a read that waits past the deadline (steady clock ticks).
int pastDeadline(void* deadline) { return steadyNow() > static_cast<std::atomic<std::int64_t>*>(deadline)->load(); }

// Pictures decoded from the stream the description announces, until reading
// is given up (the sender has ended and nothing more comes).
int decodedPictures(AVFormatContext* receiver) {
    const AVCodecParameters* par = receiver->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!codec || avcodec_parameters_to_context(decoder.get(), par) < 0 || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return -1;
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    int pictures = 0;
    while (av_read_frame(receiver, packet.get()) >= 0) {
        if (avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) ++pictures;
        av_packet_unref(packet.get());
    }
    return pictures;
}

}  // namespace

// An RTP output prints its session description; a receiver given it takes
// the stream on the loopback and decodes its pictures.
TEST_F(EngineCli, AnRtpOutputPrintsASessionDescriptionAReceiverCanPlay) {
    const std::string source = clip("source.mp4");
    const int port = 20000 + 2 * static_cast<int>(getpid() % 10000);
    const std::vector<std::string> send{"-re", "-i", source, "-an", "-vcodec", "mpeg4", "-f", "rtp",
                                        "rtp://127.0.0.1:" + std::to_string(port)};
    const RunResult first = run(send);  // nobody listens yet: the description is what matters
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string sdp = sessionDescription(first.output);
    ASSERT_NE(sdp.find("m=video " + std::to_string(port) + " RTP/AVP"), std::string::npos) << first.output;
    const fs::path sdpFile = dir.file("stream.sdp");
    std::ofstream(sdpFile) << sdp;

    std::atomic<std::int64_t> deadline{steadyNow() + std::chrono::steady_clock::duration(std::chrono::seconds(30)).count()};
    AVFormatContext* opened = avformat_alloc_context();
    opened->interrupt_callback = {pastDeadline, &deadline};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file,udp,rtp", 0);
    const int status = avformat_open_input(&opened, sdpFile.c_str(), nullptr, &options);  // the port is bound now
    av_dict_free(&options);
    ASSERT_GE(status, 0) << sdp;
    AVInputContextPtr receiver(opened);

    RunResult second;
    std::thread sender([&] {
        second = run(send);
        // What was sent has arrived a moment later; then reading ends.
        deadline = steadyNow() + std::chrono::steady_clock::duration(std::chrono::seconds(1)).count();
    });
    const int pictures = decodedPictures(receiver.get());
    sender.join();
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_GE(pictures, 10) << "pictures of the 1 s clip decoded from the received stream";
}
