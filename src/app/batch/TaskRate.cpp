// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/TaskRate.h"

#include <cmath>

#include "app/batch/TrimmedLength.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kFirstPackets = 16 * 1024;  // bytes
}

TTaskRate RateOf(const TTaskProgress& p) {
    TTaskRate rate;
    rate.Fps = p.FPS > 0 ? p.FPS : 0;
    if (p.RateElapsed >= kSecond && p.RateDuration > 0)
        rate.Speed = static_cast<double>(p.RateDuration) / static_cast<double>(p.RateElapsed);
    if (p.TotalDuration <= 0) return rate;
    // The passes after this one go over the whole file again.
    const std::int64_t passesLeft = std::max(0, p.Passes - std::max(1, p.Pass));
    const std::int64_t left =
        std::max<std::int64_t>(p.TotalDuration - p.CurrentDuration, 0) + passesLeft * p.TotalDuration;
    if (rate.Speed > 0) rate.RemainingUs = static_cast<std::int64_t>(static_cast<double>(left) / rate.Speed);
    // A pass before the last writes no output: its size says nothing.
    if (passesLeft > 0) return rate;
    // Until the first packets are written the size is the header alone.
    const bool enough = (p.CurrentDuration * 20 >= p.TotalDuration || p.CurrentDuration >= 3 * kSecond) &&
                        p.CurrentSize >= kFirstPackets;
    if (enough && p.CurrentDuration > 0)
        rate.ExpectedBytes = static_cast<std::int64_t>(static_cast<double>(p.CurrentSize) *
                                                       static_cast<double>(p.TotalDuration) /
                                                       static_cast<double>(p.CurrentDuration));
    return rate;
}

std::string SpeedText(const TTaskRate& rate) {
    std::string fps = rate.Fps > 0 ? std::to_string(rate.Fps) + " fps" : "";
    if (rate.Speed <= 0) return fps;
    const std::string times = StrFormat(rate.Speed < 10 ? "%.1fx real time" : "%.0fx real time", rate.Speed);
    return fps.empty() ? times : fps + ", " + times;
}

std::string RemainingText(const TTaskRate& rate) {
    if (rate.RemainingUs < 0) return {};
    // Whole seconds, rounded up: the last second left reads 0:01, not 0:00.
    const std::int64_t seconds = (rate.RemainingUs + kSecond - 1) / kSecond;
    return ClockLength(std::max<std::int64_t>(seconds, 1) * kSecond);
}

std::string ExpectedSizeText(const TTaskRate& rate) {
    return rate.ExpectedBytes < 0 ? std::string() : "about " + ByteSizeText(rate.ExpectedBytes);
}

std::string ByteSizeText(std::int64_t bytes) {
    if (bytes < 1000 * 1000) return std::to_string((bytes + 500) / 1000) + " kB";
    if (bytes < 1000LL * 1000 * 1000) return StrFormat("%.1f MB", static_cast<double>(bytes) / 1e6);
    return StrFormat("%.1f GB", static_cast<double>(bytes) / 1e9);
}

}  // namespace kolmo
