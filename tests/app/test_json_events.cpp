// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON lines of kolmo-convert --json: every string survives a real JSON
// parser, whatever bytes it held.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/automation/JsonEvents.h"

using namespace kolmo;

namespace {

// Checks the JSON text of the event functions by reading it back with Qt's parser, and for strings
// and numbers also against the exact text. The helper parse fails the running test on malformed
// text or on anything but an object, yet still returns an object, empty in that case, so the
// lookups after it do not crash. Outcomes go from TTaskOutcome through FileResult into a FileEvent
// line or the results array of a SummaryEvent.
QJsonObject parse(const std::string& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << line;
    EXPECT_TRUE(doc.isObject()) << line;
    return doc.object();
}

// Puts the text into an object with one field, so it passes through AddString and the parser as a
// real event's strings do. The conversions keep the length, so a NUL inside does not cut the
// result.
std::string parsedString(std::string_view text) {
    return parse(TJsonObject().AddString("s", text).Text())["s"].toString().toStdString();
}

}  // namespace

TEST(JsonEvents, StringsAreEscapedAndInvalidBytesReplaced) {
    const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string in;
        std::string json;    // as written
        std::string parsed;  // as a parser reads it back
    } cases[] = {
        {"plain.mp4", "\"plain.mp4\"", "plain.mp4"},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "say \"hi\""},
        {"C:\\dir", "\"C:\\\\dir\"", "C:\\dir"},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\"", "a\nb\tc\rd"},
        {std::string("nul\0x", 5), "\"nul\\u0000x\"", std::string("nul\0x", 5)},
        {"\x1b[31mred\x7f", "\"\\u001b[31mred\\u007f\"", "\x1b[31mred\x7f"},
        {"caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x8E\xAC\"",
         "caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x8E\xAC"},                                   // 2, 3 and 4 bytes
        {"latin1 \xE9t\xE9", "\"latin1 \\ufffdt\\ufffd\"", "latin1 " + kReplacement + "t" + kReplacement},
        {"\x80 lone", "\"\\ufffd lone\"", kReplacement + " lone"},                     // continuation byte
        {"cut \xE2\x98", "\"cut \\ufffd\\ufffd\"", "cut " + kReplacement + kReplacement},  // truncated at the end
        {"\xC0\xAF", "\"\\ufffd\\ufffd\"", kReplacement + kReplacement},               // overlong "/"
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", kReplacement + kReplacement + kReplacement},  // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
         kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.json);
        EXPECT_EQ(parsedString(c.in), c.parsed) << c.json;
    }
}

TEST(JsonEvents, NumbersAndEventsParse) {
    // Three decimals are kept, so 0.6666... becomes 0.667, and -0.0001 rounds to zero and loses
    // its sign. The last product overflows to infinity, which JSON has no number for.
    EXPECT_EQ(JsonNumber(1.5), "1.5");
    EXPECT_EQ(JsonNumber(2.0 / 3.0), "0.667");
    EXPECT_EQ(JsonNumber(-0.0001), "0");
    EXPECT_EQ(JsonNumber(1e300 * 1e300), "null");

    TTaskProgress info;
    info.Task = 1;
    // Durations are in microseconds: 1500000 of 6000000 is 25 %, and the event gives the time in
    // seconds, 1.5.
    info.CurrentDuration = 1500000;
    info.TotalDuration = 6000000;
    info.CurrentSize = 12345;
    info.FPS = 24;
    const QJsonObject progress = parse(ProgressEvent(info, 2, "/in/\"odd\"\nname.mp4"));
    EXPECT_EQ(progress["event"].toString(), "progress");
    EXPECT_EQ(progress["task"].toInt(), 2);
    EXPECT_EQ(progress["percent"].toInt(), 25);
    EXPECT_EQ(progress["time"].toDouble(), 1.5);
    EXPECT_EQ(progress["file"].toString().toStdString(), "/in/\"odd\"\nname.mp4");
    // The second of two passes, a quarter through: (1 + 0.25) / 2 = 62.5 %, given as 62.
    info.Pass = info.Passes = 2;
    const QJsonObject secondPass = parse(ProgressEvent(info, 2, "x"));
    EXPECT_EQ(secondPass["percent"].toInt(), 62) << "a file's two passes run from 0 to 100 % once";
    EXPECT_EQ(secondPass["pass"].toInt(), 2);
    info.TotalDuration = 0;
    EXPECT_TRUE(parse(ProgressEvent(info, 2, "x"))["percent"].isNull()) << "no length, no percentage";

    const TTaskOutcome converted{0, "/in/a.mp4", "/out/a_(new).mp4", TTaskOutcome::Converted, {}};
    const TTaskOutcome failed{1, "/in/b.mp4", {}, TTaskOutcome::Failed, "Invalid data found"};
    // The second argument comes back as "elapsed" and the third as "length", where -1 turns into
    // null.
    const std::vector<TJsonObject> results{FileResult(converted, 2.25, 6), FileResult(failed, 3, -1)};
    const QJsonObject file = parse(FileEvent(results[1]));
    EXPECT_EQ(file["event"].toString(), "file");
    EXPECT_EQ(file["outcome"].toString(), "failed");
    EXPECT_EQ(file["reason"].toString(), "Invalid data found");
    // On a const object a key left out reads as undefined, whose isNull is false, so the key must
    // be there and hold null.
    EXPECT_TRUE(file["output"].isNull());
    EXPECT_TRUE(file["length"].isNull());
    // A stop that removed what the file had begun names no output.
    const TTaskOutcome removed{2, "/in/c.mp4", "/out/c_(new).mp4", TTaskOutcome::Stopped, {}, true};
    // The outcome still holds the path, but its last flag makes the event give null for it, so a
    // reader does not look for a file that is gone.
    const QJsonObject stopped = parse(FileEvent(FileResult(removed, 1, 2)));
    EXPECT_TRUE(stopped["output"].isNull());
    EXPECT_TRUE(stopped["output_removed"].toBool());
    // A file fitted to a size that came out over it is converted, and says so.
    TTaskOutcome over{3, "/in/d.mp4", "/out/d_(new).mp4", TTaskOutcome::Converted,
                      "The output is 1.30 MB, over its target of 1.00 MB."};
    over.OverTarget = true;
    const QJsonObject big = parse(FileEvent(FileResult(over, 1, 2)));
    EXPECT_EQ(big["outcome"].toString(), "converted");
    EXPECT_TRUE(big["over_target"].toBool());
    // The message of a converted file goes out as "note"; "reason" carries it for a failed one and
    // is null here.
    EXPECT_EQ(big["note"].toString().toStdString(), over.Message);
    EXPECT_TRUE(big["reason"].isNull());
    EXPECT_FALSE(big["partial"].toBool());
    // A damaged source kept as far as it went is partial, with how far, and
    // counted apart from the whole ones.
    TTaskOutcome cut{4, "/in/e.mp4", "/out/e_(new).mp4", TTaskOutcome::Converted,
                     "source ends at 41 % of its stated length"};
    cut.Partial = true;
    const QJsonObject part = parse(FileEvent(FileResult(cut, 1, 2)));
    // Result is still Converted; the Partial flag is what changes the word.
    EXPECT_EQ(part["outcome"].toString(), "partial");
    EXPECT_TRUE(part["partial"].toBool());
    EXPECT_EQ(part["note"].toString().toStdString(), cut.Message);
    // Both outcomes have the Result Converted, yet each is counted once, under "converted" or
    // "partial". The counts come from the outcomes, as the list of results is empty here.
    const QJsonObject partSummary = parse(SummaryEvent({converted, cut}, {}, 3, 1));
    EXPECT_EQ(partSummary["converted"].toInt(), 1);
    EXPECT_EQ(partSummary["partial"].toInt(), 1);

    const QJsonObject summary = parse(SummaryEvent({converted, failed}, results, 1, 5.5));
    EXPECT_EQ(summary["files"].toInt(), 2);
    EXPECT_EQ(summary["converted"].toInt(), 1);
    EXPECT_EQ(summary["failed"].toInt(), 1);
    EXPECT_EQ(summary["exit_status"].toInt(), 1);
    // Asserted, since the lines below index into the array.
    ASSERT_EQ(summary["results"].toArray().size(), 2);
    EXPECT_EQ(summary["results"].toArray()[0].toObject()["output"].toString(), "/out/a_(new).mp4");
    EXPECT_EQ(summary["results"].toArray()[0].toObject()["elapsed"].toDouble(), 2.25);
    EXPECT_EQ(parse(MessageEvent("warning", "disk\tfull"))["text"].toString(), "disk\tfull");
}
