// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings/SavedList.h"
#include "app/batch/TrimmedLength.h"
#include "support/MediaMaker.h"

using namespace kolmo;

namespace {

// Rows picked to strain the text form: the first has equals signs in its paths and a line break
// and a backslash in its watermark, the second is unchecked and has negative numbers and a
// non-ASCII path. The tests below search the written text for some of these values, so Duration
// 12, CropTop 8 or the 176x144 choice cannot change here alone.
std::vector<TSavedRow> twoRows() {
    TSavedRow trimmed;
    trimmed.Record.FileNo = 0;
    trimmed.Record.SourceFile = "/videos/holiday = beach.mp4";
    trimmed.Record.DestFile = "/out/holiday = beach.mp4";
    trimmed.Record.Duration = 12;
    trimmed.Record.TrimStart = 2'500'000;
    trimmed.Record.TrimLength = 4'000'000;
    trimmed.Record.WatermarkText = "two\nlines \\ and a backslash";
    trimmed.Record.WatermarkFont = {"DejaVu Sans", 28, 0xFFFF00, true, false, true, false};
    trimmed.Record.ProcessText = true;
    TSavedRow cropped;
    cropped.Checked = false;
    cropped.Record.FileNo = 1;
    cropped.Record.SourceFile = "/videos/Überraschung.mkv";
    cropped.Record.Zoom = "pan";
    cropped.Record.CropTop = 8;
    cropped.Record.CropLeft = 16;
    cropped.Record.CropBottom = 4;
    cropped.Record.CropRight = 2;
    cropped.Record.Exposure = -40;
    cropped.Record.TrimStart = -1;
    cropped.Record.ProfileCode = 204;  // a profile of its own, with choices that need escaping
    cropped.Record.ProfileChoices = {{"paravideosize", "176x144"}, {"paratitle", "a = b \\ c"}};
    return {trimmed, cropped};
}

}  // namespace

TEST(SavedList, EveryFieldComesBackAsWritten) {
    const auto rows = twoRows();
    const auto back = ParseSavedList(SavedListText(rows));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, rows);
    // No value means a damaged text, an empty vector a list without rows; callers need the two
    // kept apart.
    const auto none = ParseSavedList(SavedListText({}));
    ASSERT_TRUE(none.has_value()) << "an empty list is a list";
    EXPECT_TRUE(none->empty());
}

TEST(SavedList, AFileCutShortAnywhereIsRefusedWhole) {
    const std::string text = SavedListText(twoRows());
    // Runs from the empty text up to one that lacks just its last byte, so neither of these may
    // pass for a list.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(ParseSavedList(text.substr(0, length)).has_value()) << "cut after " << length << " bytes";
}

TEST(SavedList, DamagedFilesAreRefused) {
    const std::string good = SavedListText(twoRows());
    // Changes the first occurrence in a fresh copy of the good text. If the text looked for is not
    // there, find gives npos and replace throws, so a renamed field fails the test instead of
    // passing undamaged text.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The first literal is in two pieces because E is a hex digit and would otherwise be read as
    // part of the \x escape.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "\x7f" "ELF\x01\x02 not a list at all"},
        {"wrong row count", replaced("end-of-list 2", "end-of-list 3")},
        {"a number that is not one", replaced("Duration=12", "Duration=12s")},
        {"a flag that is not one", replaced("Checked=0", "Checked=no")},
        {"a missing field", replaced("CropTop=8\n", "")},
        {"a broken escape", replaced("two\\nlines", "two\\qlines")},
        {"text after the end", good + "[row]\n"},
        {"a profile choice without a value", replaced("paravideosize=176x144", "paravideosize")},
        {"a line outside any row", replaced("[row]\n", "FileNo=3\n[row]\n")},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(ParseSavedList(text).has_value()) << name;
}

// Lists of earlier versions (without the fields added since) and lists whose
// fields come in another order read as the rows they hold.
TEST(SavedList, OlderAndReorderedListsRead) {
    const std::string text = SavedListText(twoRows());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto joined = [](const std::vector<std::string>& ls) {
        std::string out;
        for (const std::string& l : ls) out += l + "\n";
        return out;
    };
    std::vector<std::string> older;
    for (const std::string& l : lines) {
        // A line without an equals sign, such as [row], gives its whole text as the name and is
        // therefore kept.
        const std::string name = l.substr(0, l.find('='));
        if (name != "Quality" && name != "AudioTrack" && name != "SubtitleTrack" && name != "BurnSubtitles" &&
            name != "Channels" && name != "FitSizeMB" && name != "ProfileCode" && name != "ProfileChoices")
            older.push_back(l);
    }
    // Within each row the lines turned round; the header, the row marks and the end stay put.
    std::vector<std::string> reordered = lines;
    // Turns round one run of field lines per pass: [row], A=1, B=2 becomes [row], B=2, A=1. A
    // watermark with a line break is still one line here because the break is written as an
    // escape. After the last run both iterators are at the end and the loop stops.
    for (auto first = reordered.begin(); first != reordered.end();) {
        first = std::find_if(first, reordered.end(), [](const std::string& l) { return l.find('=') != l.npos; });
        const auto last = std::find_if(first, reordered.end(), [](const std::string& l) { return l.find('=') == l.npos; });
        std::reverse(first, last);
        first = last;
    }
    ASSERT_LT(older.size(), lines.size());
    std::vector<TSavedRow> olderRows = twoRows();  // the fields added since read as their defaults
    for (TSavedRow& row : olderRows) {
        // Two resets are enough because twoRows leaves the other six dropped fields at their
        // defaults; a row that sets one of those needs it reset here as well.
        row.Record.ProfileCode = -1;
        row.Record.ProfileChoices.clear();
    }
    ASSERT_NE(reordered, lines);
    const auto older_back = ParseSavedList(joined(older));
    ASSERT_TRUE(older_back.has_value());
    EXPECT_EQ(*older_back, olderRows);
    const auto reordered_back = ParseSavedList(joined(reordered));
    ASSERT_TRUE(reordered_back.has_value());
    EXPECT_EQ(*reordered_back, twoRows());
}

TEST(SavedList, LoadTellsAMissingFileFromADamagedOne) {
    testsupport::TempDir dir;
    const std::string path = SavedListPath((dir.path() / "settings.ini").string());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
    EXPECT_FALSE(LoadList(path).Found);
    SaveList(path, twoRows());
    const TLoadedList loaded = LoadList(path);
    EXPECT_TRUE(loaded.Found && loaded.Readable);
    EXPECT_EQ(loaded.Rows, twoRows());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // Half a file is found but not readable, and no rows may come from it, not even ones that the
    // kept half holds complete.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const TLoadedList cut = LoadList(path);
    EXPECT_TRUE(cut.Found);
    EXPECT_FALSE(cut.Readable);
    EXPECT_TRUE(cut.Rows.empty());
}

// Times are in microseconds, the result is text in seconds. A LengthUs of 0 means the precise
// length is unknown, and Duration's 20 whole seconds are used: 20 s less a start at 5 s gives 15.
// With LengthUs known, 20.04 s less 10 s gives 10.04, where Duration would have given 10.
TEST(SavedList, TrimmedLengthFollowsTheTrimToTheMillisecond) {
    struct Case { std::int64_t lengthUs, start, length; const char* expected; };
    const Case cases[] = {
        {0, -1, 0, "20"},                 // no trim: the whole file, from the whole seconds
        {0, 0, 0, "20"},
        {0, 5'000'000, 0, "15"},          // to the end
        {0, 5'000'000, 3'000'000, "3"},
        {0, 0, 7'900'000, "7.9"},         // a fraction is shown, not cut
        {20'040'000, 10'000'000, 0, "10.04"},  // the precise length counts when known
        {20'000'000, 0, 7'500'000, "7.5"},
        {20'000'000, 25'000'000, 0, ""},  // a start past the end leaves nothing
    };
    for (const Case& c : cases) {
        TlvFilesRecord r;
        r.Duration = 20;
        r.LengthUs = c.lengthUs;
        r.TrimStart = c.start;
        r.TrimLength = c.length;
        EXPECT_EQ(SecondsWithFraction(TrimmedLength(r)), c.expected) << c.start << " " << c.length;
    }
}
