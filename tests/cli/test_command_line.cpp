// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/EngineCommandLine.h"
#include "engine/options/OptionArity.h"

using namespace kolmo;
using namespace kolmo::cli;

// Checks how ParseEngineCommandLine turns arguments into ordered steps, with OptionTakesValue
// passed in to tell which options take a value. Here 11 arguments give seven steps: a flag such as
// -an gets the value "1", and "--" adds no step but makes "-odd name.mkv" an output despite its
// dash.
TEST(EngineCommandLine, StepsInTheOrderGiven) {
    const auto steps = ParseEngineCommandLine(
        {"-loglevel", "info", "-i", "in.mp4", "-an", "-vcodec", "mpeg4", "out.avi", "-y", "--", "-odd name.mkv"},
        OptionTakesValue);
    const std::vector<std::tuple<EngineStep::Kind, std::string, std::string>> expected = {
        {EngineStep::Option, "loglevel", "info"}, {EngineStep::Input, "", "in.mp4"},
        {EngineStep::Option, "an", "1"},          {EngineStep::Option, "vcodec", "mpeg4"},
        {EngineStep::Output, "", "out.avi"},      {EngineStep::Option, "y", "1"},
        {EngineStep::Output, "", "-odd name.mkv"}};
    // Ends the test on a length mismatch, so the loop cannot index past expected.
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, std::get<0>(expected[i])) << i;
        EXPECT_EQ(steps[i].name, std::get<1>(expected[i])) << i;
        EXPECT_EQ(steps[i].value, std::get<2>(expected[i])) << i;
    }
}

TEST(EngineCommandLine, MissingValueIsAnError) {
    EXPECT_THROW(ParseEngineCommandLine({"-i", "in.mp4", "-vcodec"}, OptionTakesValue),
                 std::invalid_argument);
    // -i gives an Input step, not an Option, yet needs its argument too.
    EXPECT_THROW(ParseEngineCommandLine({"-i"}, OptionTakesValue), std::invalid_argument);
}
