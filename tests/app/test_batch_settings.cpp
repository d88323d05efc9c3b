// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <utility>

#include "app/batch/BatchSettings.h"
#include "app/settings/IniFile.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

// Checks both directions of the stored count of simultaneous conversions. Reading accepts only a
// plain number from 1 to 8 and falls back to 1 for the other texts tried, while writing clamps to
// the nearer end. So a stored 9 reads as 1, but writing 12 stores 8.
TEST(BatchSettings, StoredTextReadsAsACountFromOneToEight) {
    TempDir dir;
    IniFile ini(dir.file("settings.ini").string());
    EXPECT_EQ(SimultaneousConversions(ini), 1) << "nothing stored";
    const std::pair<const char*, int> cases[] = {
        {"1", 1}, {"2", 2}, {"8", 8}, {"0", 1}, {"9", 1}, {"-3", 1}, {"", 1}, {"two", 1}, {"4x", 1},
    };
    for (const auto& [stored, expected] : cases) {
        ini.WriteString("settings", "ThreadCount", stored);
        EXPECT_EQ(SimultaneousConversions(ini), expected) << '"' << stored << '"';
    }
}

TEST(BatchSettings, WritingKeepsTheCountInRange) {
    TempDir dir;
    IniFile ini(dir.file("settings.ini").string());
    const std::pair<int, int> cases[] = {{3, 3}, {1, 1}, {8, 8}, {0, 1}, {12, 8}, {-1, 1}};
    for (const auto& [written, expected] : cases) {
        SetSimultaneousConversions(ini, written);
        // The default of -99 equals no expected count, so a missing key cannot pass.
        EXPECT_EQ(ini.ReadInteger("settings", "threadcount", -99), expected) << written;
    }
}
