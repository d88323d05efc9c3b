// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/open/StatedLength.h"

#include <algorithm>
#include <cstdio>

namespace kolmo {

// Turns the container's duration into seconds and replaces it with the longest stream tag when it
// is more than twice that. StatedSeconds asks the scan over the streams, which parses their tags
// here; in all three functions 0 means no usable length.
double TaggedSeconds(const char* text) {
    if (!text) return 0.0;
    unsigned hours = 0, minutes = 0;
    double seconds = 0.0;
    char end = 0;
    // The final %c converts only when text follows the seconds, so exactly 3 means a complete tag:
    // "00:01:30.5" gives 90.5, "00:01:30.5x" converts 4 and gives 0.
    if (std::sscanf(text, "%u:%u:%lf%c", &hours, &minutes, &seconds, &end) != 3 || minutes >= 60 || seconds < 0 ||
        seconds >= 60)
        return 0.0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

namespace {

// The longest length the streams record, 0 unless every stream records one.
double longestStreamRecord(const AVFormatContext* input) {
    double longest = 0.0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVDictionaryEntry* tag = av_dict_get(input->streams[i]->metadata, "DURATION", nullptr, 0);
        const double seconds = TaggedSeconds(tag ? tag->value : nullptr);
        // One stream without a usable tag cancels the check, since that stream could be the
        // longest.
        if (seconds <= 0) return 0.0;
        longest = std::max(longest, seconds);
    }
    return longest;
}

}  // namespace

double StatedSeconds(const AVFormatContext* input) {
    if (input->duration <= 0 || input->duration == AV_NOPTS_VALUE ||
        input->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return 0.0;
    const double stated = static_cast<double>(input->duration) / AV_TIME_BASE;
    const double recorded = input->nb_streams > 0 ? longestStreamRecord(input) : 0.0;
    // A stated 100 s against tags of 40 s gives 40; against 60 s it stays 100.
    return recorded > 0 && stated > 2 * recorded ? recorded : stated;
}

}  // namespace kolmo
