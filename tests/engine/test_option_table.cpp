// SPDX-License-Identifier: GPL-2.0-or-later
// The option vocabulary through SetOption: what each option sets, and what it
// refuses with which message.
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <functional>
#include <regex>
#include <string>

#include "LogRecorder.h"
#include "engine/CustomFFmpeg.h"
#include "services/FileUtil.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {
namespace {

using testing::LogRecorder;

using testing::errorOf;

// Reads the "b" entry from the codec defaults of one media type. The video and audio bitrate
// options both end up under that name, each in its own context, so the type alone tells them
// apart. The result stays 0 if the lookup fails.
std::int64_t defaultsBitrate(TCustomFFmpeg& e, AVMediaType type) {
    std::int64_t b = 0;
    av_opt_get_int(e.OptionContexts().CodecDefaults(type), "b", 0, &b);
    return b;
}

TEST(OptionTable, FieldOptionsSetTheirField) {
    // One option with its value, and a predicate that looks at the resulting options. A predicate
    // lets a row check several fields at once, or a list, where a single expected value would not
    // do.
    struct Case {
        const char* name;
        const char* value;
        std::function<bool(const EngineOptions&)> holds;
    };
    // Some values are replaced rather than refused: a sample rate of -5 becomes 44100 and 0
    // channels become 2. Times are kept in microseconds, but timestamp in whole seconds. The tag
    // "DX50" has its first letter in the lowest byte, so it reads 0x30355844. "=noise" has no
    // filter name and adds nothing to the chain. burnsubs splits at its first comma, so the file
    // name may contain commas itself.
    const Case cases[] = {
        {"vframes", "10", [](auto& o) { return o.MaxFrames[mfVideo] == 10; }},
        {"threads", "3", [](auto& o) { return o.ThreadCount == 3; }},
        {"threads", "0", [](auto& o) { return o.ThreadCount == 0; }},
        {"aframes", "11", [](auto& o) { return o.MaxFrames[mfAudio] == 11; }},
        {"dframes", "12", [](auto& o) { return o.MaxFrames[mfData] == 12; }},
        {"fs", "5000000000", [](auto& o) { return o.LimitFileSize == 5000000000LL; }},
        {"ss", "1:30", [](auto& o) { return o.StartTime == 90000000; }},
        {"itsoffset", "-2.5", [](auto& o) { return o.InputTsOffset == -2500000; }},
        {"re", "", [](auto& o) { return o.RateEmulation; }},
        {"re", "0", [](auto& o) { return !o.RateEmulation; }},
        {"copyts", "0", [](auto& o) { return o.CopyTs; }},  // no value: always on
        {"xerror", "", [](auto& o) { return o.ExitOnError; }},
        {"shortest", "1", [](auto& o) { return o.Shortest; }},
        {"async", "1", [](auto& o) { return o.AudioSyncMethod == 1; }},
        {"adrift_threshold", "0.25", [](auto& o) { return o.AudioDriftThreshold == 0.25f; }},
        {"muxpreload", "0.44", [](auto& o) { return o.MuxPreload == 0.44f; }},
        {"programid", "2", [](auto& o) { return o.ProgramId == 2; }},
        {"v", "-1", [](auto& o) { return o.Verbose == -1; }},
        {"ar", "22050", [](auto& o) { return o.AudioSampleRate == 22050; }},
        {"ar", "-5", [](auto& o) { return o.AudioSampleRate == 44100; }},
        {"ac", "0", [](auto& o) { return o.AudioChannels == 2; }},
        {"ac", "6", [](auto& o) { return o.AudioChannels == 6; }},
        {"aq", "4.5", [](auto& o) { return o.AudioQScale == 4.5f; }},
        {"vol", "512", [](auto& o) { return o.AudioVolume == 512; }},
        {"qscale", "3", [](auto& o) { return o.VideoQScale == 3.0f; }},
        {"pass", "2", [](auto& o) { return o.PassNumber == 2; }},
        {"r", "30000/1001", [](auto& o) { return o.FrameRate.num == 30000 && o.FrameRate.den == 1001; }},
        {"r", "", [](auto& o) { return o.FrameRate.num == 0; }},
        {"s", "vga", [](auto& o) { return o.FrameWidth == 640 && o.FrameHeight == 480; }},
        {"pix_fmt", "yuv422p", [](auto& o) { return o.FramePixFmt == AV_PIX_FMT_YUV422P && o.FramePixFmtRequested; }},
        {"sample_fmt", "s16", [](auto& o) { return o.AudioSampleFmt == AV_SAMPLE_FMT_S16; }},
        {"vf", "scale=320:240", [](auto& o) { return o.VideoFilters == "scale=320:240"; }},
        {"vfilters", "", [](auto& o) { return o.VideoFilters.empty(); }},
        {"vtag", "DX50", [](auto& o) { return o.VideoCodecTag == 0x30355844u; }},
        {"streamid", "3:301", [](auto& o) { return o.StreamIdMap[3] == 301; }},
        {"rc_override", "0,10,2", [](auto& o) { return o.VideoRcOverride == std::string("0,10,2"); }},
        {"vlang", "eng", [](auto& o) { return o.VideoLanguage == "eng"; }},
        {"tvstd", "pal", [](auto& o) { return o.VideoStandard == "pal"; }},
        {"f", "pgmyuv", [](auto& o) { return o.ForcedFormatName == "image2" && o.PgmyuvCompat; }},
        {"f", "", [](auto& o) { return o.ForcedFormatName.empty(); }},
        {"itsscale", "1:0.5", [](auto& o) { return o.InputTsScale[0][1] == 0.5; }},
        {"timestamp", "2010-05-01T12:00:00Z", [](auto& o) { return o.RecTimestamp == 1272715200; }},
        {"metadata", "title=A=B",
         [](auto& o) { return o.Metadata.size() == 1 && o.Metadata[0].first == "title" && o.Metadata[0].second == "A=B"; }},
        {"map", "0.1:1.0", [](auto& o) { return o.StreamMaps.size() == 1 && o.StreamMaps[0] == StreamMapEntry{0, 1, 1, 0}; }},
        {"map_meta_data", "1:0", [](auto& o) { return o.MetaDataMaps.size() == 1 && o.MetaDataMaps[0] == MetaDataMapEntry{1, 0}; }},
        {"vbsf", "h264_mp4toannexb", [](auto& o) { return o.VideoBsfChain == BsfChain{{"h264_mp4toannexb", ""}}; }},
        {"sbsf", "noise=8", [](auto& o) { return o.SubtitleBsfChain == BsfChain{{"noise", "8"}}; }},
        {"absf", "=noise", [](auto& o) { return o.AudioBsfChain.empty(); }},
        {"astream", "2", [](auto& o) { return o.PreferredAudioStream == 2; }},
        {"sstream", "4", [](auto& o) { return o.PreferredSubtitleStream == 4; }},
        {"burnsubs", "1,/films/a, b.mkv",
         [](auto& o) { return o.BurnSubtitlesIndex == 1 && o.BurnSubtitlesFile == "/films/a, b.mkv"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each row gets a new engine, because options accumulate: maps, metadata and filter chains
        // would otherwise carry over and break the rows that expect exactly one entry.
        TCustomFFmpeg engine;
        engine.SetOption(c.name, c.value);
        EXPECT_TRUE(c.holds(engine.Options()));
    }
}

TEST(OptionTable, RefusalsCarryTheirMessage) {
    struct Case {
        const char* name;
        const char* value;
        std::string message;
    };
    // The limits are tried just outside: -1 and 65 for threads, 0 and 256 for qscale, 20 for a
    // stream index. An empty value is not ignored by every option: stag, vhook and the new-stream
    // options refuse it. Messages are compared whole, so a change in wording has to be made here
    // too.
    const Case cases[] = {
        {"threads", "-1", "threads must be between 0 (automatic) and 64"},
        {"threads", "65", "threads must be between 0 (automatic) and 64"},
        {"padtop", "10", "Please use vfilters=pad"},
        {"padcolor", "000000", "Please use vfilters=pad"},
        {"aspect", "4:0", "Incorrect aspect ratio specification."},
        {"qscale", "0", "qscale must be > 0.0 and <= 255"},
        {"qscale", "256", "qscale must be > 0.0 and <= 255"},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"r", "fast", "Incorrect frame rate"},
        {"s", "big", "Incorrect frame size"},
        {"pix_fmt", "nosuch", "Unknown pixel format requested: nosuch"},
        {"vtag", "xvid1", "video tag parameter must be 4 chars"},
        {"stag", "", "subtitle tag parameter must be 4 chars"},
        {"streamid", "5", "Invalid value \"5\" for option \"streamid\", required syntax is \"index:value\""},
        {"metadata", "title", "Missing ="},
        {"itsscale", "20:1", "stream index over MAX_STREAMS(20)"},
        {"t", "soon", "Invalid duration specification for t: soon"},
        {"burnsubs", "film.srt", "burnsubs takes STREAM,FILE: film.srt"},
        {"timestamp", "soon", "Invalid date specification for timestamp: soon"},
        {"vbsf", "nosuch_bsf=1", "Unknown bitstream filter nosuch_bsf=1"},
        {"vhook", "/nonexistent/hook.so -x", "Failed to add video hook function: /nonexistent/hook.so -x"},
        {"vhook", "", "Failed to add video hook function: "},
        {"newvideo", "", "At least one output file must be specified"},
        {"newaudio", "", "At least one output file must be specified"},
        {"newsubtitle", "", "At least one output file must be specified"},
        {"v", "loud", "'loud' is not a valid integer value"},
        {"muxdelay", "soon", "'soon' is not a valid floating point value"},
        {"target", "vhs", "frame_rate is invalid."},  // the norm is detected first
        {"target", "pal-vhs", "Unknown target type"},
        {"vpre", "nosuch", "Preset \"nosuch\" not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        TCustomFFmpeg engine;
        // A setting that is accepted by mistake fails here as well, since no row expects an empty
        // message.
        EXPECT_EQ(errorOf([&] { engine.SetOption(c.name, c.value); }), c.message);
    }
}

TEST(OptionTable, OptionsThatOnlyLog) {
    TCustomFFmpeg engine;
    LogRecorder log(llInfo);
    // These names are accepted and do nothing but log. The value "x" is passed to show that it is
    // not looked at, not even for a switch such as "y".
    for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i",
                             "y", "benchmark"})
        engine.SetOption(name, "x");
    EXPECT_TRUE(log.Contains("Do nothing: option - benchmark", llInfo));
    // One line for each of the eleven names above. A name added to the list needs this number
    // raised.
    EXPECT_EQ(log.Count("Do nothing: option - "), 11);
    // timelimit stays out of the loop because it logs a warning of its own, without the common
    // prefix, and would upset the count.
    engine.SetOption("timelimit", "10");
    EXPECT_TRUE(log.Contains("Warning: -timelimit not implemented on Windows", llWarning));
    engine.SetOption("f", "pgmyuv");
    EXPECT_TRUE(log.Contains("pgmyuv format is deprecated, use image2", llInfo));
}

TEST(OptionTable, UnknownNameChangesNothing) {
    TCustomFFmpeg engine;
    // Recording starts at debug level so that even the faintest message would show up in the final
    // check, which expects an empty log.
    LogRecorder log(llDebug);
    EXPECT_NO_THROW(engine.SetOption("foo", "bar"));
    EXPECT_NO_THROW(engine.SetOption("Vcodec", "mpeg4"));  // names are case-sensitive
    EXPECT_TRUE(engine.Options().VideoCodecName.empty());
    // An unknown name must leave no trace in any of the three places an option can reach: the
    // fields, the recorded names and the legacy options. A caller who misspells a name therefore
    // gets neither an exception nor a log line.
    EXPECT_TRUE(engine.RecordedNames().empty());
    EXPECT_TRUE(engine.OptionContexts().LegacyOptions().empty());
    EXPECT_EQ(log.All(), "");
}

TEST(OptionTable, LowBitrateWarns) {
    struct Case {
        const char* name;
        const char* value;
        AVMediaType type;
        bool warns;
    };
    // The values look like a user thinking in kbit/s. 999 still warns, and ordinary rates in bits
    // per second do not.
    const Case cases[] = {
        {"b", "800", AVMEDIA_TYPE_VIDEO, true},
        {"b", "800000", AVMEDIA_TYPE_VIDEO, false},
        {"vb", "999", AVMEDIA_TYPE_VIDEO, true},
        {"ab", "64", AVMEDIA_TYPE_AUDIO, true},
        {"ab", "128000", AVMEDIA_TYPE_AUDIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        TCustomFFmpeg engine;
        // The recorder is created anew with each row, so a warning from an earlier row cannot
        // satisfy or spoil a later one.
        LogRecorder log(llInfo);
        engine.SetOption(c.name, c.value);
        // The warning does not change the value: 800 is stored as 800, neither multiplied by 1000
        // nor refused.
        EXPECT_EQ(defaultsBitrate(engine, c.type), std::stoll(c.value));
        EXPECT_EQ(log.Contains("WARNING: The bitrate parameter is set too low. It takes bits/s as argument, "
                               "not kbits/s",
                               llWarning),
                  c.warns);
    }
}

TEST(OptionTable, VideoBitrateIsNotTheAudioBitrate) {
    TCustomFFmpeg engine;
    // The audio default is read first instead of being written down as a number, so the test holds
    // whatever the library's default is.
    const std::int64_t audioBefore = defaultsBitrate(engine, AVMEDIA_TYPE_AUDIO);
    engine.SetOption("b", "800000");
    EXPECT_EQ(defaultsBitrate(engine, AVMEDIA_TYPE_VIDEO), 800000);
    EXPECT_EQ(defaultsBitrate(engine, AVMEDIA_TYPE_AUDIO), audioBefore);
    // The same check in the other direction: the audio rate must not overwrite the video rate set
    // before.
    engine.SetOption("ab", "96000");
    EXPECT_EQ(defaultsBitrate(engine, AVMEDIA_TYPE_VIDEO), 800000);
    EXPECT_EQ(defaultsBitrate(engine, AVMEDIA_TYPE_AUDIO), 96000);
}

TEST(OptionTable, AspectRatio) {
    TCustomFFmpeg engine;
    engine.SetOption("aspect", "16:9");
    EXPECT_FLOAT_EQ(engine.Options().FrameAspectRatio, 1.7777778f);
    engine.SetOption("aspect", "1.5");
    EXPECT_FLOAT_EQ(engine.Options().FrameAspectRatio, 1.5f);
    // The refused value must leave the earlier 1.5 in place, so the text has to be parsed
    // completely before the field is written.
    EXPECT_THROW(engine.SetOption("aspect", "4:0"), FFmpegException);
    EXPECT_FLOAT_EQ(engine.Options().FrameAspectRatio, 1.5f);
    // An empty value is neither an error nor a reset. It leaves the ratio as it was.
    engine.SetOption("aspect", "");
    EXPECT_FLOAT_EQ(engine.Options().FrameAspectRatio, 1.5f);
}

TEST(OptionTable, CropsApplyToTheSourceSize) {
    const std::string vertical =
        "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
    const std::string horizontal =
        "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
    {
        TCustomFFmpeg engine;  // no input: the size is 0
        // With a size of 0 no positive band fits, so a crop given before the size is known is
        // refused. Top and bottom share the vertical message, left and right the horizontal one.
        EXPECT_EQ(errorOf([&] { engine.SetOption("croptop", "10"); }), vertical);
        EXPECT_EQ(errorOf([&] { engine.SetOption("cropright", "10"); }), horizontal);
        EXPECT_NO_THROW(engine.SetOption("cropleft", "0"));  // nothing to crop
        EXPECT_NO_THROW(engine.SetOption("cropbottom", "-4"));
    }
    TCustomFFmpeg engine;
    // The size has to come first, since each crop is checked against it and then taken off it.
    engine.SetOption("s", "640x480");
    LogRecorder log(llInfo);
    engine.SetOption("croptop", "10");
    engine.SetOption("cropbottom", "20");
    engine.SetOption("cropleft", "8");
    // A reference, not a copy, so the checks further down see the crops made after this line.
    const EngineOptions& o = engine.Options();
    // 480 - 10 - 20 leaves 450 lines, and 640 - 8 leaves 632 columns.
    EXPECT_EQ(o.FrameHeight, 450);
    EXPECT_EQ(o.FrameWidth, 632);
    EXPECT_EQ(o.CropTop, 10);
    EXPECT_EQ(o.CropBottom, 20);
    EXPECT_EQ(o.CropLeft, 8);
    EXPECT_EQ(log.Count("CropXXX is deprecated in favor of the crop avfilter", llWarning), 3);
    // Given again, a band replaces the earlier one instead of cropping twice.
    engine.SetOption("croptop", "30");
    // The old band of 10 is given back before the new one is taken: 450 + 10 - 30 = 430. Without
    // that step the height would be 420.
    EXPECT_EQ(o.FrameHeight, 430);
    EXPECT_EQ(o.CropTop, 30);
    // A band as wide as the whole remaining picture would leave nothing, so equality is already
    // out of range. The refusal must also leave the width untouched.
    EXPECT_EQ(errorOf([&] { engine.SetOption("cropright", "632"); }), horizontal);
    EXPECT_EQ(o.FrameWidth, 632);
}

TEST(OptionTable, CodecNamesAndStreamCopy) {
    TCustomFFmpeg engine;
    // "copy" is not stored as a codec name. It sets the copy flag and leaves the name empty.
    engine.SetOption("vcodec", "copy");
    EXPECT_EQ(engine.Options().VideoStreamCopy, 1);
    EXPECT_TRUE(engine.Options().VideoCodecName.empty());
    engine.SetOption("vcodec", "mpeg4");
    EXPECT_EQ(engine.Options().VideoCodecName, "mpeg4");
    EXPECT_EQ(engine.Options().VideoStreamCopy, 1);  // a later name does not clear it
    // An empty name is ignored, so it cannot be used to clear a codec chosen earlier.
    engine.SetOption("vcodec", "");
    EXPECT_EQ(engine.Options().VideoCodecName, "mpeg4");
    engine.SetOption("acodec", "copy");
    engine.SetOption("scodec", "mov_text");
    EXPECT_EQ(engine.Options().AudioStreamCopy, 1);
    EXPECT_EQ(engine.Options().SubtitleCodecName, "mov_text");
}

TEST(OptionTable, RecordingTimeIsAlsoTheExpectedDuration) {
    TCustomFFmpeg engine;
    // -1 stands for a duration that is not known yet.
    EXPECT_EQ(engine.TotalDuration(), -1);
    // One option feeds two values: the limit on the recording and the total duration, both 30
    // seconds in microseconds.
    engine.SetOption("t", "30");
    EXPECT_EQ(engine.Options().RecordingTime, 30000000);
    EXPECT_EQ(engine.TotalDuration(), 30000000);
}

TEST(OptionTable, MatrixRefusalKeepsTheEarlierMatrix) {
    std::string m64, m63;
    // The coefficients run from 8 to 71, all different and within 1 to 255, so index 63 holding 71
    // shows that the order was kept and nothing was lost.
    for (int i = 0; i < 64; ++i) m64 += (i ? "," : "") + std::to_string(8 + i);
    // Cutting at the last comma leaves 63 coefficients, one too few.
    m63 = m64.substr(0, m64.rfind(','));
    TCustomFFmpeg engine;
    engine.SetOption("intra_matrix", m64);
    // Stops the test here if no matrix was stored, as the next line would otherwise read an empty
    // optional.
    ASSERT_TRUE(engine.Options().IntraMatrix.has_value());
    EXPECT_EQ((*engine.Options().IntraMatrix)[63], 71);
    EXPECT_EQ(errorOf([&] { engine.SetOption("intra_matrix", m63); }),
              "Syntax error in matrix \"" + m63 + "\" at coeff 62");
    // The refused list must not replace the stored matrix, not even in part. It has to be parsed
    // as a whole before it is assigned.
    EXPECT_EQ((*engine.Options().IntraMatrix)[63], 71);
    EXPECT_FALSE(engine.Options().InterMatrix.has_value());
}

TEST(OptionTable, ListsAreBounded) {
    TCustomFFmpeg engine;
    // The same map is given every time and each one counts, so duplicates are not merged. The list
    // is filled exactly to its limit, and the next entry is the first to be refused.
    for (int i = 0; i < kMaxStreamMaps; ++i) engine.SetOption("map", "0:0");
    EXPECT_EQ(errorOf([&] { engine.SetOption("map", "0:0"); }), "Too many stream maps (at most 400)");
    for (int i = 0; i < kMaxMetaDataMaps; ++i) engine.SetOption("map_meta_data", "0:0");
    EXPECT_EQ(errorOf([&] { engine.SetOption("map_meta_data", "0:0"); }), "Too many meta data maps (at most 20)");
    // Stream ids are bounded by their index, not by how often the option is given, so a single
    // call is enough to be refused.
    EXPECT_NE(errorOf([&] { engine.SetOption("streamid", "20:1"); }).find("0 - 19"), std::string::npos);
}

// The file goes beside the program (a build folder here, writable); an
// installed program's folder is read-only, and the current folder takes it.
TEST(OptionTable, VstatsNamesAFileBesideTheProgram) {
    TCustomFFmpeg engine;
    engine.SetOption("vstats", "");
    // The condition for the path checked next. If the folder could not be written to, the file
    // would go elsewhere, so the test stops here rather than failing with a misleading path.
    ASSERT_TRUE(FolderIsWritable(ExecutableDir()));
    // The name ends in six digits that differ from run to run, so the whole path is matched
    // against a pattern instead of a fixed text.
    EXPECT_TRUE(std::regex_match(engine.Options().VstatsFileName,
                                 std::regex(ExecutableDir() + "/vstats_[0-9]{6}\\.log")))
        << engine.Options().VstatsFileName;
    // A name given explicitly replaces the generated one and is taken as it stands, with no folder
    // put before it.
    engine.SetOption("vstats_file", "my.log");
    EXPECT_EQ(engine.Options().VstatsFileName, "my.log");
}

TEST(OptionTable, ListingsGoToTheLog) {
    TCustomFFmpeg engine;
    LogRecorder log(llInfo);
    // "list" is a request and not a format name: the known names go to the log and the call
    // succeeds, where an unknown name would be refused.
    engine.SetOption("pix_fmt", "list");
    EXPECT_TRUE(log.Contains("yuv420p"));
    engine.SetOption("sample_fmt", "list");
    EXPECT_TRUE(log.Contains("fltp"));
    // Both fields must still hold -1, their value while no format is chosen. Asking for the list
    // selects nothing.
    EXPECT_EQ(engine.Options().FramePixFmt, -1);
    EXPECT_EQ(engine.Options().AudioSampleFmt, -1);
}

TEST(OptionTable, RestoreOptionDefaults) {
    TCustomFFmpeg engine;
    // The settings cover different kinds of state: plain numbers, a copy flag, two lists and a
    // switch. The copy flag matters most, since naming another codec does not clear it and the
    // reset does.
    engine.SetOption("s", "640x480");
    engine.SetOption("vcodec", "copy");
    engine.SetOption("map", "0:1");
    engine.SetOption("metadata", "a=b");
    engine.SetOption("ar", "8000");
    engine.SetOption("intra", "1");
    engine.RestoreOptionDefaults();
    const EngineOptions& o = engine.Options();
    EXPECT_EQ(o.FrameWidth, 0);
    EXPECT_EQ(o.VideoStreamCopy, 0);
    EXPECT_TRUE(o.StreamMaps.empty());
    EXPECT_TRUE(o.Metadata.empty());
    // The defaults are not all zero. Clearing the options to zero bytes would fail here and in the
    // checks below.
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_FALSE(o.IntraOnly);
    // The rest were not set above, apart from being part of the same reset. They pin the defaults
    // themselves: without limits given, the recording time and the frame count stand at the
    // largest value of their type.
    EXPECT_EQ(o.RecordingTime, INT64_MAX);
    EXPECT_EQ(o.MaxFrames[mfVideo], INT32_MAX);
    EXPECT_FLOAT_EQ(o.AudioQScale, -99999.0f);
    EXPECT_EQ(o.IntraDcPrecision, 8);
    EXPECT_EQ(o.SwsFlags, 4);
}

}  // namespace
}  // namespace kolmo
