// SPDX-License-Identifier: GPL-2.0-or-later
// The probe's records: the container's times, bit rate and tags, and the
// properties of one audio or video stream.
#include <cmath>
#include <cstdlib>

#include "probe/CustomAVProbe.h"
#include "probe/ProbeHelpers.h"
#include "services/DisplayRotation.h"
#include "services/MediaText.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace kolmo {

using probe_detail::ClampInt32;
using probe_detail::ToMicroseconds;

namespace {

// The leading number of a tag such as "2009", "2009-05-01" or "3/12"; 0
// when the tag is absent or does not begin with a number.
std::int32_t leadingNumber(const std::string& text) {
    return ClampInt32(std::strtoll(text.c_str(), nullptr, 10));
}

// The creation time tag in seconds since 1970; 0 when absent or unreadable.
std::int64_t creationTime(const AVDictionary* metadata) {
    const std::string text = MetadataValue(metadata, "creation_time");
    std::int64_t us = 0;
    if (text.empty() || av_parse_time(&us, text.c_str(), 0) < 0) return 0;
    return us / 1000000;
}

// The fields both stream records share.
template <class Info>
void fillCommon(const AVStream* st, Info& info) {
    const AVCodecParameters* par = st->codecpar;
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecDescription(par, false);
    info.StartPTS = st->start_time;
    if (st->start_time != AV_NOPTS_VALUE) info.StartTime = ToMicroseconds(st->start_time, st->time_base);
    info.DurationPTS = st->duration;
    if (st->duration != AV_NOPTS_VALUE) info.Duration = ToMicroseconds(st->duration, st->time_base);
    info.BitRate = ClampInt32(par->bit_rate);
}

}  // namespace

void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
    info = {};
    const AVFormatContext* ic = FormatContext();
    if (!ic) {
        ReportError(llWarning, "file not loaded.");
        return;
    }
    info.StartTime = ic->start_time == AV_NOPTS_VALUE ? -1 : ic->start_time;
    info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    info.BitRate = ClampInt32(ic->bit_rate);
    info.Timestamp = creationTime(ic->metadata);
    std::string year = MetadataValue(ic->metadata, "year");
    if (year.empty()) year = MetadataValue(ic->metadata, "date");
    info.Year = leadingNumber(year);
    info.Track = leadingNumber(MetadataValue(ic->metadata, "track"));
    info.Title = MetadataValue(ic->metadata, "title");
    // Tag readers now name the performer "artist".
    info.Author = MetadataValue(ic->metadata, "author");
    if (info.Author.empty()) info.Author = MetadataValue(ic->metadata, "artist");
    info.Copyright = MetadataValue(ic->metadata, "copyright");
    info.Comment = MetadataValue(ic->metadata, "comment");
    info.Album = MetadataValue(ic->metadata, "album");
    info.Genre = MetadataValue(ic->metadata, "genre");
}

void TCustomAVProbe::GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info) {
    info = {};
    const AVStream* st = queryStream(streamIndex, AVMEDIA_TYPE_AUDIO);
    if (!st) return;
    fillCommon(st, info);
    const AVCodecParameters* par = st->codecpar;
    info.Channels = par->ch_layout.nb_channels;
    info.SampleRate = par->sample_rate;
    info.SampleFormat = par->format;
}

void TCustomAVProbe::GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info) {
    info = {};
    const AVStream* st = queryStream(streamIndex, AVMEDIA_TYPE_VIDEO);
    if (!st) return;
    fillCommon(st, info);
    const AVCodecParameters* par = st->codecpar;
    info.Height = par->height;
    info.Width = par->width;
    // The container's pixel shape when it states one, else the codec's;
    // square pixels when neither does.
    AVRational sar = st->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = par->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    if (par->width > 0 && par->height > 0)
        info.DisplayAspect = static_cast<float>(av_q2d(sar) * par->width / par->height);
    info.PixelFormat = par->format;
    info.FrameRateNum = st->r_frame_rate.num;
    info.FrameRateDen = st->r_frame_rate.den;
    info.Rotation = DisplayRotation(st);
}

}  // namespace kolmo
