// kolmo-engine as a user runs it: a real process on generated clips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "RunProgram.h"
#include "support/MediaMaker.h"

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
