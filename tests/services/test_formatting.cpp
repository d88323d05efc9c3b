// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "services/Formatting.h"
#include "services/MediaText.h"

extern "C" {
#include <libavutil/error.h>
}

using namespace kolmo;

// Compares the text helpers with exact expected strings: times in microseconds, byte sizes,
// library error codes, date-times, codec descriptions and metadata lookups. The larger cases sit
// in tables walked by one loop, which streams the input into the failure message so that a failing
// row can be told apart. The tests share no state and can run in any order.
TEST(Formatting, FormatTime) {
    // 3723004000 us is 3723.004 s, which is 1 h 2 min 3.004 s. 999999 us must give .999: the part
    // below a millisecond is cut off, as rounding would show a full second.
    const struct {
        std::int64_t us;
        const char* text;
    } cases[] = {
        {3723004000LL, "01:02:03.004"},
        {100LL * 3600 * 1000000, "100:00:00.000"},  // hours are not reduced modulo 24
        {0, "00:00:00.000"},
        {999999, "00:00:00.999"},
        {AV_NOPTS_VALUE, "N/A"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTime(c.us), c.text) << c.us;
}

TEST(Formatting, FormatSize) {
    // The unit changes only above a power of 1024, not at it: 1024 stays in bytes while 1025
    // becomes 1.00 KB. 1572864 / 1048576 gives 1.50 MB.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1572864, "1.50 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(Formatting, ErrorTextMapsLibraryCodesByMeaning) {
    // On Linux AVERROR negates the errno value, so -7 is E2BIG and gets the system's text. -3900
    // matches no errno value and ends up as the bare number.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR(EINVAL), "Invalid data found when processing input"},
        {AVERROR_EOF, "End of file"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
        // Codes the table does not name: the system's text, then the number.
        {AVERROR(ENOSPC), "No space left on device"},
        {AVERROR(EISDIR), "Is a directory"},
        {-7, "Argument list too long"},
        {-3900, "Error number -3900 occurred"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorCodeText(c.code), c.text) << c.code;
    EXPECT_EQ(ErrorCodeText(AVERROR_BUG), "Error number " + std::to_string(AVERROR_BUG) + " occurred");
    EXPECT_EQ(ErrorText("in.avi", AVERROR(ENOENT)), "in.avi: No such file or directory");
}

TEST(Formatting, DateTimeRoundTripsThroughUnixSeconds) {
    // A date-time is a double counting days, so most seconds are inexact fractions; the way back
    // must still land on the same whole second.
    for (std::int64_t s : {0LL, 86399LL, 1234567890LL, 1800000000LL})
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(s)), s);
    // One day is one unit.
    EXPECT_DOUBLE_EQ(UnixToDateTime(86400) - UnixToDateTime(0), 1.0);
}

TEST(Formatting, FormatDateTime) {
    // 2009-02-13 23:31:30 is 1234567890 s after 1970 in UTC; the offset cancels out.
    const double dt = 25569.0 + 1234567890.0 / 86400.0;
    // In this pattern nn is the minutes, because mm is already the month.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", dt), "2009-02-13 23:31:30");
}

TEST(MediaText, CodecDescription) {
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_MPEG4, 0, false), "mpeg4(MPEG-4 part 2)");
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_MPEG2TS, 0, false), "mpeg2ts");
    // Unknown to the libraries: the tag's four letters, then the tag in hexadecimal.
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), false),
              "XVID / 0x44495658");
    // The bytes of 0x0101 are 1, 1, 0 and 0, none of them printable, so the letters are left out.
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_NONE, 0x0101, false), "0x0101");
}

TEST(MediaText, MediaTypeNameAndMetadata) {
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_VIDEO), "Video");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_AUDIO), "Audio");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_DATA), "Data");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_SUBTITLE), "Subtitle");
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_ATTACHMENT), "Attachment");
    EXPECT_EQ(MediaTypeName(-1), "Unknown");

    AVDictionary* d = nullptr;
    av_dict_set(&d, "title", "First", 0);
    // AV_DICT_MULTIKEY adds a second entry under the same key instead of replacing the first, and
    // the lookup must return the earlier one.
    av_dict_set(&d, "title", "Second", AV_DICT_MULTIKEY);
    EXPECT_EQ(MetadataValue(d, "title"), "First");
    // The third argument is what a missing key yields.
    EXPECT_EQ(MetadataValue(d, "artist", "none"), "none");
    av_dict_free(&d);
}
