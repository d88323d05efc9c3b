// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a stream carries anything to convert: a known codec, and for a
// stream of sound channels and a sample rate, for a stream of pictures a
// size. A damaged header may describe one without (an unknown codec tag, 0
// channels, 0x0 pictures): no decoder reads it, no encoder or muxer takes it.
#pragma once

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace kolmo {

inline bool CarriesContent(const AVCodecParameters& par) {
    if (par.codec_id == AV_CODEC_ID_NONE) return false;
    switch (par.codec_type) {
        case AVMEDIA_TYPE_AUDIO: return par.ch_layout.nb_channels > 0 && par.sample_rate > 0;
        case AVMEDIA_TYPE_VIDEO: return par.width > 0 && par.height > 0;
        default: return true;
    }
}

}  // namespace kolmo
