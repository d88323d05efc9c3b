// SPDX-License-Identifier: GPL-2.0-or-later
// A program of the build running beside the test (a watch folder): the test
// reads its standard output line by line as it comes, does its own work
// meanwhile and ends it with a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kolmo::clitest {

class BackgroundProgram {
public:
    BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env);
    ~BackgroundProgram();  // kills a program still running
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Reads until done(lines of standard output so far) holds, the program
    // ends or limit has passed; returns whether done held.
    bool ReadUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                   std::chrono::seconds limit = std::chrono::seconds(60));
    void Signal(int signal);
    // Waits for the end (reading the rest); the exit code, -1 when it did not exit normally.
    int Wait();

    const std::vector<std::string>& Lines() const { return lines_; }
    const std::string& Errors() const { return errors_; }  // standard error

private:
    // Reads what is there within timeout; false once both pipes are closed.
    bool readSome(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::string errors_;
    int exitCode_ = -1;
    bool ended_ = false;
};

}  // namespace kolmo::clitest
