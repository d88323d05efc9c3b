// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/InputDefaults.h"

namespace kolmo {

// Overwrites the picture and sound groups of the option state independently, so an input with
// sound alone replaces the four audio fields and leaves frame size and rate alone.
void TakeInputDefaults(EngineOptions& options, const InputStreamProperties& found) {
    if (const auto& p = found.Picture) {
        options.FrameWidth = p->Width;
        options.FrameHeight = p->Height;
        options.FrameAspectRatio = p->AspectRatio;
        options.FramePixFmt = p->PixFmt;
        // The format now comes from the input, so an earlier request no longer counts.
        options.FramePixFmtRequested = false;
        options.FrameRate = p->Rate;
    }
    if (const auto& s = found.Sound) {
        options.AudioChannelLayout = s->ChannelLayout;
        options.AudioChannels = s->Channels;
        options.AudioSampleRate = s->SampleRate;
        options.AudioSampleFmt = s->SampleFmt;
    }
}

}  // namespace kolmo
