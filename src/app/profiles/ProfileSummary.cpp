// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/ProfileSummary.h"

#include <cctype>
#include <utility>
#include <vector>

#include "app/settings/AppText.h"

namespace kolmo {

namespace {

// Builds the one-line description of a profile from its choices: extension, codecs, frame size and
// bit rate, joined by dots. ProfileSummary asks listed whether the profile has video and audio at
// all, then reads the values through TProfileChoices, so the user's own choices show up in the
// line. Parts without a value are left out.
const char* const kDot = " \xc2\xb7 ";  // a middle dot between the parts

// A missing list, an empty one and the word "null" all mean that the profile has no such stream.
bool listed(const TProfileChoices& choices, const char* listKey) {
    const std::string list = choices.Definition(listKey, "null");
    return !list.empty() && !SameText(list, "null");
}

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An empty result tells ProfileSummary to leave the part out.
std::string bitRate(const std::string& kbits) {
    if (kbits.empty() || SameText(kbits, "null")) return {};
    return SameText(kbits, "as source") ? "bit rate as source" : kbits + " kbit/s";
}

}  // namespace

std::string CodecDisplayName(const std::string& engineName) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"mpeg4", "MPEG-4"},     {"libx264", "H.264"},    {"libx265", "H.265"},     {"libxvid", "Xvid"},
        {"libvpx-vp9", "VP9"},   {"libsvtav1", "AV1"},    {"mpeg1video", "MPEG-1"}, {"mpeg2video", "MPEG-2"},
        {"wmv1", "WMV 7"},       {"wmv2", "WMV 8"},       {"wmv3", "WMV 9"},        {"msmpeg4", "MS MPEG-4"},
        {"h263", "H.263"},       {"h263p", "H.263+"},     {"flv", "Flash video"},   {"mjpeg", "Motion JPEG"},
        {"dvvideo", "DV"},       {"libmp3lame", "MP3"},   {"libfaac", "AAC"},       {"aac", "AAC"},
        {"ac3", "AC-3"},         {"mp2", "MP2"},          {"vorbis", "Vorbis"},     {"libvorbis", "Vorbis"},
        {"libopus", "Opus"},     {"wmav1", "WMA 1"},      {"wmav2", "WMA 2"},       {"libflac", "FLAC"},
        {"flac", "FLAC"},        {"libopencore_amrnb", "AMR"},
    };
    for (const auto& [engine, name] : kNames)
        if (SameText(engineName, engine)) return name;
    // rfind with position 0 matches at the start only, so "adpcm_ima_wav" is not taken for PCM. A
    // name no rule covers is shown in capitals: "libtheora" gives "LIBTHEORA".
    if (engineName.rfind("pcm_", 0) == 0) return "PCM";
    if (engineName.rfind("adpcm_", 0) == 0) return "ADPCM";
    return upper(engineName);
}

std::string ProfileSummary(const TProfileChoices& choices) {
    const bool video = listed(choices, "VideoEncoder"), audio = listed(choices, "AudioEncoder");
    std::vector<std::string> parts{upper(choices.FileExt())};
    std::string codecs;
    if (video) codecs = CodecDisplayName(choices.Para("paraVideoEncoder", ""));
    // The plus sign appears only after a video name, so an audio profile shows just "MP3".
    if (audio) codecs += (codecs.empty() ? "" : " + ") + CodecDisplayName(choices.Para("paraAudioEncoder", ""));
    if (!codecs.empty()) parts.push_back(codecs);
    if (video) {
        const std::string size = choices.Para("paraVideoSize", "");
        if (!size.empty()) parts.push_back(SameText(size, "as source") ? "size as source" : size);
    }
    // With video only the video rate is shown; the audio rate stands in for profiles without
    // video. A line may read "MP4 · H.264 + AAC · 320x240 · 768 kbit/s".
    const std::string rate = bitRate(choices.Para(video ? "paraVideoBitRate" : "paraAudioBitRate", ""));
    if (!rate.empty()) parts.push_back(rate);
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : kDot) + part;
    return line;
}

}  // namespace kolmo
