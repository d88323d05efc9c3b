// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/LegacyNames.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace kolmo {

namespace {

// ---------------------------------------------------------------------------
// Value rules. For a flag value, `value` is its sign: "+" or "-".

bool isOn(std::string_view sign) { return sign != "-"; }

std::string sameValue(const LegacyOptionEntry&, std::string_view value, const AVCodecContext*) {
    return std::string(value);
}

// "+wpred" -> weightb=1, "-wpred" -> weightb=0.
std::string signToBool(const LegacyOptionEntry&, std::string_view sign, const AVCodecContext*) {
    return isOn(sign) ? "1" : "0";
}

// "+mv0" -> mpv_flags=+mv0: the value moved into another flags option.
std::string signToToken(const LegacyOptionEntry& e, std::string_view sign, const AVCodecContext*) {
    return (isOn(sign) ? "+" : "-") + std::string(e.NewToken);
}

// "+trell" -> trellis=1 (the flag meant "trellis quantisation on").
std::string signToOneOrZero(const LegacyOptionEntry&, std::string_view sign, const AVCodecContext*) {
    return isOn(sign) ? "1" : "0";
}

// B-frame pyramid: on meant the non-strict pyramid.
std::string bPyramid(const LegacyOptionEntry&, std::string_view sign, const AVCodecContext*) {
    return isOn(sign) ? "normal" : "none";
}

// "-1" switched constant-QP mode off; nothing to set then.
std::string nonNegative(const LegacyOptionEntry&, std::string_view value, const AVCodecContext*) {
    const std::string v(value);
    return (!v.empty() && v[0] == '-') ? std::string() : v;
}

// partitions=+parti8x8+parti4x4+partp8x8-partp4x4+partb8x8 (flags relative to
// the empty set) -> "i8x8,i4x4,p8x8,b8x8"; no partition at all -> "none".
std::string x264Partitions(const LegacyOptionEntry&, std::string_view value, const AVCodecContext*) {
    static constexpr std::array<std::pair<const char*, const char*>, 5> kNames{{
        {"parti4x4", "i4x4"},
        {"parti8x8", "i8x8"},
        {"partp4x4", "p4x4"},
        {"partp8x8", "p8x8"},
        {"partb8x8", "b8x8"},
    }};
    bool on[kNames.size()] = {};
    std::size_t i = 0;
    while (i < value.size()) {
        bool set = true;
        if (value[i] == '+' || value[i] == '-') set = value[i++] == '+';
        std::size_t end = i;
        while (end < value.size() && value[end] != '+' && value[end] != '-') ++end;
        const std::string_view word = value.substr(i, end - i);
        for (std::size_t k = 0; k < kNames.size(); ++k)
            if (word == kNames[k].first) on[k] = set;
        i = end;
    }
    std::string list;
    for (std::size_t k = 0; k < kNames.size(); ++k)
        if (on[k]) list += (list.empty() ? "" : ",") + std::string(kNames[k].second);
    return list.empty() ? "none" : list;
}

// The old motion-estimation names as the H.264 wrapper read them: epzs (and
// its alias dia) was a diamond search, full the exhaustive one; methods x264
// never had fell back to its default, hex.
std::string x264MeMethod(const LegacyOptionEntry&, std::string_view value, const AVCodecContext*) {
    if (value == "dia" || value == "epzs") return "dia";
    if (value == "full" || value == "esa") return "esa";
    if (value == "umh" || value == "tesa" || value == "hex") return std::string(value);
    return "hex";
}

// The MPEG-family encoders implement zero, epzs and x1 (now "xone"); every
// other old method ran as epzs.
std::string mpegMeMethod(const LegacyOptionEntry&, std::string_view value, const AVCodecContext*) {
    if (value == "zero") return "zero";
    if (value == "x1" || value == "xone") return "xone";
    return "epzs";
}

// Bit-rate tolerance in bits/s -> x264's ratetol, a factor of the bit rate.
// Without a bit rate (constant quality) it has no meaning.
std::string x264RateTolerance(const LegacyOptionEntry&, std::string_view value,
                              const AVCodecContext* encoder) {
    if (!encoder || encoder->bit_rate <= 0) return {};
    const double tolerance = std::atof(std::string(value).c_str());
    if (tolerance <= 0) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "ratetol=%.4f", tolerance / static_cast<double>(encoder->bit_rate));
    return buf;
}

// Encoder groups.
constexpr const char* kX264 = "libx264";
// Encoders built on the MPEG video encoder core (its common private options).
constexpr const char* kMpegCore =
    "mpeg1video mpeg2video mpeg4 msmpeg4 msmpeg4v2 wmv1 wmv2 h263 h263p flv rv10 rv20 mjpeg";
// The same minus mjpeg, which has no motion estimation.
constexpr const char* kMpegMotion =
    "mpeg1video mpeg2video mpeg4 msmpeg4 msmpeg4v2 wmv1 wmv2 h263 h263p flv rv10 rv20";
// Those that code B-frames.
constexpr const char* kMpegBFrames = "mpeg1video mpeg2video mpeg4";
constexpr const char* kMpeg12 = "mpeg1video mpeg2video";
// H.265, VP9 and AV1, which take a constant rate factor.
constexpr const char* kModern = "libx265 libvpx-vp9 libsvtav1";
constexpr const char* kVp9 = "libvpx-vp9";
// Muxers of MPEG program and transport streams.
constexpr const char* kMpegMuxers = "mpeg vcd svcd dvd vob mpegts";

using K = LegacyKind;

// clang-format off
const LegacyOptionEntry kOptionTable[] = {
    // --- H.264 through libx264: options of the old generic codec table that
    //     only this wrapper read are now its private options, mostly renamed.
    // directpred (0 none, 1 spatial, 2 temporal, 3 auto) -> direct-pred, same numbers.
    {K::Video, "directpred", nullptr, kX264, "direct-pred", nullptr, sameValue, false},
    // rc_lookahead (frames) -> rc-lookahead.
    {K::Video, "rc_lookahead", nullptr, kX264, "rc-lookahead", nullptr, sameValue, false},
    // cqp (constant quantiser, -1 off) -> qp; cqp=0 is the lossless presets' setting.
    {K::Video, "cqp", nullptr, kX264, "qp", nullptr, nonNegative, false},
    // crf, crf_max, chromaoffset, coder, b_strategy, sc_threshold and wpredp
    // keep their names as private options of the wrapper.
    {K::Video, "crf", nullptr, kX264, "crf", nullptr, sameValue, false},
    {K::Video, "crf_max", nullptr, kX264, "crf_max", nullptr, sameValue, false},
    {K::Video, "chromaoffset", nullptr, kX264, "chromaoffset", nullptr, sameValue, false},
    // coder: 0 CAVLC, 1 CABAC (the named values vlc and ac still exist).
    {K::Video, "coder", nullptr, kX264, "coder", nullptr, sameValue, false},
    {K::Video, "b_strategy", nullptr, kX264, "b_strategy", nullptr, sameValue, false},
    {K::Video, "sc_threshold", nullptr, kX264, "sc_threshold", nullptr, sameValue, false},
    // wpredp (0 off, 1 simple, 2 smart) is still read by the wrapper.
    {K::Video, "wpredp", nullptr, kX264, "wpredp", nullptr, sameValue, false},
    // Renamed adaptive-quantisation and B-frame settings.
    {K::Video, "aq_mode", nullptr, kX264, "aq-mode", nullptr, sameValue, false},
    {K::Video, "aq_strength", nullptr, kX264, "aq-strength", nullptr, sameValue, false},
    {K::Video, "bframebias", nullptr, kX264, "b-bias", nullptr, sameValue, false},
    {K::Video, "complexityblur", nullptr, kX264, "cplxblur", nullptr, sameValue, false},
    {K::Video, "nr", nullptr, kX264, "noise_reduction", nullptr, sameValue, false},
    // partitions was a flags option (+parti4x4 ...); x264 now takes a list.
    {K::Video, "partitions", nullptr, kX264, "partitions", nullptr, x264Partitions, false},
    // me_method: the wrapper's private me_method takes dia/hex/umh/esa/tesa;
    // the old names epzs and full map to dia and esa.
    {K::Video, "me_method", nullptr, kX264, "me_method", nullptr, x264MeMethod, false},
    // bt: the generic bit-rate tolerance is still set, but the wrapper ignores
    // it; x264's own ratetol is the same tolerance as a factor of the bit rate.
    {K::Video, "bt", nullptr, kX264, "x264-params", nullptr, x264RateTolerance, true},
    // flags2 values that left the generic table and became x264 switches.
    {K::Video, "flags2", "bpyramid", kX264, "b-pyramid", nullptr, bPyramid, false},
    {K::Video, "flags2", "wpred", kX264, "weightb", nullptr, signToBool, false},
    {K::Video, "flags2", "mixed_refs", kX264, "mixed-refs", nullptr, signToBool, false},
    {K::Video, "flags2", "dct8x8", kX264, "8x8dct", nullptr, signToBool, false},
    {K::Video, "flags2", "fastpskip", kX264, "fast-pskip", nullptr, signToBool, false},
    {K::Video, "flags2", "aud", kX264, "aud", nullptr, signToBool, false},
    {K::Video, "flags2", "mbtree", kX264, "mbtree", nullptr, signToBool, false},
    {K::Video, "flags2", "psy", kX264, "psy", nullptr, signToBool, false},
    {K::Video, "flags2", "ssim", kX264, "ssim", nullptr, signToBool, false},
    {K::Video, "flags2", "intra_refresh", kX264, "intra-refresh", nullptr, signToBool, false},

    // --- The MPEG video encoder core (mpeg1/2/4, msmpeg4, wmv, h263, flv,
    //     rv, mjpeg): generic options of old that became its private options.
    // me_method -> motion_est (zero, epzs, xone).
    {K::Video, "me_method", nullptr, kMpegMotion, "motion_est", nullptr, mpegMeMethod, false},
    {K::Video, "preme", nullptr, kMpegMotion, "mepre", nullptr, sameValue, false},
    {K::Video, "b_strategy", nullptr, kMpegBFrames, "b_strategy", nullptr, sameValue, false},
    {K::Video, "b_sensitivity", nullptr, kMpegBFrames, "b_sensitivity", nullptr, sameValue, false},
    {K::Video, "brd_scale", nullptr, kMpegBFrames, "brd_scale", nullptr, sameValue, false},
    {K::Video, "sc_threshold", nullptr, kMpegCore, "sc_threshold", nullptr, sameValue, false},
    {K::Video, "nr", nullptr, kMpegCore, "noise_reduction", nullptr, sameValue, false},
    {K::Video, "qns", nullptr, kMpegCore, "quantizer_noise_shaping", nullptr, sameValue, false},
    {K::Video, "lelim", nullptr, kMpegCore, "luma_elim_threshold", nullptr, sameValue, false},
    {K::Video, "celim", nullptr, kMpegCore, "chroma_elim_threshold", nullptr, sameValue, false},
    {K::Video, "skipcmp", nullptr, kMpegCore, "skip_cmp", nullptr, sameValue, false},
    {K::Video, "lmin", nullptr, kMpegCore, "lmin", nullptr, sameValue, false},
    {K::Video, "lmax", nullptr, kMpegCore, "lmax", nullptr, sameValue, false},
    {K::Video, "rc_eq", nullptr, kMpegCore, "rc_eq", nullptr, sameValue, false},
    {K::Video, "qsquish", nullptr, kMpegCore, "qsquish", nullptr, sameValue, false},
    {K::Video, "rc_qmod_amp", nullptr, kMpegCore, "rc_qmod_amp", nullptr, sameValue, false},
    {K::Video, "rc_qmod_freq", nullptr, kMpegCore, "rc_qmod_freq", nullptr, sameValue, false},
    {K::Video, "rc_init_cplx", nullptr, kMpegCore, "rc_init_cplx", nullptr, sameValue, false},
    {K::Video, "rc_buf_aggressivity", nullptr, kMpegCore, "rc_buf_aggressivity", nullptr, sameValue, false},
    {K::Video, "border_mask", nullptr, kMpegCore, "border_mask", nullptr, sameValue, false},
    {K::Video, "skip_threshold", nullptr, kMpegCore, "skip_threshold", nullptr, sameValue, false},
    {K::Video, "skip_factor", nullptr, kMpegCore, "skip_factor", nullptr, sameValue, false},
    {K::Video, "skip_exp", nullptr, kMpegCore, "skip_exp", nullptr, sameValue, false},
    {K::Video, "ps", nullptr, kMpegCore, "ps", nullptr, sameValue, false},
    {K::Video, "timecode_frame_start", nullptr, kMpeg12, "timecode_frame_start", nullptr, sameValue, false},
    {K::Video, "mpeg_quant", nullptr, "mpeg4 libxvid", "mpeg_quant", nullptr, sameValue, false},
    // flags values that moved into the core's mpv_flags.
    {K::Video, "flags", "mv0", kMpegCore, "mpv_flags", "mv0", signToToken, false},
    {K::Video, "flags", "cbp", kMpegCore, "mpv_flags", "cbp_rd", signToToken, false},
    {K::Video, "flags", "qprd", kMpegCore, "mpv_flags", "qp_rd", signToToken, false},
    {K::Video, "flags", "naq", kMpegCore, "mpv_flags", "naq", signToToken, false},
    {K::Video, "flags", "sgop", kMpegCore, "mpv_flags", "strict_gop", signToToken, false},
    {K::Video, "flags2", "skiprd", kMpegCore, "mpv_flags", "skip_rd", signToToken, false},
    // +trell switched trellis quantisation on: the generic trellis option.
    {K::Video, "flags", "trell", kMpegCore, "trellis", nullptr, signToOneOrZero, false},
    // Switches that became private options of one encoder.
    {K::Video, "flags", "scan_offset", kMpeg12, "scan_offset", nullptr, signToBool, false},
    {K::Video, "flags", "alt", "mpeg2video mpeg4", "alternate_scan", nullptr, signToBool, false},
    {K::Video, "flags", "part", "mpeg4", "data_partitioning", nullptr, signToBool, false},
    {K::Video, "flags", "gmc", "libxvid", "gmc", nullptr, signToBool, false},
    {K::Video, "flags", "umv", "h263p", "umv", nullptr, signToBool, false},
    {K::Video, "flags", "aiv", "h263p", "aiv", nullptr, signToBool, false},
    {K::Video, "flags", "obmc", "h263 h263p", "obmc", nullptr, signToBool, false},
    {K::Video, "flags2", "non_linear_q", "mpeg2video", "non_linear_quant", nullptr, signToBool, false},
    {K::Video, "flags2", "ivlc", "mpeg2video", "intra_vlc", nullptr, signToBool, false},
    {K::Video, "flags2", "drop_frame_timecode", kMpeg12, "drop_frame_timecode", nullptr, signToBool, false},
    // Dropped: the native MPEG-4 encoder never coded global motion
    // compensation; the flag had no effect outside libxvid then either.
    {K::Video, "flags", "gmc", "*", nullptr, nullptr, nullptr, false},

    // --- The newer encoders (H.265, VP9, AV1): their quality and speed
    //     settings are private options under the names they have today.
    {K::Video, "crf", nullptr, kModern, "crf", nullptr, sameValue, false},
    {K::Video, "preset", nullptr, "libx265 libsvtav1", "preset", nullptr, sameValue, false},
    {K::Video, "deadline", nullptr, kVp9, "deadline", nullptr, sameValue, false},
    {K::Video, "cpu-used", nullptr, kVp9, "cpu-used", nullptr, sameValue, false},
    {K::Video, "row-mt", nullptr, kVp9, "row-mt", nullptr, sameValue, false},
    {K::Video, "tile-columns", nullptr, kVp9, "tile-columns", nullptr, sameValue, false},

    // --- Audio.
    // flags2 +reservoir: the MP3 bit reservoir is a private switch of libmp3lame.
    {K::Audio, "flags2", "reservoir", "libmp3lame", "reservoir", nullptr, signToBool, false},

    // --- Containers.
    // muxrate (bits/s) moved from the generic container table into the MPEG muxers.
    {K::Format, "muxrate", nullptr, kMpegMuxers, "muxrate", nullptr, sameValue, false},
};
// clang-format on

// clang-format off
const LegacyCodecEntry kCodecTable[] = {
    // libfaac is not built any more; the native AAC encoder, experimental in
    // the old generation, is the stable AAC encoder now.
    {"libfaac", "aac", false},
    // FLAC has always been encoded by the native encoder; profiles call it libflac.
    {"libflac", "flac", false},
    // The native Vorbis encoder is still experimental and would be refused;
    // libvorbis is the stable one. With -strict experimental the user gets the
    // native encoder asked for.
    {"vorbis", "libvorbis", true},
    // Not in the table, on purpose:
    //  - libxvid and libmp3lame exist under their old names;
    //  - libamr_nb / libopencore_amrnb, wmv3 and msmpeg4v1 have no encoder at
    //    all: the lookup reports "Unknown encoder" rather than silently
    //    encoding something else.
};
// clang-format on

bool listHas(const char* list, std::string_view name) {
    if (std::strcmp(list, "*") == 0) return true;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto blank = rest.find(' ');
        if (rest.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        rest = rest.substr(blank + 1);
    }
    return false;
}

const LegacyOptionEntry* firstEntry(std::string_view name, std::string_view token) {
    for (const auto& e : kOptionTable) {
        if (name != e.OldName) continue;
        if (token.empty() ? e.OldToken == nullptr : (e.OldToken && token == e.OldToken)) return &e;
    }
    return nullptr;
}

bool isFlagsOption(std::string_view name) { return name == "flags" || name == "flags2"; }

}  // namespace

std::span<const LegacyOptionEntry> LegacyOptionTable() { return kOptionTable; }

std::span<const LegacyCodecEntry> LegacyCodecTable() { return kCodecTable; }

std::string ModernCodecName(const std::string& name, bool encoder, int strictness) {
    if (!encoder) return name;
    for (const auto& e : kCodecTable) {
        if (name != e.OldName) continue;
        if (e.OnlyWhenNotExperimental && strictness <= FF_COMPLIANCE_EXPERIMENTAL) return name;
        return e.NewName;
    }
    return name;
}

int LegacyOptionFlags(const AVOption& option) {
    static constexpr const char* kVideoOnly[] = {"b", "maxrate", "minrate"};
    for (const char* n : kVideoOnly)
        if (std::strcmp(option.name, n) == 0) return option.flags & ~AV_OPT_FLAG_AUDIO_PARAM;
    return option.flags;
}

AVPixelFormat LegacyPixelFormat(const AVCodec& encoder) {
    // libx264 encoded 4:2:0 only. Today it also offers 4:2:2 and 4:4:4 and
    // would keep those of the source, which the players of the devices the
    // profiles target (and most others) cannot decode.
    if (std::strcmp(encoder.name, "libx264") == 0) return AV_PIX_FMT_YUV420P;
    return AV_PIX_FMT_NONE;
}

bool NeedsFrameNumber(const AVOutputFormat& format) {
    // image2 no longer declares it since it can overwrite a single file (its
    // "update" option, which the engine never sets); without that, the second
    // picture of a name without "%d" fails in the middle of the run.
    return (format.flags & AVFMT_NEEDNUMBER) || std::strcmp(format.name, "image2") == 0;
}

SplitOption SplitLegacyOption(const std::string& name, const std::string& value, void* library) {
    SplitOption split;
    split.LibraryValue = value;

    if (!isFlagsOption(name)) {
        if (const LegacyOptionEntry* e = firstEntry(name, {}))
            split.Deferred.push_back({e->Kind, name, value});
        return split;
    }

    // A flags value: "+a-b+c" or "a". Values the generic table still knows stay
    // in it; values it lost and this table knows are set aside.
    const AVOption* flagsOption = library ? av_opt_find(library, name.c_str(), nullptr, 0, 0) : nullptr;
    std::string kept;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t start = i;
        char sign = '+';
        bool explicitSign = false;
        if (value[i] == '+' || value[i] == '-') {
            sign = value[i++];
            explicitSign = true;
        }
        std::size_t end = i;
        while (end < value.size() && value[end] != '+' && value[end] != '-') ++end;
        const std::string word = value.substr(i, end - i);
        const bool libraryKnows = flagsOption && flagsOption->unit &&
                                  av_opt_find(library, word.c_str(), flagsOption->unit, 0, 0);
        const LegacyOptionEntry* e = libraryKnows ? nullptr : firstEntry(name, word);
        if (e && !word.empty())
            split.Deferred.push_back({e->Kind, name, std::string(1, sign) + word});
        else
            kept += explicitSign ? value.substr(start, end - start) : word;
        i = end;
    }
    split.LibraryValue = kept;
    split.HasLibraryPart = !kept.empty() || split.Deferred.empty();
    return split;
}

std::vector<OptionSetting> TranslateLegacyOption(const LegacyOption& option, std::string_view target,
                                                 const AVCodecContext* encoder) {
    std::string_view token;
    std::string_view value = option.Value;
    if (isFlagsOption(option.Name) && !value.empty()) {
        token = value.substr(1);
        value = value.substr(0, 1);
    }
    for (const auto& e : kOptionTable) {
        if (e.Kind != option.Kind || option.Name != e.OldName) continue;
        if (token.empty() ? e.OldToken != nullptr : (!e.OldToken || token != e.OldToken)) continue;
        if (!listHas(e.Targets, target)) continue;
        if (!e.NewName || !e.Rule) return {};  // no effect today
        std::string v = e.Rule(e, value, encoder);
        if (v.empty()) return {};
        return {OptionSetting{e.NewName, std::move(v), e.Append}};
    }
    return {};
}

}  // namespace kolmo
