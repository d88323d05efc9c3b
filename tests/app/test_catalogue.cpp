// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

// Pins the two built-in profile catalogues and the collapsible list built from them. The sizes,
// names and codes are literal expectations, so a change to a catalogue has to be matched here.
// TCatalogueList makes one row for each category plus one for each profile of an expanded
// category, and carries the collapsed flags through the ini file into a second list.
TEST(Catalogue, BothCataloguesHaveTheirProfilesAndCodes) {
    EXPECT_EQ(PspCatalogue().size(), 5u);
    EXPECT_EQ(ListProfiles(PspCatalogue()).size(), 31u);
    EXPECT_EQ(GeneralCatalogue().size(), 29u);
    EXPECT_EQ(ListProfiles(GeneralCatalogue()).size(), 126u);

    // A code is the category's index times 100 plus the profile's position in it, so 300 is the
    // first profile of the fourth category.
    const auto mp3 = FindProfile(PspCatalogue(), 300);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->Name, "MP3 MPEG Layer-3 Audio (*.mp3)");
    EXPECT_EQ(mp3->CategoryName, "General Audio formates");
    EXPECT_EQ(FindProfile(GeneralCatalogue(), 1707)->Name, "General Pocket PC Video (*.wmv)");
    EXPECT_FALSE(FindProfile(GeneralCatalogue(), 2501)) << "MKV has one profile";
    EXPECT_FALSE(FindProfile(PspCatalogue(), 105));
    EXPECT_FALSE(FindProfile(PspCatalogue(), -1));
    EXPECT_EQ(FindProfile(GeneralCatalogue(), 2706)->Name, "AC-3 Audio Codec (*.ac3)");
    // The same profiles get different codes in the two catalogues: position 3 here is 403 in the
    // general one and 3 in the other.
    EXPECT_EQ(GeneralCatalogue()[4].Profiles, PspCatalogue()[0].Profiles);
    EXPECT_EQ(ProfileSection(402), "formatInfo402");
    // The newest category is last in both, so no older code moves.
    EXPECT_EQ(PspCatalogue().back().Name, "Modern devices and web");
    EXPECT_EQ(PspCatalogue().back().Profiles, GeneralCatalogue().back().Profiles);
    EXPECT_EQ(FindProfile(PspCatalogue(), 404)->Name, "AV1 WebM Video (*.webm)");
    EXPECT_EQ(FindProfile(GeneralCatalogue(), 2800)->Name, "H.264 Video 720p for phones, tablets and the web (*.mp4)");

    std::set<std::string> names;
    for (const auto& p : ListProfiles(PspCatalogue())) names.insert(p.Name);
    EXPECT_EQ(names.size(), 31u) << "names are unique: the settings find a profile by its name";
}

TEST(Catalogue, CategoriesExpandCollapseAndAreRemembered) {
    TempDir dir;
    IniFile settings(dir.file("settings.ini").string());
    TCatalogueList list;
    list.Build(PspCatalogue(), settings);
    ASSERT_EQ(list.Rows().size(), 5u) << "first run: every category collapsed";
    EXPECT_EQ(list.FindRow(" Apple iPod Video MPEG-4 Movie (*.mp4)"), -1);

    ASSERT_TRUE(list.Toggle(3));  // General Audio formates
    ASSERT_EQ(list.Rows().size(), 12u);
    // The category sits at row 3, so its seven profiles fill rows 4 to 10 and the total grows from
    // 5 to 12.
    for (int r = 0; r < 7; ++r) {
        EXPECT_TRUE(list.Rows()[4 + r].ItemIsProfile);
        EXPECT_EQ(list.Rows()[4 + r].ItemCode, 300 + r);
    }
    // Five rows are inserted above the expanded category, which moves down from row 3 to row 8.
    ASSERT_TRUE(list.Toggle(0));  // Sony PSP above it
    ASSERT_EQ(list.Rows().size(), 17u);
    EXPECT_EQ(list.FindRow("PSP H.264/AVC Video (*.mp4) "), 4);
    EXPECT_FALSE(list.Toggle(4)) << "a profile row is no expander";
    ASSERT_TRUE(list.Toggle(0));
    EXPECT_EQ(list.Rows().size(), 12u) << "collapsing removes only the category's own rows";
    EXPECT_EQ(list.Rows()[3].Text, "General Audio formates");
    EXPECT_FALSE(list.Rows()[3].ItemCollapsed);

    ASSERT_TRUE(list.Toggle(2));  // expand "General Video formates" as well
    list.SaveCategoryStates(settings);
    TCatalogueList again;
    again.Build(PspCatalogue(), settings);
    // Five category rows, ten profiles of category 2 and seven of category 3 make 22.
    EXPECT_EQ(again.Rows().size(), 5u + 10u + 7u);
    EXPECT_TRUE(again.Rows()[0].ItemCollapsed);
    EXPECT_FALSE(again.Rows()[2].ItemCollapsed);
    EXPECT_EQ(again.Names().Name(3, 6), "AC-3 Audio Codec (*.ac3)");
    // Position 7 is one past the last of seven profiles and gives an empty name.
    EXPECT_EQ(again.Names().Name(3, 7), "");
}
