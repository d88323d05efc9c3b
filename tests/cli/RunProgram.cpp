// SPDX-License-Identifier: GPL-2.0-or-later
#include "RunProgram.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

// Runs a program to its end and returns its exit code and its output, with standard output and
// standard error sharing one pipe and so one string. While reading, it can send SIGINT each time
// an awaited text has appeared.
extern char** environ;

namespace kolmo::clitest {

namespace {

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    return entries;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the program
// is spawned.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& interruptOn) {
    std::vector<std::string> texts;
    if (!interruptOn.empty()) texts.push_back(interruptOn);
    return RunProgram(program, args, env, texts);
}

// The texts are awaited in order, one SIGINT for each, but each is looked for in the whole output
// so far. Listing the same text twice therefore sends two signals as soon as it appears once.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::vector<std::string>& interruptOn) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environmentWith(env);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers(argv).data(),
                                pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end open, the read loop below would never see the end of the
    // output.
    close(fds[1]);
    RunResult result;
    char buf[4096];
    std::size_t interruptions = 0;
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        result.output.append(buf, static_cast<size_t>(n));
        while (err == 0 && interruptions < interruptOn.size() &&
               result.output.find(interruptOn[interruptions]) != std::string::npos) {
            kill(pid, SIGINT);
            ++interruptions;
        }
    }
    close(fds[0]);
    // Checked only after the loop, which ends at once when nothing was started, as no process then
    // holds the write end.
    if (err != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal leaves exitCode at the value RunResult starts with.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace kolmo::clitest
