// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's exception: option refusals and conditions that end a run.
// Its message is what the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace kolmo {

class FFmpegException : public std::runtime_error {
public:
    explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kolmo
