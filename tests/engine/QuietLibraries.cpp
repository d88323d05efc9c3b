// SPDX-License-Identifier: GPL-2.0-or-later
// The media libraries' messages go to the engine logger, which drops them
// unless a test listens (LogRecorder), instead of cluttering the test output.
#include <gtest/gtest.h>

#include "services/FFmpegLogger.h"

namespace {

class QuietLibraries : public ::testing::Environment {
public:
    void SetUp() override { kolmo::TFFLogger::Logger().InstallLibraryCallback(); }
};

const auto* const kQuietLibraries = ::testing::AddGlobalTestEnvironment(new QuietLibraries);

}  // namespace
