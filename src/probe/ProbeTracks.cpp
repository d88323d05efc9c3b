// SPDX-License-Identifier: GPL-2.0-or-later
#include "probe/ProbeTracks.h"

#include "probe/CustomAVProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kolmo {

namespace {

// A missing tag and an empty one both give an empty string, which DescribeTrack relies on.
std::string tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

bool isPictureSubtitle(AVCodecID id) {
    // The descriptor is null for an id the library does not know; such a subtitle counts as text.
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

}  // namespace

std::vector<TTrackInfo> TCustomAVProbe::Tracks() const {
    std::vector<TTrackInfo> tracks;
    const AVFormatContext* ic = FormatContext();
    if (!ic) return tracks;
    // Each kind is numbered on its own from 1: with video, audio, audio, subtitle as streams 0 to
    // 3, the audio tracks are 1 and 2 and the subtitle is 1, while StreamIndex keeps 1, 2 and 3.
    int audio = 0, subtitles = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        TTrackInfo t;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            t.Type = TTrackInfo::Audio;
            t.Number = ++audio;
            t.Channels = par->ch_layout.nb_channels;
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            t.Type = TTrackInfo::Subtitle;
            t.Number = ++subtitles;
            t.Picture = isPictureSubtitle(par->codec_id);
        } else {
            // Video, data and attachment streams are skipped without using up a number.
            continue;
        }
        t.StreamIndex = static_cast<int>(i);
        t.Language = tag(st->metadata, "language");
        t.Title = tag(st->metadata, "title");
        // avcodec_get_name returns a placeholder name for an unknown id, never null, so the
        // assignment is always valid.
        t.Codec = avcodec_get_name(par->codec_id);
        t.Default = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        tracks.push_back(std::move(t));
    }
    return tracks;
}

// Gives for example "2: eng, aac, 6 channels, Commentary (default)"; parts that are not known or
// do not apply are left out, except the language.
std::string DescribeTrack(const TTrackInfo& track) {
    std::string text = std::to_string(track.Number) + ": ";
    // "und" is the ISO 639 code for an undetermined language, so it reads the same as no tag.
    text += track.Language.empty() || track.Language == "und" ? "unknown language" : track.Language;
    text += ", " + track.Codec;
    if (track.Type == TTrackInfo::Audio && track.Channels > 0)
        text += track.Channels == 1 ? ", 1 channel" : ", " + std::to_string(track.Channels) + " channels";
    if (track.Picture) text += ", pictures";
    if (!track.Title.empty()) text += ", " + track.Title;
    if (track.Default) text += " (default)";
    return text;
}

}  // namespace kolmo
