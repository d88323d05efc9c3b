// SPDX-License-Identifier: GPL-2.0-or-later
// The end of stream an opened encoder must see before it is freed. Some
// encoders (AV1 encoders that run threads of their own) wait in their
// teardown for an end that never came, or for a first picture when the end
// comes before any: freed that way, they never return.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kolmo {

// Ends the stream of an opened audio or video encoder and takes every packet
// it still gives, dropping them. An encoder that never got a frame gets one
// blank frame first. Harmless on an encoder that was drained already or that
// failed; never throws.
void EndEncoderStream(AVCodecContext* encoder);

}  // namespace kolmo
