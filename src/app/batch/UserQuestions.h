// SPDX-License-Identifier: GPL-2.0-or-later
// How the application core tells the user something or asks a question:
// a message box in the desktop application, a line on the console.
#pragma once

#include <functional>
#include <string>

namespace kolmo {

using TWarn = std::function<void(const std::string& message)>;
// "Use the default frame size 320x240?" for a size the profile leaves open;
// true: yes.
using TAskDefaultSize = std::function<bool()>;
inline constexpr const char* kDefaultSizeQuestion = "Error output Video Size.Use the default size 320x240?";

}  // namespace kolmo
