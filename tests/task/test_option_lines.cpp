// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "task/OptionLines.h"

using namespace kolmo;

// Runs each sample text through SplitOptionLines and compares the resulting names and values, in
// order, with a table: names come back lower-cased, and only the first equals sign divides, so
// "metadata=title=A=B" yields "metadata" and "title=A=B".
TEST(OptionLines, SplittingRules) {
    const struct {
        const char* text;
        std::vector<std::pair<std::string, std::string>> lines;
    } cases[] = {
        {"vcodec=libxvid<CRLF>b=800000", {{"vcodec", "libxvid"}, {"b", "800000"}}},
        {"  VCodec=mpeg4\r\nAB=128k\rnewaudio=\n", {{"vcodec", "mpeg4"}, {"ab", "128k"}, {"newaudio", ""}}},
        {"metadata=title=A=B", {{"metadata", "title=A=B"}}},
        {"newvideo", {{"newvideo", ""}}},
        {"s= 640x480 <CRLF><CRLF>", {{"s", " 640x480 "}}},  // trimmed before the split
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto lines = SplitOptionLines(c.text);
        // A size mismatch ends the whole test here, because the loop below indexes both lists by
        // the same i.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].Name, c.lines[i].first) << c.text;
            EXPECT_EQ(lines[i].Value, c.lines[i].second) << c.text;
        }
    }
}
