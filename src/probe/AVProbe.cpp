// SPDX-License-Identifier: GPL-2.0-or-later
#include "probe/AVProbe.h"

#include "probe/ProbeHelpers.h"

namespace kolmo {

// Adds to the base probe a primary stream, video before audio, and its start in microseconds; the
// base Refresh must run first, as it finds the stream indices and resets them to -1 without a
// file.
TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe() = default;

void TAVProbe::Refresh() {
    TCustomAVProbe::Refresh();
    primaryStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
    primaryStartTime_ = 0;
    const AVFormatContext* ic = FormatContext();
    if (!ic) return;
    if (primaryStream_ >= 0) {
        const AVStream* st = ic->streams[primaryStream_];
        if (st->start_time != AV_NOPTS_VALUE)
            primaryStartTime_ = probe_detail::ToMicroseconds(st->start_time, st->time_base);
    } else if (ic->start_time != AV_NOPTS_VALUE) {
        primaryStartTime_ = ic->start_time;
    }
}

}  // namespace kolmo
