#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/IniFile.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using kolmo::testsupport::TempDir;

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
    const std::string path = (dir.path() / "sub" / "settings.ini").string();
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
    EXPECT_EQ(a.ReadSection("settings"), (std::vector<std::string>{"FormatName", "FormatCode"}));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(IniFile, ValuesThatAreNotNumbersReadAsTheDefault) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    std::ofstream(path) << "[settings]\nvolume=loud\nmute=2\nbig=99999999999\nspace=12 \ntext=caf\xc3\xa9\n";
    IniFile ini(path.string());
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
    std::filesystem::create_directories(dir.file("blocked"));
    IniFile ini(dir.file("blocked").string());  // a folder where the file should be
    EXPECT_THROW(ini.WriteString("settings", "a", "1"), std::runtime_error);
}

TEST(IniFile, AMalformedFileLosesNothingElse) {
    TempDir dir;
    const auto path = dir.file("s.ini");
    std::ofstream(path) << "garbage before any section\n[settings\nbroken=1\n[settings]\nOutPutDir=/data/out\n"
                           "no equals sign here\nvolume=90\n\x01\x02\xff\n[formatInfo300]\nparaAudioBitRate=96\n";
    IniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/data/out");
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 90);
    ini.WriteString("settings", "FormatCode", "300");
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/data/out") << "a write keeps the other keys";
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 64), 90);
    EXPECT_EQ(ini.ReadString("formatInfo300", "paraAudioBitRate", ""), "96");
    EXPECT_EQ(ini.ReadString("settings", "FormatCode", ""), "300");
}
