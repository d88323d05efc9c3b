// SPDX-License-Identifier: GPL-2.0-or-later
// Old option and codec names.
//
// Presets, profiles and users speak the option vocabulary of the media
// libraries' older generation: codec options that are now private options of
// one encoder (directpred, me_method, partitions ...), flag values that left
// the "flags"/"flags2" tables (wpred, dct8x8, scan_offset ...), container
// options that moved into muxers (muxrate) and encoder names that no longer
// exist (libfaac, libflac). This is the one place that knows how each of them
// is spelled today. It works in two steps:
//
//  1. When an option is set (SplitLegacyOption), the parts the libraries no
//     longer know in their generic tables are taken aside as LegacyOptions,
//     because what they become depends on the encoder or muxer, which is not
//     known yet.
//  2. When a stream's encoder (or an output's muxer) has been chosen,
//     TranslateLegacyOption turns each recorded LegacyOption into the
//     settings of that encoder; for other encoders it yields nothing.
//
// Codec names are translated before every codec lookup (ModernCodecName).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace kolmo {

// What an old option belongs to.
enum class LegacyKind { Video, Audio, Format };

// An old option as it was set: a plain option (Name "directpred", Value "1")
// or one value of a flags option (Name "flags2", Value "+wpred").
struct LegacyOption {
    LegacyKind Kind = LegacyKind::Video;
    std::string Name;
    std::string Value;
    bool operator==(const LegacyOption&) const = default;
};

// One setting for a modern encoder or muxer. Append: the option holds a
// ":"-separated list (x264-params) and Value is added to what it holds.
struct OptionSetting {
    std::string Name;
    std::string Value;
    bool Append = false;
    bool operator==(const OptionSetting&) const = default;
};

struct LegacyOptionEntry;
using LegacyValueRule = std::string (*)(const LegacyOptionEntry& entry, std::string_view value,
                                        const AVCodecContext* encoder);

// One row of the option table.
struct LegacyOptionEntry {
    LegacyKind Kind;
    const char* OldName;   // the old option ("flags2" for a flag value)
    const char* OldToken;  // the flag value without sign, or nullptr for a plain option
    const char* Targets;   // blank-separated encoder (or muxer) names, "*" for all
    const char* NewName;   // the modern option; nullptr: dropped, it has no effect today
    const char* NewToken;  // the modern flag value for rules that set one, else nullptr
    LegacyValueRule Rule;
    bool Append;
};

// One row of the codec-name table.
struct LegacyCodecEntry {
    const char* OldName;
    const char* NewName;
    // Only while experimental encoders are refused (strictness above
    // "experimental"): the old name names an experimental encoder today.
    bool OnlyWhenNotExperimental;
};

std::span<const LegacyOptionEntry> LegacyOptionTable();
std::span<const LegacyCodecEntry> LegacyCodecTable();

// The encoder name to look up for a name a profile or user gave. Decoder
// names are never translated.
std::string ModernCodecName(const std::string& name, bool encoder, int strictness);

// The option's media flags as the old tables had them: "b", "maxrate" and
// "minrate" were video options; today they also carry the audio flag, which
// would hand a video bit rate to audio encoders.
int LegacyOptionFlags(const AVOption& option);

// The pixel format an encoder of the old generation always used, when it had
// no choice then and has one now; AV_PIX_FMT_NONE for all others. Without a
// requested pixel format the engine keeps encoding that one.
AVPixelFormat LegacyPixelFormat(const AVCodec& encoder);

// Whether the muxer needs a frame number ("%d") in the file name.
bool NeedsFrameNumber(const AVOutputFormat& format);

// Step 1. library: an object of the generic codec table (an AVCodecContext)
// to ask which flag values still exist.
struct SplitOption {
    bool HasLibraryPart = true;  // set LibraryValue through the generic tables
    std::string LibraryValue;
    std::vector<LegacyOption> Deferred;
};
SplitOption SplitLegacyOption(const std::string& name, const std::string& value, void* library);

// Step 2: what a recorded old option becomes on this encoder (encoder given)
// or muxer (encoder nullptr). Empty when it does not apply there or has no
// effect any more.
std::vector<OptionSetting> TranslateLegacyOption(const LegacyOption& option, std::string_view target,
                                                 const AVCodecContext* encoder);

}  // namespace kolmo
