// SPDX-License-Identifier: GPL-2.0-or-later
// Constant quality: instead of a bit rate, the encoder keeps one quality and
// spends the bits each picture needs (a flat picture takes few, a busy one
// many). Each encoder counts quality in its own numbers, lower meaning a
// better picture and a larger file: x264's and x265's rate factor, VP9's and
// AV1's, MPEG-4 Part 2's quantiser. The scale offered is the span of those
// numbers worth choosing from.
#pragma once

#include <optional>
#include <string>

namespace kolmo {

struct TQualityScale {
    int Best = 0;      // the best picture offered (lowest number)
    int Smallest = 0;  // the smallest file offered (highest number)
    int Default = 0;   // the encoder's usual choice
    const char* Unit = "";  // how the encoder calls the number: "CRF", "q"

    int Clamp(int quality) const { return quality < Best ? Best : quality > Smallest ? Smallest : quality; }
};

// The scale of an encoder (engine name: "libx264", "mpeg4" ...); nothing for
// encoders that only take a bit rate.
std::optional<TQualityScale> QualityScaleOf(const std::string& videoCodec);

// The engine option lines that make the encoder keep quality (clamped into
// its scale); empty for encoders without a scale.
std::string QualityOptionLines(const std::string& videoCodec, int quality);

// "CRF 23", "q 4".
std::string QualityText(const TQualityScale& scale, int quality);

}  // namespace kolmo
