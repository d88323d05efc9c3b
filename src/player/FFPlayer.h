// SPDX-License-Identifier: GPL-2.0-or-later
// The player component as the application's windows use it.
#pragma once

#include "player/CustomPlayer.h"

namespace kolmo {

class TFFPlayer final : public TCustomPlayer {
public:
    TFFPlayer() = default;
};

}  // namespace kolmo
