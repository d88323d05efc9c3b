// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/settings/IniFile.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

// Runs IniFile against real files in a temporary folder: typed reads with a default, writes seen
// at once by other objects, threads and processes, and what becomes of links, file modes and
// malformed text. A test brings the file to a known state, through IniFile or with a plain stream,
// and then reads it back through IniFile or asks the file system about it. Where two objects or
// two processes use one path, the file is what they have in common, so a value crosses over just
// by being written and read again.
TEST(IniFile, MissingFileReadsDefaults) {
    TempDir dir;
    IniFile ini(dir.file("none.ini").string());
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "~/videoconverter"), "~/videoconverter");
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 64);
    EXPECT_TRUE(ini.ReadBool("lstformat", "3", true));
    EXPECT_FALSE(ini.SectionExists("settings"));
    EXPECT_FALSE(std::filesystem::exists(ini.Path())) << "reading creates nothing";
}

TEST(IniFile, WritesAreSeenByEveryReaderWithoutCaching) {
    TempDir dir;
    // The folder "sub" is not made here, so the first write has to make it as well as the file.
    const std::string path = (dir.path() / "sub" / "settings.ini").string();
    // Both objects are built before the file exists, so b can answer the reads below just by going
    // to the file after a has written.
    IniFile a(path), b(path);
    a.WriteString("settings", "FormatName", "MP3 MPEG Layer-3 Audio (*.mp3)");
    a.WriteInteger("settings", "FormatCode", 300);
    a.WriteBool("lstformat", "2", false);
    a.WriteFloat("formatInfo300", "ratio", 1.5);
    EXPECT_EQ(b.ReadString("SETTINGS", "formatname", ""), "MP3 MPEG Layer-3 Audio (*.mp3)")
        << "section and key names are case-insensitive";
    EXPECT_EQ(b.ReadInteger("settings", "FormatCode", 0), 300);
    EXPECT_FALSE(b.ReadBool("lstformat", "2", true));
    EXPECT_DOUBLE_EQ(b.ReadFloat("formatInfo300", "ratio", 0), 1.5);
    b.WriteInteger("settings", "FormatCode", 301);
    EXPECT_EQ(a.ReadInteger("settings", "FormatCode", 0), 301);
    // FormatCode was written twice, as 300 and as 301, and is listed once: writing a key that
    // exists replaces its value, and the keys keep their order in the file.
    EXPECT_EQ(a.ReadSection("settings"), (std::vector<std::string>{"FormatName", "FormatCode"}));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// What a read returns is what the file holds now, however it changed: in
// place (same file, same size, within one tick of the clock) or replaced.
TEST(IniFile, AReadSeesTheFileAsItIsNow) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    const IniFile ini(path.string());
    // The stream is a temporary, flushed and closed at the end of the statement, so the read on
    // the next line finds the whole text.
    std::ofstream(path) << "[settings]\nvolume=10\n";
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 10);
    // A cache that compared size and time stamp could still answer 10 after this.
    std::ofstream(path) << "[settings]\nvolume=20\n";
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 20) << "changed in place, same size";
    std::filesystem::remove(path);
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 64) << "removed";
    IniFile(path.string()).WriteInteger("settings", "volume", 30);
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 30) << "written by another object";
}

namespace {

// Gives 0 when stat fails. Two calls on a missing file would therefore compare equal, so the
// caller first makes sure the file is there, as the read of its values does below.
ino_t inodeOf(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A window closing writes its geometry and the states of the catalogue's
// categories each time: values it already holds leave the file alone (a
// write replaces the file, so a new one has another inode).
TEST(IniFile, WritingWhatTheFileHoldsWritesNothing) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    IniFile ini(path.string());
    ini.WriteStrings("lstformat", {{"1", "0"}, {"2", "1"}});
    EXPECT_EQ(ini.ReadSectionValues("lstformat"),
              (std::vector<std::pair<std::string, std::string>>{{"1", "0"}, {"2", "1"}}));
    const ino_t written = inodeOf(path);
    // The four calls from here leave the values as they are: the same pairs, a bool whose text is
    // the "1" already held, a key that is not there, and an empty list.
    ini.WriteStrings("lstformat", {{"1", "0"}, {"2", "1"}});
    ini.WriteBool("lstformat", "2", true);
    ini.DeleteKey("lstformat", "absent");
    ini.WriteStrings("lstformat", {});
    EXPECT_EQ(inodeOf(path), written) << "nothing changed, nothing written";
    // One value differs, so the file is replaced; this also shows that comparing inodes can tell a
    // write from none.
    ini.WriteStrings("lstformat", {{"2", "0"}});
    EXPECT_NE(inodeOf(path), written);
    EXPECT_FALSE(ini.ReadBool("lstformat", "2", true));
    // An empty list for an unknown section must not leave a bare section header in the file.
    ini.WriteStrings("empty", {});
    EXPECT_FALSE(ini.SectionExists("empty"));
}

// Conversions read the format file on worker threads while the window
// writes the settings: each read gets a whole value, old or new.
TEST(IniFile, ThreadsReadWhileOneWrites) {
    TempDir dir;
    const std::string path = dir.file("s.ini").string();
    // The value is in the file before a reader starts; otherwise an early read would return the
    // empty default and count as wrong.
    IniFile(path).WriteString("settings", "size", "320x240");
    std::vector<std::thread> readers;
    std::vector<int> wrong(3, 0);
    // One counter for each thread, so they need no lock. Since w refers to an element of the
    // vector, the lambda's capture stays valid after the loop turn ends, as long as the vector is
    // not resized.
    for (int& w : wrong)
        readers.emplace_back([&path, &w] {
            const IniFile ini(path);
            for (int i = 0; i < 300; ++i) {
                const std::string v = ini.ReadString("settings", "size", "");
                // An empty string counts as wrong too: it is the default, returned if the file was
                // missing or cut short at that moment.
                if (v != "320x240" && v != "640x480") ++w;
            }
        });
    IniFile writer(path);
    // Starts with 640x480 while the file holds 320x240, so each write changes the value; an equal
    // one would be skipped and the file would not be replaced under the readers.
    for (int i = 0; i < 40; ++i) writer.WriteString("settings", "size", i % 2 ? "320x240" : "640x480");
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

TEST(IniFile, ValuesThatAreNotNumbersReadAsTheDefault) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    std::ofstream(path) << "[settings]\nvolume=loud\nmute=2\nbig=99999999999\nspace=12 \ntext=caf\xc3\xa9\n";
    IniFile ini(path.string());
    // "big" is beyond the largest 32-bit int, 2147483647, and reads as the default, not as a
    // clipped or wrapped number. "space" has a blank after its digits, which does not stop it from
    // reading as 12.
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"volume", 64}, {"mute", 2}, {"big", 64}, {"space", 12}, {"absent", 64}};
    for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("settings", c.key, 64), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("settings", "mute", false)) << "any non-zero number is true";
    EXPECT_FALSE(ini.ReadBool("settings", "volume", false)) << "not a number: the default";
    EXPECT_EQ(ini.ReadString("settings", "text", ""), "caf\xc3\xa9");
}

TEST(IniFile, ErasingKeepsTheRest) {
    TempDir dir;
    IniFile ini(dir.file("s.ini").string());
    ini.WriteString("settings", "a", "1");
    ini.WriteString("settings", "b", "2");
    ini.WriteString("formatInfo402", "VideoSize", "320x240");
    ini.DeleteKey("settings", "a");
    EXPECT_FALSE(ini.ValueExists("settings", "a"));
    EXPECT_TRUE(ini.ValueExists("settings", "b"));
    ini.EraseSection("formatInfo402");
    EXPECT_FALSE(ini.SectionExists("formatInfo402"));
    EXPECT_EQ(ini.ReadString("settings", "b", ""), "2");
}

TEST(IniFile, UnwritableFileIsAnError) {
    TempDir dir;
    // A file cannot take the place of a folder, so the write fails for root too, who could write
    // past a read-only mode.
    std::filesystem::create_directories(dir.file("blocked"));
    IniFile ini(dir.file("blocked").string());  // a folder where the file should be
    EXPECT_THROW(ini.WriteString("settings", "a", "1"), std::runtime_error);
}

// A settings file reached through links (a dotfiles folder: a relative link
// to an absolute one) keeps them: the file at the end of the chain is
// written, made when it is not there yet.
TEST(IniFile, WritingThroughLinksKeepsThemAndWritesTheirTarget) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directories(dir.file("dotfiles"));
    fs::create_directories(dir.file("config"));
    // The links are made first; the file they lead to, dotfiles/settings.ini, does not exist until
    // the first write below.
    fs::create_symlink(dir.file("dotfiles/settings.ini"), dir.file("dotfiles/current.ini"));
    // A relative target counts from the folder that holds the link, here config, and not from the
    // working folder.
    fs::create_symlink("../dotfiles/current.ini", dir.file("config/settings.ini"));
    for (const char* value : {"1", "2"}) {  // made, then replaced
        IniFile(dir.file("config/settings.ini").string()).WriteString("settings", "a", value);
        EXPECT_TRUE(fs::is_symlink(dir.file("config/settings.ini")));
        EXPECT_TRUE(fs::is_symlink(dir.file("dotfiles/current.ini")));
        // Read by the real path and not through the links, so a value written anywhere else on the
        // way would be missed.
        EXPECT_EQ(IniFile(dir.file("dotfiles/settings.ini").string()).ReadString("settings", "a", ""), value);
    }
}

TEST(IniFile, AMalformedFileLosesNothingElse) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    // What becomes of broken=1, which follows an unclosed header, is not checked; the keys of the
    // well-formed sections are.
    std::ofstream(path) << "garbage before any section\n[settings\nbroken=1\n[settings]\nOutPutDir=/data/out\n"
                           "no equals sign here\nvolume=90\n\x01\x02\xff\n[formatInfo300]\nparaAudioBitRate=96\n";
    IniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/data/out");
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 90);
    // The write has to carry over keys on both sides of the bad lines: volume follows the one
    // without an equals sign, paraAudioBitRate the raw bytes.
    ini.WriteString("settings", "FormatCode", "300");
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/data/out") << "a write keeps the other keys";
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 90);
    EXPECT_EQ(ini.ReadString("formatInfo300", "paraAudioBitRate", ""), "96");
    EXPECT_EQ(ini.ReadString("settings", "FormatCode", ""), "300");
}

// Two programs sharing the settings (two windows, a window and the command
// line) each write 200 values at the same time: every value arrives, no
// write fails, and the file keeps the mode its owner gave it.
TEST(IniFile, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    const std::string path = dir.file("settings.ini").string();
    // Made before the fork, so both children find the file there with its mode already set.
    IniFile(path).WriteString("settings", "first", "1");
    // Mode 0600: a replacement made with wider default permissions would fail the comparison at
    // the end.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    constexpr int kWrites = 200;
    std::vector<pid_t> writers;
    for (const char* name : {"a", "b"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves by _exit, so it neither goes on into the rest of the test nor runs the
        // destructors of its copies, dir among them. Its failures travel in the exit status, as an
        // expectation recorded in the child would be lost with it.
        if (pid == 0) {
            int failures = 0;
            // Built after the fork, so the children share no open file or state through it.
            IniFile ini(path);
            for (int i = 0; i < kWrites; ++i) try {
                    // The keys are a0 to a199 and b0 to b199, so the children never write the same
                    // one. A key missing at the end means that one child wrote back a copy of the
                    // file read before the other's change.
                    ini.WriteInteger("settings", std::string(name) + std::to_string(i), i);
                } catch (const std::exception&) {
                    ++failures;
                }
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    const IniFile ini(path);
    // 200 keys from each child and "first" make 401.
    EXPECT_EQ(ini.ReadSection("settings").size(), 2u * kWrites + 1);
    EXPECT_EQ(ini.ReadInteger("settings", "b199", -1), 199);
    const auto mode = std::filesystem::status(path).permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The lock file may stay beside the settings; any other name is a leftover of a write.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "settings.ini" || name == "settings.ini.lock") << "no temporary left behind: " << name;
    }
}
