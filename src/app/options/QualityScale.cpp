// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/QualityScale.h"

namespace kolmo {

namespace {

struct Entry {
    const char* Codec;
    TQualityScale Scale;
    const char* Option;  // the engine option that takes the number
};

// x264 and x265: their rate factors from visually lossless to small; VP9 and
// AV1 count on a scale to 63; MPEG-4 Part 2 quantises from 2 (best) to 31.
constexpr Entry kScales[] = {
    {"libx264", {18, 28, 23, "CRF"}, "crf"},
    {"libx265", {20, 32, 28, "CRF"}, "crf"},
    {"libvpx-vp9", {20, 45, 33, "CRF"}, "crf"},
    {"libsvtav1", {20, 50, 35, "CRF"}, "crf"},
    {"mpeg4", {2, 12, 4, "q"}, "qscale"},
    {"libxvid", {2, 12, 4, "q"}, "qscale"},
};

const Entry* find(const std::string& codec) {
    for (const Entry& e : kScales)
        if (codec == e.Codec) return &e;
    return nullptr;
}

}  // namespace

std::optional<TQualityScale> QualityScaleOf(const std::string& videoCodec) {
    if (const Entry* e = find(videoCodec)) return e->Scale;
    return std::nullopt;
}

std::string QualityOptionLines(const std::string& videoCodec, int quality) {
    const Entry* e = find(videoCodec);
    if (!e) return {};
    std::string lines = std::string(e->Option) + "=" + std::to_string(e->Scale.Clamp(quality));
    // VP9 keeps a constant quality only with no bit rate to aim at (with
    // one, the rate factor is merely a floor).
    if (videoCodec == "libvpx-vp9") lines += "\nvb=0";
    return lines;
}

std::string QualityText(const TQualityScale& scale, int quality) {
    return std::string(scale.Unit) + " " + std::to_string(scale.Clamp(quality));
}

}  // namespace kolmo
