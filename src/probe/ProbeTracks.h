// SPDX-License-Identifier: GPL-2.0-or-later
// The tracks of a file a user chooses between: its audio tracks (languages,
// commentary) and its subtitle tracks, each described the way a menu names it.
#pragma once

#include <string>

namespace kolmo {

struct TTrackInfo {
    enum Kind { Audio, Subtitle } Type = Audio;
    int StreamIndex = -1;  // in the file
    int Number = 0;        // 1, 2 ... among the file's tracks of its kind
    std::string Language;  // the stream's "language" tag; empty when none
    std::string Title;     // the stream's "title" tag; empty when none
    std::string Codec;     // the codec's short name ("aac", "subrip" ...)
    int Channels = 0;      // audio
    bool Default = false;  // marked as the track to play
    bool Picture = false;  // a subtitle drawn as pictures (DVD, Blu-ray), not text

    bool operator==(const TTrackInfo&) const = default;
};

// "2: eng, ac3, 6 channels, Director's comments" / "1: fre, subrip (default)".
std::string DescribeTrack(const TTrackInfo& track);

}  // namespace kolmo
