// SPDX-License-Identifier: GPL-2.0-or-later
#include "player/AudioMix.h"

#include <algorithm>
#include <cstring>

#include <SDL2/SDL_audio.h>

namespace kolmo {

// Clears the buffer first because SDL mixes by adding to what is there; mute or a volume of 0 or
// less stops at those zeros.
void MixAudio(std::uint8_t* dst, const std::uint8_t* src, int bytes, int volume, bool mute) {
    std::memset(dst, 0, static_cast<std::size_t>(bytes));
    if (mute || volume <= 0) return;
    SDL_MixAudioFormat(dst, src, AUDIO_S16SYS, static_cast<Uint32>(bytes),
                       std::min(volume, SDL_MIX_MAXVOLUME));
}

}  // namespace kolmo
