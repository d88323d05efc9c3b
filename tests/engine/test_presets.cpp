// SPDX-License-Identifier: GPL-2.0-or-later
// Presets: built-in ones, preset files, and that every built-in preset gives
// a libx264 encoder that opens.
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <fstream>
#include <functional>
#include <mutex>

#include "engine/CustomFFmpeg.h"
#include "engine/options/Presets.h"
#include "services/FFmpegLoader.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {
namespace {

using testsupport::TempDir;

using testing::errorOf;

// Checks presets at three depths: as a built-in table and the lines parsed from it, as options set
// on an engine by vpre, apre and fpre, and as settings in an encoder that libx264 opens. An option
// call expands a preset at once, so its effect shows in OptionContexts and Options before an
// output exists; OpenOutputFile then carries it into the stream's encoder. Where a short name is
// used the codec has to be set first, since the two are joined to find the preset.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The x264 settings belong to the encoder's private object, a child of the AVCodecContext, hence
// the search flag. If the option does not exist v keeps -12345, so a check fails with a number
// that is easy to tell from a real setting.
std::int64_t privateInt(void* obj, const char* name) {
    std::int64_t v = -12345;
    av_opt_get_int(obj, name, AV_OPT_SEARCH_CHILDREN, &v);
    return v;
}

TEST(Presets, TableHoldsTheFortyPresetsInOrder) {
    const auto presets = BuiltinPresets();
    ASSERT_EQ(presets.size(), 40u);
    EXPECT_STREQ(presets.front().Name, "libx264-baseline");
    EXPECT_STREQ(presets[36].Name, "libx264-psp");
    EXPECT_STREQ(presets.back().Name, "libx264-mp4");
    EXPECT_NE(FindBuiltinPreset("LIBX264-HQ"), nullptr);
    EXPECT_EQ(FindBuiltinPreset("hq"), nullptr);

    // The device presets: the shared lines, then their own.
    const auto psp = ParsePresetText(FindBuiltinPreset("libx264-psp"), "libx264-psp");
    ASSERT_EQ(psp.size(), 26u);
    EXPECT_EQ(psp.front().Line, "coder=1");
    EXPECT_EQ(psp[20].Line, "trellis=2");
    EXPECT_EQ(psp.back().Line, "sc_threshold=40");
    const auto ipod = ParsePresetText(FindBuiltinPreset("libx264-ipod"), "libx264-ipod");
    EXPECT_EQ(ipod.front().Line, "coder=0");
    EXPECT_EQ(ipod[4].Line, "partitions=+parti4x4+parti8x8+partp8x8");
    for (const PresetLine& l : ipod) EXPECT_NE(l.Key, "bf");
}

TEST(Presets, ShortNameWithTheCodecName) {
    TCustomFFmpeg engine;
    // No codec is chosen yet, so nothing is put before slow and no preset matches. The failed call
    // leaves the engine usable for the lines below.
    EXPECT_EQ(errorOf([&] { engine.SetOption("vpre", "slow"); }), "Preset \"slow\" not found");
    engine.SetOption("vcodec", "libx264");
    engine.SetOption("vpre", "slow");  // libx264-slow
    const AVCodecContext* video = engine.OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video->gop_size, 250);
    EXPECT_EQ(video->refs, 5);
    EXPECT_EQ(video->me_subpel_quality, 8);
    // The directpred line of the preset is kept as a name and a text in this list, marked as a
    // video option.
    const auto& legacy = engine.OptionContexts().LegacyOptions();
    EXPECT_NE(std::find(legacy.begin(), legacy.end(), LegacyOption{LegacyKind::Video, "directpred", "3"}),
              legacy.end());
}

TEST(Presets, PresetFiles) {
    TempDir dir;
    const std::string good = dir.file("good.ffpreset").string();
    // CRLF, lone CR and LF all end a line. Blank lines, indents and spaces around '=' are ignored,
    // and keys match in either case. What remains is g=12, bf=2, vcodec=mpeg4 and acodec=mp2.
    writeFile(good, "\r\n  g=12\r\n\r\nbf = 2\rvcodec=mpeg4\nACODEC=mp2\n  ");
    TCustomFFmpeg engine;
    engine.SetOption("fpre", good);
    EXPECT_EQ(engine.OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO)->gop_size, 12);
    EXPECT_EQ(engine.OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO)->max_b_frames, 2);
    EXPECT_EQ(engine.Options().VideoCodecName, "mpeg4");
    EXPECT_EQ(engine.Options().AudioCodecName, "mp2");

    struct Bad {
        const char* file;
        const char* text;
        std::string message;  // "%f" is the file's path
    };
    // A row holds either a line that does not split into key and value, or one that splits but is
    // not accepted; the second kind of message tells how it was parsed. In the first row a good
    // line precedes the bad one, so reading goes on past the first line. '#' does not start a
    // comment.
    const Bad bad[] = {
        {"noeq.ffpreset", "g=12\ng12\n", "%f: Invalid syntax: \"g12\""},
        {"novalue.ffpreset", "g=\n", "%f: Invalid syntax: \"g=\""},
        {"comment.ffpreset", "# comment\ng=1\n", "%f: Invalid syntax: \"# comment\""},
        {"unknown.ffpreset", "nosuch=1\n", "%f: Invalid option or argument: \"nosuch=1\", parsed as \"nosuch\" = \"1\""},
        {"refused.ffpreset", "g=many\n", "%f: Invalid option or argument: \"g=many\", parsed as \"g\" = \"many\""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.file);
        const std::string path = dir.file(b.file).string();
        writeFile(path, b.text);
        std::string message = b.message;
        // The path is known only once the TempDir exists, so it is filled in here.
        message.replace(message.find("%f"), 2, path);
        TCustomFFmpeg e;
        EXPECT_EQ(errorOf([&] { e.SetOption("apre", path); }), message);
    }

    // "fpre" does not look at the built-in table.
    TCustomFFmpeg e;
    EXPECT_EQ(errorOf([&] { e.SetOption("fpre", "libx264-hq"); }), "Preset \"libx264-hq\" not found");
    // With a codec chosen, messages name the preset by its long name.
    e.SetOption("vcodec", "libx264");
    // Still on disk from the loop above. The file is found by its path even though the codec name
    // is put before it in the message.
    const std::string noeq = dir.file("noeq.ffpreset").string();
    EXPECT_EQ(errorOf([&] { e.SetOption("vpre", noeq); }), "libx264-" + noeq + ": Invalid syntax: \"g12\"");
    EXPECT_NO_THROW(e.SetOption("vpre", ""));
}

// Every built-in preset, loaded for libx264 as a profile does it, gives an
// encoder that opens.
class BuiltinPresetOpens : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltinPresetOpens, OnLibx264) {
    TempDir dir;
    TCustomFFmpeg engine;
    engine.SetOption("vcodec", "libx264");
    engine.SetOption("vpre", GetParam());
    engine.SetOption("s", "160x120");
    engine.SetOption("r", "25");
    engine.SetOption("an", "1");
    engine.SetOption("sn", "1");  // matroska would add a subtitle stream
    ASSERT_EQ(engine.OpenOutputFile(dir.file("out.mkv").string(), false), 1) << engine.LastErrMsg();
    ASSERT_EQ(engine.Output(0).Streams.size(), 1u);
    AVCodecContext* enc = engine.Output(0).Streams[0].Encoder.get();
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc->codec->name, "libx264");
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
    int ret;
    {
        std::lock_guard<std::recursive_mutex> lock(CodecLock());
        ret = avcodec_open2(enc, enc->codec, nullptr);
    }
    char err[128] = {};
    av_strerror(ret, err, sizeof err);
    EXPECT_GE(ret, 0) << err;
    EXPECT_TRUE(avcodec_is_open(enc));
}

std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const BuiltinPreset& p : BuiltinPresets()) names.emplace_back(p.Name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinPresetOpens, ::testing::ValuesIn(presetNames()),
                         [](const auto& info) {
                             // GoogleTest wants only letters, digits and underscores in these
                             // names, and no two alike: libx264-psp becomes psp. The 8 is the
                             // length of the prefix, so a preset named without it would lose the
                             // start of its own name.
                             std::string n = info.param.substr(8);  // without "libx264-"
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The old names of a preset reach the encoder as today's x264 settings.
TEST(Presets, OldNamesReachTheEncoder) {
    TempDir dir;
    TCustomFFmpeg engine;
    engine.SetOption("vcodec", "libx264");
    engine.SetOption("vpre", "libx264-psp");
    engine.SetOption("s", "160x120");
    engine.SetOption("an", "1");
    ASSERT_EQ(engine.OpenOutputFile(dir.file("out.mp4").string(), false), 1) << engine.LastErrMsg();
    AVCodecContext* enc = engine.Output(0).Streams[0].Encoder.get();
    EXPECT_EQ(enc->bit_rate, 1250000);
    EXPECT_EQ(enc->rc_max_rate, 1500000);
    EXPECT_EQ(enc->level, 30);
    EXPECT_EQ(enc->refs, 1);
    EXPECT_EQ(privateInt(enc, "direct-pred"), 1);
    EXPECT_EQ(privateInt(enc, "me_method"), 2);  // umh
    EXPECT_EQ(privateInt(enc, "coder"), 1);
    EXPECT_EQ(privateInt(enc, "sc_threshold"), 40);
    std::uint8_t* text = nullptr;
    ASSERT_GE(av_opt_get(enc, "partitions", AV_OPT_SEARCH_CHILDREN, &text), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "i4x4,i8x8,p8x8,b8x8");
    // av_opt_get allocates the string and the caller frees it. The next call overwrites the
    // pointer, so this has to come first.
    av_free(text);
    ASSERT_GE(av_opt_get(enc, "x264-params", AV_OPT_SEARCH_CHILDREN, &text), 0);
    // x264 takes this tolerance as a share of the bit rate: 0.2048 * 1250000 = 256000 bits.
    EXPECT_STREQ(reinterpret_cast<char*>(text), "ratetol=0.2048");
    av_free(text);
}

}  // namespace
}  // namespace kolmo
