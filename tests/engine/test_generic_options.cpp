// SPDX-License-Identifier: GPL-2.0-or-later
// The libraries' own options as engine options, the old-name translation and
// the codec lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "LogRecorder.h"
#include "engine/options/CodecLookup.h"
#include "engine/CustomFFmpeg.h"
#include "engine/options/LegacyNames.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {
namespace {

using testing::LogRecorder;

// Checks how a string option finds its way into the libraries' contexts. A name and value given to
// the engine are stored in per-media default contexts, and ApplyGenericOptions later copies the
// suitable ones to a real codec context. Old names are accepted as well but kept in a separate
// list, since their translation depends on the encoder finally chosen. The last part looks codecs
// up by name and compares the error texts. Several tests walk the real translation tables against
// the linked libraries, so their result depends on which encoders and muxers are built in.
std::int64_t intOption(void* obj, const char* name) {
    std::int64_t v = -12345;
    av_opt_get_int(obj, name, AV_OPT_SEARCH_CHILDREN, &v);
    return v;
}

// Without the check for null, avcodec_alloc_context3 would return a generic context for a missing
// encoder, and a test would go on without the encoder's private options. An unknown name gives an
// empty pointer instead.
AVCodecContextPtr encoderContext(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    return AVCodecContextPtr(codec ? avcodec_alloc_context3(codec) : nullptr);
}

TEST(GenericOptions, EveryTableThatAcceptsAnOptionGetsIt) {
    TCustomFFmpeg engine;
    GenericOptions& g = engine.OptionContexts();
    // bufsize carries both the video and the audio flag: both get it, the
    // name is recorded once.
    EXPECT_TRUE(engine.SetGenericOption("bufsize", "4000000"));
    EXPECT_EQ(g.CodecDefaults(AVMEDIA_TYPE_VIDEO)->rc_buffer_size, 4000000);
    EXPECT_EQ(g.CodecDefaults(AVMEDIA_TYPE_AUDIO)->rc_buffer_size, 4000000);
    EXPECT_TRUE(engine.SetGenericOption("bufsize", "2000000"));
    EXPECT_EQ(engine.RecordedNames(), (std::vector<std::string>{"bufsize"}));

    // A video option stays out of the audio table.
    EXPECT_TRUE(engine.SetGenericOption("g", "33"));
    EXPECT_EQ(g.CodecDefaults(AVMEDIA_TYPE_VIDEO)->gop_size, 33);
    EXPECT_NE(g.CodecDefaults(AVMEDIA_TYPE_AUDIO)->gop_size, 33);

    // Container and scaler tables come next.
    EXPECT_TRUE(engine.SetGenericOption("probesize", "65536"));
    EXPECT_EQ(g.FormatDefaults()->probesize, 65536);
    EXPECT_TRUE(engine.SetGenericOption("sws_flags", "bilinear"));
    EXPECT_EQ(intOption(g.ScalerDefaults(), "sws_flags"), SWS_BILINEAR);
    EXPECT_EQ(engine.RecordedNames(), (std::vector<std::string>{"bufsize", "g", "probesize", "sws_flags"}));
}

TEST(GenericOptions, PrefixNamesTheMediaType) {
    TCustomFFmpeg engine;
    GenericOptions& g = engine.OptionContexts();
    // The default is read first because the audio-only option below must leave it exactly as it
    // was.
    const std::int64_t videoBefore = intOption(g.CodecDefaults(AVMEDIA_TYPE_VIDEO), "b");
    EXPECT_TRUE(engine.SetGenericOption("ab", "128000"));
    EXPECT_EQ(intOption(g.CodecDefaults(AVMEDIA_TYPE_AUDIO), "b"), 128000);
    EXPECT_EQ(intOption(g.CodecDefaults(AVMEDIA_TYPE_VIDEO), "b"), videoBefore);

    EXPECT_TRUE(engine.SetGenericOption("vb", "700000"));  // "v" + "b"
    EXPECT_EQ(intOption(g.CodecDefaults(AVMEDIA_TYPE_VIDEO), "b"), 700000);
    EXPECT_TRUE(engine.SetGenericOption("abt", "5000"));  // "a" + "bt"
    EXPECT_EQ(g.CodecDefaults(AVMEDIA_TYPE_AUDIO)->bit_rate_tolerance, 5000);
    // "ab" is recorded whole, while "vb" and "abt" are recorded without their prefix, as "b" and
    // "bt".
    EXPECT_EQ(engine.RecordedNames(), (std::vector<std::string>{"ab", "b", "bt"}));
}

TEST(GenericOptions, RefusedAndUnknown) {
    TCustomFFmpeg engine;
    LogRecorder log(llInfo);
    // A known option with an unusable value is reported in the log, whereas the unknown name and
    // the blank name or value below return false silently. None of these calls leaves a recorded
    // name.
    EXPECT_FALSE(engine.SetGenericOption("g", "abc"));
    EXPECT_TRUE(log.Contains("Invalid value \"abc\" for option \"g\"", llError)) << log.All();
    log.Clear();
    EXPECT_FALSE(engine.SetGenericOption("nosuchoption", "1"));
    EXPECT_FALSE(engine.SetGenericOption("g", "  "));
    EXPECT_FALSE(engine.SetGenericOption(" ", "1"));
    EXPECT_EQ(log.All(), "");
    EXPECT_TRUE(engine.RecordedNames().empty());
}

TEST(GenericOptions, DebugOptionRaisesTheLogLevel) {
    TCustomFFmpeg engine;
    LogRecorder log(llInfo);  // restores the level afterwards
    // The recorder has put the level at llInfo, so finding llDebug afterwards shows that the
    // option itself raised it.
    EXPECT_TRUE(engine.SetGenericOption("debug", "pict"));
    EXPECT_EQ(TFFLogger::Logger().LogLevel(), llDebug);
}

TEST(GenericOptions, ApplyCopiesWhatMatchesTheFlags) {
    TCustomFFmpeg engine;
    GenericOptions& g = engine.OptionContexts();
    // All options are set before any codec context exists. The "g" and "b" values land in the
    // video defaults and "ab" in the audio defaults, and each ApplyGenericOptions call below picks
    // from the table it is handed.
    engine.SetOption("g", "50");
    engine.SetOption("ab", "96000");
    engine.SetOption("b", "800000");
    engine.SetOption("flags", "+loop+qpel");
    engine.SetOption("i_qfactor", "0.71");

    AVCodecContextPtr video = encoderContext("mpeg4");
    engine.ApplyGenericOptions(video.get(), g.CodecDefaults(AVMEDIA_TYPE_VIDEO), gaVideoEncoding);
    EXPECT_EQ(video->gop_size, 50);
    EXPECT_EQ(video->bit_rate, 800000);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_LOOP_FILTER);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_QPEL);
    EXPECT_FLOAT_EQ(video->i_quant_factor, 0.71f);

    AVCodecContextPtr audio = encoderContext("mp2");
    // Remembered before applying, because a leaked "g" would turn it into 50.
    const int audioGop = audio->gop_size;
    engine.ApplyGenericOptions(audio.get(), g.CodecDefaults(AVMEDIA_TYPE_AUDIO), gaAudioEncoding);
    EXPECT_EQ(audio->bit_rate, 96000);  // the video bit rate does not reach audio
    EXPECT_EQ(audio->gop_size, audioGop);

    // Decoders take only decoding options.
    AVCodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4)));
    engine.ApplyGenericOptions(decoder.get(), g.CodecDefaults(AVMEDIA_TYPE_VIDEO), gaVideoDecoding);
    EXPECT_NE(decoder->gop_size, 50);
}

// ---- Old names ----------------------------------------------------------------

TEST(LegacyNames, OldNamesAreSetAsideUntilTheEncoderIsKnown) {
    TCustomFFmpeg engine;
    EXPECT_TRUE(engine.SetGenericOption("directpred", "3"));
    // This value is split by token. local_header still exists and goes straight into the video
    // defaults, while wpred and dct8x8 are set aside as one entry each, keeping their own sign.
    EXPECT_TRUE(engine.SetGenericOption("flags2", "+wpred-dct8x8+local_header"));
    EXPECT_TRUE(engine.SetGenericOption("bt", "256000"));  // generic and for x264
    EXPECT_TRUE(engine.SetGenericOption("muxrate", "10080000"));
    // directpred and muxrate are missing here although their calls returned true: a name that is
    // only set aside is not recorded. "bt" appears both here and in the list below because it
    // works in both ways.
    EXPECT_EQ(engine.RecordedNames(), (std::vector<std::string>{"flags2", "bt"}));
    EXPECT_TRUE(engine.OptionContexts().CodecDefaults(AVMEDIA_TYPE_VIDEO)->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER);
    const std::vector<LegacyOption> expected{
        {LegacyKind::Video, "directpred", "3"},   {LegacyKind::Video, "flags2", "+wpred"},
        {LegacyKind::Video, "flags2", "-dct8x8"}, {LegacyKind::Video, "bt", "256000"},
        {LegacyKind::Format, "muxrate", "10080000"},
    };
    // The entries keep the order of the calls and, within flags2, the order of the tokens.
    EXPECT_EQ(engine.OptionContexts().LegacyOptions(), expected);

    // A flag value neither generation knows is still refused.
    EXPECT_FALSE(engine.SetGenericOption("flags", "+loop+nosuchflag"));
}

TEST(LegacyNames, TranslationsPerEncoder) {
    AVCodecContextPtr x264 = encoderContext("libx264");
    ASSERT_TRUE(x264);
    // The rate tolerance is translated relative to this bit rate: 256000 / 1250000 = 0.2048, the
    // ratetol value expected below.
    x264->bit_rate = 1250000;
    struct Case {
        LegacyOption option;
        const char* target;
        // An empty list means that the old option has no counterpart on that target and is dropped
        // without an error.
        std::vector<OptionSetting> settings;
    };
    const LegacyKind V = LegacyKind::Video;
    // A leading minus becomes "0" for a switch but stays a minus for a flag list, as with "-cbp".
    // Partition tokens are merged into one list in a fixed order, so i4x4 comes first although
    // parti8x8 was given first, and removing all of them yields "none". A negative cqp means unset
    // and gives no setting, while 0 is a real value.
    const Case cases[] = {
        {{V, "directpred", "1"}, "libx264", {{"direct-pred", "1"}}},
        {{V, "directpred", "1"}, "mpeg4", {}},
        {{V, "flags2", "+wpred"}, "libx264", {{"weightb", "1"}}},
        {{V, "flags2", "-dct8x8"}, "libx264", {{"8x8dct", "0"}}},
        {{V, "flags2", "+bpyramid"}, "libx264", {{"b-pyramid", "normal"}}},
        {{V, "flags2", "-fastpskip"}, "libx264", {{"fast-pskip", "0"}}},
        {{V, "flags2", "+mixed_refs"}, "libx264", {{"mixed-refs", "1"}}},
        {{V, "partitions", "+parti8x8+parti4x4+partp8x8+partb8x8"}, "libx264", {{"partitions", "i4x4,i8x8,p8x8,b8x8"}}},
        {{V, "partitions", "-parti8x8-parti4x4-partp8x8-partb8x8"}, "libx264", {{"partitions", "none"}}},
        {{V, "me_method", "epzs"}, "libx264", {{"me_method", "dia"}}},
        {{V, "me_method", "full"}, "libx264", {{"me_method", "esa"}}},
        {{V, "me_method", "umh"}, "libx264", {{"me_method", "umh"}}},
        {{V, "me_method", "x1"}, "mpeg4", {{"motion_est", "xone"}}},
        {{V, "me_method", "umh"}, "mpeg2video", {{"motion_est", "epzs"}}},
        {{V, "cqp", "0"}, "libx264", {{"qp", "0"}}},
        {{V, "cqp", "-1"}, "libx264", {}},
        {{V, "rc_lookahead", "50"}, "libx264", {{"rc-lookahead", "50"}}},
        {{V, "bt", "256000"}, "libx264", {{"x264-params", "ratetol=0.2048", true}}},
        {{V, "bt", "256000"}, "mpeg4", {}},  // the generic option does it there
        {{V, "flags", "+scan_offset"}, "mpeg2video", {{"scan_offset", "1"}}},
        {{V, "flags", "+mv0"}, "mpeg4", {{"mpv_flags", "+mv0"}}},
        {{V, "flags", "-cbp"}, "mpeg4", {{"mpv_flags", "-cbp_rd"}}},
        {{V, "flags", "+gmc"}, "libxvid", {{"gmc", "1"}}},
        {{V, "flags", "+gmc"}, "mpeg4", {}},
        {{LegacyKind::Audio, "flags2", "+reservoir"}, "libmp3lame", {{"reservoir", "1"}}},
        {{LegacyKind::Format, "muxrate", "1411200"}, "vcd", {{"muxrate", "1411200"}}},
        {{LegacyKind::Format, "muxrate", "1411200"}, "mp4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.Name + " " + c.option.Value + " on " + c.target);
        // The same x264 context is passed for all rows, even those aimed at mpeg4 or a muxer. The
        // target name decides the translation, and the context supplies the bit rate.
        EXPECT_EQ(TranslateLegacyOption(c.option, c.target, x264.get()), c.settings);
    }
    x264->bit_rate = 0;  // constant quality: no tolerance to translate
    EXPECT_TRUE(TranslateLegacyOption({V, "bt", "256000"}, "libx264", x264.get()).empty());
}

// Every row of the table names an encoder (or muxer) that exists here and an
// option it really has, and the translated value is one it accepts.
TEST(LegacyNames, EveryTranslationIsAcceptedByTheRealLibraries) {
    // Counts row and target pairs, so that an empty or badly shortened table cannot let this test
    // pass without checking anything.
    int checked = 0;
    for (const LegacyOptionEntry& e : LegacyOptionTable()) {
        // Rows without a new name have no option that could be looked up by name.
        if (!e.NewName) continue;
        std::string targets = e.Targets;
        std::size_t start = 0;
        while (start < targets.size()) {
            // Targets are separated by single spaces, and the last one has none after it, so find
            // returns npos and min turns that into the string's length. For "libx264 mpeg4" the
            // ends are 7 and 13, and start then becomes 14, which ends the loop.
            const std::size_t end = std::min(targets.find(' ', start), targets.size());
            const std::string target = targets.substr(start, end - start);
            start = end + 1;
            SCOPED_TRACE(std::string(e.OldName) + (e.OldToken ? std::string(" ") + e.OldToken : "") + " on " + target);

            // Only borrows the context. Either enc or mux owns it, and both are declared inside
            // the loop so that every pass starts with fresh contexts and no option value from an
            // earlier row.
            void* obj = nullptr;
            AVCodecContextPtr enc;
            AVFormatContextPtr mux;
            if (e.Kind == LegacyKind::Format) {
                const AVOutputFormat* fmt = av_guess_format(target.c_str(), nullptr, nullptr);
                ASSERT_NE(fmt, nullptr);
                AVFormatContext* raw = nullptr;
                ASSERT_GE(avformat_alloc_output_context2(&raw, fmt, nullptr, nullptr), 0);
                mux.reset(raw);
                obj = raw;
            } else {
                enc = encoderContext(target.c_str());
                ASSERT_TRUE(enc) << "no encoder " << target;
                // Must not be 0, since a bit rate tolerance translates to nothing without a bit
                // rate and the size check below would fail.
                enc->bit_rate = 1000000;
                obj = enc.get();
            }
            // The new names are often private options of the encoder or muxer, which are found
            // only when the search includes the context's children.
            ASSERT_NE(av_opt_find(obj, e.NewName, nullptr, 0, AV_OPT_SEARCH_CHILDREN), nullptr);
            // A row with a token stands for one flag of a flag list and is tried as "+token"; a
            // row without one takes a plain value, and "1" is used for it.
            const LegacyOption option{e.Kind, e.OldName, e.OldToken ? std::string("+") + e.OldToken : "1"};
            // For a muxer row enc is empty, so the translation receives a null codec context.
            const auto settings = TranslateLegacyOption(option, target, enc.get());
            ASSERT_EQ(settings.size(), 1u);
            EXPECT_GE(av_opt_set(obj, settings[0].Name.c_str(), settings[0].Value.c_str(), AV_OPT_SEARCH_CHILDREN), 0)
                << settings[0].Name << "=" << settings[0].Value;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST(LegacyNames, CodecNames) {
    for (const LegacyCodecEntry& e : LegacyCodecTable()) {
        SCOPED_TRACE(e.OldName);
        const AVCodec* modern = avcodec_find_encoder_by_name(e.NewName);
        ASSERT_NE(modern, nullptr);
        // A replacement that is itself experimental would be refused at normal strictness, so the
        // old name would still fail.
        EXPECT_FALSE(modern->capabilities & AV_CODEC_CAP_EXPERIMENTAL);
        const AVCodec* old = avcodec_find_encoder_by_name(e.OldName);
        // Either the old encoder is gone, or it is the experimental one.
        EXPECT_TRUE(!old || (e.OnlyWhenNotExperimental && (old->capabilities & AV_CODEC_CAP_EXPERIMENTAL)));
    }
    EXPECT_EQ(ModernCodecName("libfaac", true, 0), "aac");
    // The old name still exists here as an experimental encoder, so it is replaced only while
    // experimental codecs are not allowed. With the experimental setting the user gets exactly
    // what was named.
    EXPECT_EQ(ModernCodecName("vorbis", true, 0), "libvorbis");
    EXPECT_EQ(ModernCodecName("vorbis", true, FF_COMPLIANCE_EXPERIMENTAL), "vorbis");
    EXPECT_EQ(ModernCodecName("libflac", false, 0), "libflac");  // decoders keep their names
}

TEST(LegacyNames, X264StaysAtFourTwoZeroUnlessAsked) {
    EXPECT_EQ(LegacyPixelFormat(*avcodec_find_encoder_by_name("libx264")), AV_PIX_FMT_YUV420P);
    // AV_PIX_FMT_NONE means that no format is imposed and the usual choice applies.
    EXPECT_EQ(LegacyPixelFormat(*avcodec_find_encoder_by_name("mpeg4")), AV_PIX_FMT_NONE);
}

// ---- Codec lookup -------------------------------------------------------------

TEST(CodecLookup, FindCodecMessages) {
    // Begins with the closing quote because the rows below put the opening part in front: "encoder
    // 'opus" plus this text.
    const std::string experimental = "' is experimental and might produce bad results.\r\n"
                                     "Add '-strict experimental' if you want to use it.";
    struct Case {
        const char* name;
        AVMediaType type;
        int strictness;
        bool encoder;
        const char* found;  // codec found, or nullptr
        // An empty message marks a row where the lookup must succeed. That includes the empty
        // name, which is no error but yields no codec.
        std::string message;
    };
    // A name that exists for another media type is reported as an invalid type, not as unknown.
    // The experimental opus encoder gets an extra line naming libopus as the alternative, while
    // dca has none to offer and ends after the general advice.
    const Case cases[] = {
        {"", AVMEDIA_TYPE_VIDEO, 0, true, nullptr, ""},
        {"mpeg4", AVMEDIA_TYPE_VIDEO, 0, true, "mpeg4", ""},
        {"nosuchdec", AVMEDIA_TYPE_AUDIO, 0, false, nullptr, "Unknown decoder 'nosuchdec'"},
        {"nosuchenc", AVMEDIA_TYPE_VIDEO, 0, true, nullptr, "Unknown encoder 'nosuchenc'"},
        {"mp2", AVMEDIA_TYPE_VIDEO, 0, true, nullptr, "Invalid encoder type 'mp2'"},
        {"mp3", AVMEDIA_TYPE_VIDEO, 0, false, nullptr, "Invalid decoder type 'mp3'"},
        {"opus", AVMEDIA_TYPE_AUDIO, 0, true, nullptr,
         "encoder 'opus" + experimental + "\r\nOr use the non experimental encoder 'libopus'."},
        {"dca", AVMEDIA_TYPE_AUDIO, 0, true, nullptr, "encoder 'dca" + experimental},
        {"opus", AVMEDIA_TYPE_AUDIO, FF_COMPLIANCE_EXPERIMENTAL, true, "opus", ""},
        // Old names.
        {"libfaac", AVMEDIA_TYPE_AUDIO, 0, true, "aac", ""},
        {"libflac", AVMEDIA_TYPE_AUDIO, 0, true, "flac", ""},
        {"vorbis", AVMEDIA_TYPE_AUDIO, 0, true, "libvorbis", ""},
        {"vorbis", AVMEDIA_TYPE_AUDIO, FF_COMPLIANCE_EXPERIMENTAL, true, "vorbis", ""},
        {"libxvid", AVMEDIA_TYPE_VIDEO, 0, true, "libxvid", ""},
        {"libmp3lame", AVMEDIA_TYPE_AUDIO, 0, true, "libmp3lame", ""},
        // No encoder at all: said so, nothing else is substituted.
        {"libopencore_amrnb", AVMEDIA_TYPE_AUDIO, 0, true, nullptr, "Unknown encoder 'libopencore_amrnb'"},
        {"libamr_nb", AVMEDIA_TYPE_AUDIO, 0, true, nullptr, "Unknown encoder 'libamr_nb'"},
        {"wmv3", AVMEDIA_TYPE_VIDEO, 0, true, nullptr, "Unknown encoder 'wmv3'"},
        {"msmpeg4v1", AVMEDIA_TYPE_VIDEO, 0, true, nullptr, "Unknown encoder 'msmpeg4v1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each row keeps an earlier error message from being mistaken for the
        // current one.
        TCustomFFmpeg engine;
        // Starts at a value that no row expects, so a lookup that succeeds without setting the id
        // is noticed, also for the empty name, where AV_CODEC_ID_NONE must be written.
        AVCodecID id = AV_CODEC_ID_PROBE;
        const AVCodec* codec = nullptr;
        const bool ok = engine.FindCodec(c.name, c.type, c.strictness, c.encoder, id, &codec);
        EXPECT_EQ(ok, c.message.empty());
        if (ok) {
            EXPECT_EQ(codec ? std::string(codec->name) : "", c.found ? c.found : "");
            EXPECT_EQ(id, codec ? codec->id : AV_CODEC_ID_NONE);
        } else {
            EXPECT_EQ(engine.LastErrMsg(), c.message);
        }
    }
}

}  // namespace
}  // namespace kolmo
