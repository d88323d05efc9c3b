// SPDX-License-Identifier: GPL-2.0-or-later
#include "BackgroundProgram.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

// Starts a program with its standard output and standard error on two pipes and collects both
// while the test goes on. Reading happens only inside ReadUntil and Wait, which both go through
// readSome; between those calls the output waits in the pipes. Wait reaps the process and sets
// ended_, which tells the destructor that there is nothing left to kill.
extern char** environ;

namespace kolmo::clitest {

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // Holds the arguments first and the environment after them, with argc as the border. The
    // pointers are taken only once it is complete, since a growing vector moves its strings.
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    const std::size_t argc = strings.size();
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // An inherited variable that env also sets is left out, so the program does not see two
        // entries for one name.
        if (!env.count(entry.substr(0, entry.find('=')))) strings.push_back(entry);
    }
    for (const auto& [key, value] : env) strings.push_back(key + "=" + value);
    std::vector<char*> argv, envp;
    for (std::size_t i = 0; i < strings.size(); ++i) (i < argc ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the pipes would never report their end and Wait
    // would not return.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (failed) throw std::runtime_error("cannot start " + program);
}

BackgroundProgram::~BackgroundProgram() {
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

// A timeout also returns true, so true does not mean that something was read. A closed pipe is
// marked -1, which poll ignores.
bool BackgroundProgram::readSome(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (poll(fds, 2, timeoutMs) <= 0) return true;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        int& fd = i == 0 ? out_ : err_;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            close(fd);
            fd = -1;
        } else if (i == 1) {
            errors_.append(buf, static_cast<std::size_t>(n));
        } else {
            partial_.append(buf, static_cast<std::size_t>(n));
            // Only text ended by a line break becomes a line: "ab\ncd" adds "ab" and keeps "cd" in
            // partial_ for the next read.
            for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1))
                lines_.push_back(partial_.substr(0, end));
        }
    }
    return true;
}

bool BackgroundProgram::ReadUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                  std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(lines_)) {
        // Waiting in steps of 100 ms lets the limit be noticed even when the program prints
        // nothing.
        if (std::chrono::steady_clock::now() > end || !readSome(100)) return done(lines_);
    }
    return true;
}

void BackgroundProgram::Signal(int signal) { kill(pid_, signal); }

int BackgroundProgram::Wait() {
    // Reading to the end comes before waitpid, because a program blocked on a full pipe would
    // never exit.
    while (readSome(-1)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
}

}  // namespace kolmo::clitest
