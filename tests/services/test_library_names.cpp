// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "services/FileUtil.h"
#include "services/LibraryNames.h"

using namespace kolmo;
namespace fs = std::filesystem;

namespace {
// Checks how file names are handed to the libraries: which ones get kUnicodePrefix, how it is
// removed again, and how a prefixed name is opened through the program's own I/O. Whether a
// non-ASCII path needs the prefix depends on the LC_CTYPE locale, which is process-wide, so the
// test that changes it must put it back.
const std::string kCyrillic = "/tmp/\xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe.mp4";  // видео
}

TEST(LibraryNames, ProtocolAddressesNeverNeedWrapping) {
    // The address holds non-ASCII bytes, yet its protocol alone rules the prefix out.
    EXPECT_FALSE(NeedsUnicode("http://example.invalid/\xd0\xb2.mp4"));
    EXPECT_FALSE(NeedsUnicode("udp://127.0.0.1:1234"));
    EXPECT_FALSE(NeedsUnicode("/tmp/plain.avi"));
}

TEST(LibraryNames, NonAsciiNamesAreWrappedOnlyOutsideUtf8Locales) {
    // Tests run in the plain C locale unless the environment says otherwise.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied before the locale
    // changes.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_TRUE(NeedsUnicode(kCyrillic));
    EXPECT_EQ(ToLibraryName(kCyrillic), std::string(kUnicodePrefix) + kCyrillic);
    // setlocale returns null where C.UTF-8 is not installed, and this half is then skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_FALSE(NeedsUnicode(kCyrillic));
        EXPECT_EQ(ToLibraryName(kCyrillic), kCyrillic);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(LibraryNames, RoundTrip) {
    for (const std::string& name : {kCyrillic, std::string("/tmp/a b.avi"), std::string("x")}) {
        EXPECT_EQ(FromLibraryName(ToLibraryName(name)), name);
        // The prefix must come off even a name such as "x" that would not have been given one.
        EXPECT_EQ(FromLibraryName(kUnicodePrefix + name), name);
    }
}

TEST(LibraryNames, UnicodeNamesAreWrittenAndReadThroughOwnIO) {
    // The process id keeps test runs at the same time from sharing a file.
    const fs::path file = fs::temp_directory_path() /
                          ("kolmo-\xd0\xb2-" + std::to_string(::getpid()) + ".bin");
    const std::string libName = kUnicodePrefix + file.string();

    AVIOContext* out = nullptr;
    ASSERT_EQ(OpenLibraryIO(&out, libName, AVIO_FLAG_WRITE), 0);
    EXPECT_TRUE(IsUnicodeIO(out));
    avio_write(out, reinterpret_cast<const unsigned char*>("hello world"), 11);
    // Closing writes out what avio_write still holds in its buffer, so it must come before the
    // file is read.
    CloseLibraryIO(&out);
    EXPECT_EQ(out, nullptr);

    AVIOContext* in = nullptr;
    ASSERT_EQ(OpenLibraryIO(&in, libName, AVIO_FLAG_READ), 0);
    EXPECT_EQ(avio_size(in), 11);
    avio_seek(in, 6, SEEK_SET);
    unsigned char buf[16] = {};
    // From offset 6 only 11 - 6 = 5 bytes remain, so the read is short; the zeroed buffer ends the
    // string.
    EXPECT_EQ(avio_read(in, buf, sizeof buf), 5);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "world");
    CloseLibraryIO(&in);

    std::vector<char> whole;
    ASSERT_EQ(ReadWholeFile(file.string(), whole), 0);
    EXPECT_EQ(whole.size(), 12u) << "the content and a NUL";
    EXPECT_STREQ(whole.data(), "hello world");
    fs::remove(file);

    // The file is gone by now: the library I/O reports -2, the negated ENOENT, while ReadWholeFile
    // reports -1.
    AVIOContext* missing = nullptr;
    EXPECT_EQ(OpenLibraryIO(&missing, kUnicodePrefix + file.string(), AVIO_FLAG_READ), -2);
    EXPECT_EQ(ReadWholeFile(file.string(), whole), -1);
}
