// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program of the build as a user would, and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kolmo::clitest {

struct RunResult {
    int exitCode = -1;  // -1: it did not exit normally
    std::string output;  // standard output and standard error, interleaved
};

// env entries are added to (or replace in) the test's own environment. When
// interruptOn is not empty, the program gets SIGINT (as from Ctrl-C) once its
// output contains that text.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}, const std::string& interruptOn = {});
// The same with several interruptions: one SIGINT for each text, in order,
// once the output contains it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::vector<std::string>& interruptOn);

}  // namespace kolmo::clitest
