// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/EncoderSpeed.h"

#include "app/settings/AppText.h"

namespace kolmo {

namespace {

constexpr const char* kNames[] = {"faster", "fast", "medium", "slow"};

// One line of settings per step, fastest first.
struct Entry {
    const char* Codec;
    const char* Lines[4];
};

// Chosen from kolmo-convert on a 10 s 1080p30 clip on two cores (CPU seconds
// for its 300 pictures, output size at the profile's bit rate; README has the
// table). x265 at 1080p: its own default ("medium") 52 s; "ultrafast" 22,
// "superfast" 27, "veryfast" 29, "fast" 36, all at the same size. VP9 at
// 720p: its own default (good, cpu-used 1) 58 s; realtime at cpu-used 8, 6
// and 4 10, 10 and 19 s, good at cpu-used 5 32 s, within a sixth of the
// size. SVT-AV1 at 720p: presets 12, 11, 10 (its own default) and 8.
constexpr Entry kSpeeds[] = {
    {"libx265", {"preset=ultrafast", "preset=superfast", "preset=veryfast", "preset=fast"}},
    {"libvpx-vp9",
     {"deadline=realtime\ncpu-used=8\nrow-mt=1", "deadline=realtime\ncpu-used=6\nrow-mt=1",
      "deadline=realtime\ncpu-used=4\nrow-mt=1", "deadline=good\ncpu-used=5\nrow-mt=1"}},
    {"libsvtav1", {"preset=12", "preset=11", "preset=10", "preset=8"}},
};

}  // namespace

std::optional<TEncoderSpeed> ParseEncoderSpeed(const std::string& text) {
    for (int i = 0; i < 4; ++i)
        if (SameText(text, kNames[i])) return static_cast<TEncoderSpeed>(i);
    return std::nullopt;
}

std::string EncoderSpeedName(TEncoderSpeed speed) { return kNames[static_cast<int>(speed)]; }

std::vector<std::string> EncoderSpeedNames() { return {std::begin(kNames), std::end(kNames)}; }

bool HasSpeedSettings(const std::string& videoCodec) {
    for (const Entry& e : kSpeeds)
        if (videoCodec == e.Codec) return true;
    return false;
}

std::string SpeedOptionLines(const std::string& videoCodec, TEncoderSpeed speed) {
    for (const Entry& e : kSpeeds)
        if (videoCodec == e.Codec) return e.Lines[static_cast<int>(speed)];
    return {};
}

}  // namespace kolmo
