// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/TrackChoice.h"

#include <filesystem>

#include "app/devices/DeviceEncoding.h"
#include "services/TaskOptions.h"

namespace kolmo {

// Gathers the tracks a user can pick and turns the pick into engine option lines. ChoosableTracks
// builds one list from the video's own tracks and the subtitle files found on disk, and
// ApplyTrackChoice looks the job's numbers up in it, audio first, then subtitles. The same list
// must serve both the choice and the lookup, since the numbers of side files depend on it.
// Problems come back as text, and an empty string means success.
std::vector<std::string> SideSubtitleFiles(const std::string& video) {
    std::vector<std::string> files;
    std::filesystem::path base(video);
    for (const char* ext : {".srt", ".ass", ".ssa"}) {
        std::error_code ec;
        const std::filesystem::path side = std::filesystem::path(base).replace_extension(ext);
        // Skips the input itself when it already has a subtitle extension. The error code overload
        // makes a failed disk check count as no file instead of throwing.
        if (side != base && std::filesystem::is_regular_file(side, ec)) files.push_back(side.string());
    }
    return files;
}

std::vector<TChoosableTrack> ChoosableTracks(const std::vector<TTrackInfo>& fileTracks, const std::string& video) {
    std::vector<TChoosableTrack> tracks;
    int subtitles = 0;
    for (const TTrackInfo& t : fileTracks) {
        tracks.push_back({t, {}});
        if (t.Type == TTrackInfo::Subtitle) ++subtitles;
    }
    for (const std::string& file : SideSubtitleFiles(video)) {
        TTrackInfo info;
        info.Type = TTrackInfo::Subtitle;
        // Numbering goes on from the video's own subtitle tracks: with two inside, film.srt
        // becomes 3, and film.ass 4.
        info.Number = ++subtitles;
        info.Codec = std::filesystem::path(file).extension().string().substr(1);
        info.Title = std::filesystem::path(file).filename().string();
        tracks.push_back({info, file});
    }
    return tracks;
}

// The pointer leads into tracks, so it holds only while that vector lives unchanged.
const TChoosableTrack* FindTrack(const std::vector<TChoosableTrack>& tracks, TTrackInfo::Kind kind, int number) {
    for (const TChoosableTrack& t : tracks)
        if (t.Info.Type == kind && t.Info.Number == number) return &t;
    return nullptr;
}

namespace {

// The subtitle track drawn when the user chose none by number: the one
// marked default, else the first.
const TChoosableTrack* defaultSubtitles(const std::vector<TChoosableTrack>& tracks) {
    const TChoosableTrack* first = nullptr;
    for (const TChoosableTrack& t : tracks) {
        if (t.Info.Type != TTrackInfo::Subtitle) continue;
        if (t.Info.Default) return &t;
        if (!first) first = &t;
    }
    return first;
}

std::string burnIn(const TChoosableTrack& track, const std::string& video, TOutputOptions& out) {
    if (track.Info.Picture) return "Subtitles drawn as pictures (track " + std::to_string(track.Info.Number) +
                                   ", " + track.Info.Codec + ") cannot be burned into the picture";
    const bool side = !track.File.empty();
    // burnsubs counts subtitle tracks from 0, so track 3 of the video becomes 2; a side file is
    // opened by itself, and its only track is 0.
    const int index = side ? 0 : track.Info.Number - 1;
    AppendOptionLine(out.ExtOptions, "burnsubs=" + std::to_string(index) + "," + (side ? track.File : video));
    out.DisableSubtitle = true;  // drawn, not carried as well
    return {};
}

std::string chooseSubtitles(const TlvFilesRecord& job, const std::vector<TChoosableTrack>& tracks,
                            const std::string& video, bool keepsSubtitles, TOutputOptions& out) {
    // A negative number means no subtitles at all, even when the job asks to burn them in.
    if (job.SubtitleTrack < 0) {
        out.DisableSubtitle = true;
        return {};
    }
    // Zero means no number was chosen: burning in then falls back to the default track, otherwise
    // no track is picked and the options stay as they are.
    const TChoosableTrack* track = job.SubtitleTrack > 0 ? FindTrack(tracks, TTrackInfo::Subtitle, job.SubtitleTrack)
                                                         : (job.BurnSubtitles ? defaultSubtitles(tracks) : nullptr);
    if (job.SubtitleTrack > 0 && !track)
        return "The file has no subtitle track " + std::to_string(job.SubtitleTrack);
    if (!track) return {};
    // A file beside the video can only be drawn in.
    if (job.BurnSubtitles || !track->File.empty()) return burnIn(*track, video, out);
    // sstream takes the stream's index in the whole file, unlike burnsubs, which counts subtitles
    // alone.
    if (keepsSubtitles) AppendOptionLine(out.ExtOptions, "sstream=" + std::to_string(track->Info.StreamIndex));
    return {};
}

}  // namespace

std::string ApplyTrackChoice(const TlvFilesRecord& job, const std::vector<TChoosableTrack>& tracks,
                             const std::string& video, bool keepsSubtitles, TOutputOptions& out) {
    // Disabled audio skips the lookup, so a missing audio track is then no error. The line added
    // here stays in out even if the subtitle step returns a message.
    if (job.AudioTrack > 0 && !out.DisableAudio) {
        const TChoosableTrack* audio = FindTrack(tracks, TTrackInfo::Audio, job.AudioTrack);
        if (!audio) return "The file has no audio track " + std::to_string(job.AudioTrack);
        AppendOptionLine(out.ExtOptions, "astream=" + std::to_string(audio->Info.StreamIndex));
    }
    if (out.DisableVideo) return {};
    return chooseSubtitles(job, tracks, video, keepsSubtitles, out);
}

}  // namespace kolmo
