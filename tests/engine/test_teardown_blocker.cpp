// SPDX-License-Identifier: GPL-2.0-or-later
// The test helper that makes an encoder's teardown hang
// (tests/support/TeardownBlocker.c) does so for the encoder named, and for
// nothing else: a plain engine run in a child process under it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "EngineRunner.h"
#include "support/MediaMaker.h"

extern char** environ;

using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSourceVariable = "KOLMO_TEST_CHILD_SOURCE";
constexpr const char* kOutputVariable = "KOLMO_TEST_CHILD_OUTPUT";

// This test program again, running only the child's conversion below, with
// the blocker preloaded and the extra variables set.
pid_t startChild(const std::vector<std::string>& variables) {
    std::vector<std::string> env(variables);
    env.push_back(std::string("LD_PRELOAD=") + KOLMO_BLOCK_TEARDOWN);
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=TeardownBlocker.DISABLED_ChildConverts",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// The child's exit status when it ended within bound; killed otherwise (-1).
int waitFor(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

// The child: one plain conversion to MPEG-4, then the engine is freed.
TEST(TeardownBlocker, DISABLED_ChildConverts) {
    const char* source = std::getenv(kSourceVariable);
    const char* output = std::getenv(kOutputVariable);
    ASSERT_TRUE(source && output);
    const EngineResult r = ConvertWithEngine(source, {}, output, {{"vcodec", "mpeg4"}, {"an", ""}});
    EXPECT_TRUE(r.finished) << r.message;
}

TEST(TeardownBlocker, HangsTheNamedEncodersTeardownOnly) {
    TempDir dir;
    ClipSpec clip;
    clip.audio = false;
    clip.durationSeconds = 0.2;
    const auto src = dir.file("src.mp4");
    makeClip(src, clip);
    const std::vector<std::string> files{std::string(kSourceVariable) + "=" + src.string(),
                                         std::string(kOutputVariable) + "=" + dir.file("out.avi").string()};
    struct Case {
        const char* blocked;
        bool ends;
    };
    for (const Case c : {Case{"mpeg4", false}, Case{"libx264", true}, Case{"", true}}) {
        SCOPED_TRACE(std::string("blocked: \"") + c.blocked + "\"");
        std::vector<std::string> variables(files);
        variables.push_back(std::string("KOLMO_TEST_BLOCK_TEARDOWN=") + c.blocked);
        const pid_t child = startChild(variables);
        ASSERT_GT(child, 0);
        const int status = waitFor(child, c.ends ? 30s : 3s);
        if (c.ends)
            EXPECT_EQ(status, 0);
        else
            EXPECT_EQ(status, -1) << "the run ended";
    }
}
