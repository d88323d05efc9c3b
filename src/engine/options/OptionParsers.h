// SPDX-License-Identifier: GPL-2.0-or-later
// Parsers for the values of the engine's option vocabulary. Each takes the
// option's text and returns the parsed value or throws FFmpegException with
// the message the user sees. None of them touches an engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EngineOptions.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace kolmo {

// Decimal numbers, blanks around them allowed. Anything else (also a value
// out of range) throws "'<text>' is not a valid integer value" or
// "'<text>' is not a valid floating point value".
std::int32_t ParseInt32(const std::string& text);
std::int64_t ParseInt64(const std::string& text);
float ParseFloat(const std::string& text);
// "0" is false, any other text (also an empty one) true.
bool ParseFlag(const std::string& text);

// A duration ("90", "1:30", "00:01:30.5") or a date ("now", "2010-05-01 12:00:00")
// in microseconds. Throws "Invalid duration specification for <option>: <text>"
// (or "date").
std::int64_t ParseTime(const std::string& optionName, const std::string& text, bool isDuration);

// "25", "30000/1001", "ntsc", ... Throws "Incorrect frame rate".
AVRational ParseFrameRate(const std::string& text);
// "640x480", "vga", ... Throws "Incorrect frame size".
std::pair<int, int> ParseFrameSize(const std::string& text);
// "16:9" or "1.7777". Throws "Incorrect aspect ratio specification." for a
// ratio of 0 (also "4:0" and text that is no number).
float ParseAspectRatio(const std::string& text);

// "F:S" or "F:S:SF:SS" (any one-character separators; strtol base 0, so
// "0x10" and "010" are accepted). Without the sync pair it equals (F, S).
StreamMapEntry ParseStreamMap(const std::string& text);
// "OUT:IN".
MetaDataMapEntry ParseMetaDataMap(const std::string& text);
// "S:SCALE" for "itsscale". Throws "stream index over MAX_STREAMS(20)" for an
// index outside 0..19.
std::pair<int, double> ParseTsScale(const std::string& text);
// "key=value" (value may hold further "="). Throws "Missing =".
std::pair<std::string, std::string> ParseMetadataPair(const std::string& text);
// "INDEX:VALUE" for "streamid". Throws "Invalid value \"..\" for option \"..\",
// required syntax is \"index:value\"" for a missing side, and a range message
// for an index outside 0..19.
std::pair<int, int> ParseStreamId(const std::string& optionName, const std::string& text);
// 64 comma-separated integers. Throws "Syntax error in matrix \"..\" at coeff N".
QuantMatrix ParseMatrix(const std::string& text);

// One rate-control override: frames start..end coded with qscale, or with
// the quality factor when qscale is 0.
struct RcOverrideEntry {
    int StartFrame = 0;
    int EndFrame = 0;
    int QScale = 0;
    float QualityFactor = 1.0f;
    bool operator==(const RcOverrideEntry&) const = default;
};
// "start,end,q/start,end,q..." : q > 0 is a fixed qscale, q <= 0 a quality
// factor of -q/100. Throws "error parsing rc_override".
std::vector<RcOverrideEntry> ParseRcOverride(const std::string& text);

// Four characters read as a little-endian number (first character in the
// lowest byte). kind is "video", "audio" or "subtitle" for the message
// "<kind> tag parameter must be 4 chars".
std::uint32_t ParseCodecTag(const std::string& text, const char* kind);

// The words of a "vhook" value: split at "|" when it holds one, else at
// blanks; empty words dropped; at most kMaxHookArgs words.
std::vector<std::string> SplitHookArguments(const std::string& text);

// A bitstream-filter value split into name and arguments ("name=args").
BsfSpec ParseBsfSpec(const std::string& text);

}  // namespace kolmo
