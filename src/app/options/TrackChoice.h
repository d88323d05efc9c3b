// SPDX-License-Identifier: GPL-2.0-or-later
// Which audio and subtitle track of a file converts, and whether the
// subtitles are drawn into the picture. A subtitle file beside the video
// with the same name (film.srt, film.ass beside film.mkv) is offered as one
// more subtitle track; it can only be drawn into the picture.
#pragma once

#include <string>
#include <vector>

#include "app/batch/JobRecord.h"
#include "probe/ProbeTracks.h"

namespace kolmo {

struct TOutputOptions;

// A track a user may choose: one of the file's own, or a subtitle file
// beside it (File set; its Number follows the file's own subtitle tracks).
struct TChoosableTrack {
    TTrackInfo Info;
    std::string File;  // a subtitle file beside the video; empty: a track of the video

    bool operator==(const TChoosableTrack&) const = default;
};

// Subtitle files beside video with its name: .srt, .ass, .ssa, in that order.
std::vector<std::string> SideSubtitleFiles(const std::string& video);

// The file's tracks followed by the subtitle files beside it.
std::vector<TChoosableTrack> ChoosableTracks(const std::vector<TTrackInfo>& fileTracks, const std::string& video);

// The track of a kind with that number; nullptr when there is none.
const TChoosableTrack* FindTrack(const std::vector<TChoosableTrack>& tracks, TTrackInfo::Kind kind, int number);

// The job's track choices as engine options for the video at path. keeps:
// the profile's container carries subtitles. Returns why the file cannot be
// converted as chosen (a track it does not have, picture subtitles to burn
// in); empty when it can.
std::string ApplyTrackChoice(const TlvFilesRecord& job, const std::vector<TChoosableTrack>& tracks,
                             const std::string& video, bool keepsSubtitles, TOutputOptions& out);

}  // namespace kolmo
