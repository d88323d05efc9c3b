#include "app/EncoderSpeed.h"

#include "app/AppText.h"

namespace kolmo {

namespace {

constexpr const char* kNames[] = {"faster", "fast", "medium", "slow"};

// One line of settings per step, fastest first.
struct Entry {
    const char* Codec;
    const char* Lines[4];
};

// Measured on a 10 s 1080p clip on two cores (pictures a second; the README
// has the table). x265 (1080p): its default "medium" 12, "fast" 16,
// "veryfast" 18, "superfast" 22, "ultrafast" 25. VP9 (720p): its default
// (good, cpu-used 1) 5; good at cpu-used 5 9; realtime at cpu-used 4 to 8
// 19 to 20, at about the same size for the bit rate. SVT-AV1 (720p): preset
// 6 8, 8 13, 10 (its default) 15, 12 17.
constexpr Entry kSpeeds[] = {
    {"libx265", {"preset=ultrafast", "preset=superfast", "preset=veryfast", "preset=fast"}},
    {"libvpx-vp9",
     {"deadline=realtime\ncpu-used=8\nrow-mt=1", "deadline=realtime\ncpu-used=6\nrow-mt=1",
      "deadline=realtime\ncpu-used=4\nrow-mt=1", "deadline=good\ncpu-used=5\nrow-mt=1"}},
    {"libsvtav1", {"preset=12", "preset=10", "preset=8", "preset=6"}},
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
