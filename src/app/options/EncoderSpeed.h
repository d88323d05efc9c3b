// SPDX-License-Identifier: GPL-2.0-or-later
// Encoder speed: how much work the newer encoders (H.265, VP9, AV1) spend on
// each picture. Their own defaults spend a great deal: a 1080p H.265 film
// converts at a few pictures a second on a small machine. Four steps trade
// speed for size; the settings behind them were chosen from measurements of
// each encoder on 1080p video on two cores (see README).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kolmo {

enum class TEncoderSpeed { Faster, Fast, Medium, Slow };

// "faster", "fast", "medium", "slow" (any case); nothing for other texts.
std::optional<TEncoderSpeed> ParseEncoderSpeed(const std::string& text);
std::string EncoderSpeedName(TEncoderSpeed speed);
// The four names, fastest first.
std::vector<std::string> EncoderSpeedNames();

// Whether the encoder (engine name) has speed settings.
bool HasSpeedSettings(const std::string& videoCodec);

// The engine option lines for the speed on that encoder; empty for encoders
// without speed settings.
std::string SpeedOptionLines(const std::string& videoCodec, TEncoderSpeed speed);

}  // namespace kolmo
