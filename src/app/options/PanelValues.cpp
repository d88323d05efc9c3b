// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/PanelValues.h"

#include <array>
#include <utility>

#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/options/EncoderSpeed.h"
#include "app/settings/IniFile.h"

namespace kolmo {

namespace {

using Pair = std::pair<const char*, const char*>;

// Compares without regard to case and returns the first match. An item missing from the table
// gives no value rather than the item itself, so names that map to themselves need an entry too.
std::optional<std::string> lookUp(const std::string& item, const Pair* first, const Pair* last) {
    for (const Pair* p = first; p != last; ++p)
        if (SameText(item, p->first)) return std::string(p->second);
    return std::nullopt;
}

constexpr Pair kVideoEncoders[] = {
    {"mpeg-4", "mpeg4"},       {"xvid", "libxvid"},     {"h264", "libx264"},     {"mpeg1video", "mpeg1video"},
    {"mpeg2video", "mpeg2video"}, {"h263", "h263"},     {"h263p", "h263p"},      {"3gp", "3gp"},
    {"3g2", "3g2"},            {"mov", "mov"},          {"flv", "flv"},          {"swf", "swf"},
    {"rawvideo", "rawvideo"},  {"rv10", "rv10"},        {"rv20", "rv20"},        {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},          {"wmv3", "wmv3"},        {"dvvideo", "dvvideo"},  {"huffyuv", "huffyuv"},
    {"ljpeg", "ljpeg"},        {"mjpeg", "mjpeg"},      {"msmpeg4", "msmpeg4"},  {"msmpeg4v1", "msmpeg4v1"},
    {"msmpeg4v2", "msmpeg4v2"}, {"svq1", "svq1"},       {"zlib", "zlib"},
    {"h265", "libx265"},       {"vp9", "libvpx-vp9"},   {"av1", "libsvtav1"},
};

constexpr Pair kAudioEncoders[] = {
    {"mp3", "libmp3lame"},   {"ogg", "vorbis"},          {"mp2", "mp2"},
    {"aac", "libfaac"},      {"ac-3", "ac3"},            {"flac", "libflac"},
    {"amr_nb", "libopencore_amrnb"}, {"pcm_s16", "pcm_s16le"}, {"pcm_u16", "pcm_u16le"},
    {"pcm_alaw", "pcm_alaw"}, {"pcm_mulaw ", "pcm_mulaw"}, {"adpcm_ms", "adpcm_ms"},
    {"adpcm_ima_wav", "adpcm_ima_wav"}, {"wma1", "wmav1"}, {"wma2", "wmav2"},
    {"opus", "libopus"},
};

constexpr Pair kChannels[] = {{"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}};

// The position in this array is the index that ZoomValue and ZoomIndex exchange; reordering it
// changes what an index means.
constexpr std::array<const char*, 4> kZooms = {"full", "lbox", "pan", "center"};

// The list keys in the order "Default" runs their handlers.
constexpr const char* kDefaultOrder[] = {"VideoEncoder", "VideoSize", "FrameRate", "VideoBitRate",
                                         "AudioEncoder", "AudioBitRate", "SampleRate", "Channel", "Volume",
                                         "Speed"};

// The "para" value a list's change handler writes for an item, if any.
std::optional<std::string> handlerValue(const std::string& list, const std::string& item) {
    if (list == "VideoEncoder") return VideoEncoderValue(item);
    if (list == "AudioEncoder") return AudioEncoderValue(item);
    if (list == "Channel") return ChannelValue(item);
    if (list == "Volume") return VolumeValue(item);
    // A frame rate is passed on unchecked, unlike the bit rates and the sample rate below.
    if (list == "FrameRate") return item;
    if (list == "Speed") return ParseEncoderSpeed(item) ? std::optional(item) : std::nullopt;
    // These two lists take whole numbers or "as source"; the audio bit rate below may have a
    // fraction.
    if (list == "VideoBitRate" || list == "SampleRate")
        return IsVideoBitRateText(item) ? std::optional(item) : std::nullopt;
    if (list == "AudioBitRate") return IsAudioBitRateText(item) ? std::optional(item) : std::nullopt;
    // Frame size: an item of the list is written as it stands ("as source"
    // included); a typed size goes through CheckFrameSize.
    const TFrameSizeCheck check = CheckFrameSize(item);
    // An item that is no size gives no value, while one with odd sides is written corrected:
    // "321x240" becomes "320x240".
    if (check.Result == TFrameSizeCheck::Invalid) return std::nullopt;
    return check.Result == TFrameSizeCheck::AsSource ? item : check.Text;
}

}  // namespace

std::optional<std::string> VideoEncoderValue(const std::string& item) {
    return lookUp(item, std::begin(kVideoEncoders), std::end(kVideoEncoders));
}

std::optional<std::string> AudioEncoderValue(const std::string& item) {
    return lookUp(item, std::begin(kAudioEncoders), std::end(kAudioEncoders));
}

// The match is exact, case included, unlike the encoder lookups.
std::optional<std::string> ChannelValue(const std::string& item) {
    for (const Pair& p : kChannels)
        if (item == p.first) return std::string(p.second);
    return std::nullopt;
}

std::optional<std::string> VolumeValue(const std::string& item) {
    if (item.empty()) return std::nullopt;
    // The last character is cut off as the percent sign without being looked at: "150%" is read as
    // 150, but a bare "150" as 15, which is not in the list and gives no value.
    const auto percent = ParseInteger(item.substr(0, item.size() - 1));
    if (!percent) return std::nullopt;
    // Volume is counted with 256 as 100%, the value the option builder leaves out as no change.
    // Each step is a multiple of 25, so the division is exact: 150 gives 384 and 25 gives 64.
    constexpr int kPercents[] = {25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400};
    for (int p : kPercents)
        if (*percent == p) return std::to_string(p * 256 / 100);
    return std::nullopt;
}

// An index outside the list, such as the -1 ZoomIndex returns for an unknown value, gives an empty
// text.
std::string ZoomValue(int index) {
    return index >= 0 && index < static_cast<int>(kZooms.size()) ? kZooms[index] : "";
}

int ZoomIndex(const std::string& value) {
    for (std::size_t i = 0; i < kZooms.size(); ++i)
        if (value == kZooms[i]) return static_cast<int>(i);
    return -1;
}

TFrameSizeCheck CheckFrameSize(const std::string& text) {
    // The words may stand anywhere in the text and in any case; the text is handed back as it was
    // given.
    if (LowerCase(text).find(kAsSource) != std::string::npos) return {TFrameSizeCheck::AsSource, text};
    const auto x = text.rfind('x');
    if (x == std::string::npos) return {TFrameSizeCheck::Invalid, text};
    const auto width = ParseInteger(text.substr(0, x)), height = ParseInteger(text.substr(x + 1));
    if (!width || !height) return {TFrameSizeCheck::Invalid, text};
    if (*width % 2 == 0 && *height % 2 == 0 && *width != 0 && *height != 0) return {TFrameSizeCheck::Valid, text};
    // Rounds down to even but never to 0, which is no usable side: "1x241" becomes "2x240".
    const auto even = [](int v) { return v / 2 * 2 == 0 ? 2 : v / 2 * 2; };
    return {TFrameSizeCheck::Corrected, std::to_string(even(*width)) + "x" + std::to_string(even(*height))};
}

std::string FrameSizeCorrectionMessage(const std::string& corrected) {
    return "Frame Size must be a multiple of 2.\nThe correct value:" + corrected;
}

bool IsVideoBitRateText(const std::string& text) { return text == kAsSource || ParseInteger(text).has_value(); }

bool IsAudioBitRateText(const std::string& text) { return text == kAsSource || ParseNumber(text).has_value(); }

// Collects the H.264 settings a profile section fixes beside its lists. Values are checked as
// numbers but copied as the text the file holds, and a key that fails its check is left out.
std::vector<TPanelWrite> H264Extras(const IniFile& formatIni, int code) {
    const std::string section = ProfileSection(code);
    std::vector<TPanelWrite> writes;
    const std::string bitExact = formatIni.ReadString(section, "paraBitExact", "");
    if (SameText(bitExact, "true")) writes.push_back({"paraBitExact", bitExact});
    for (const char* key : {"paraMaxBitrate", "paraBufferSize", "paraLevel", "paraQscale", "paraGop"}) {
        const std::string v = formatIni.ReadString(section, key, "");
        if (auto n = ParseInteger(v); n && *n > 0) writes.push_back({key, v});
    }
    const std::string coder = formatIni.ReadString(section, "paraCoder", "");
    // Zero is a valid choice for this key, so the test is >= 0 where the keys above need more than
    // 0.
    if (auto n = ParseInteger(coder); n && *n >= 0) writes.push_back({"paraCoder", coder});
    return writes;
}

// Replays what choosing each list's preset item would write. Three keys are built from a list's
// name: "Volume" holds the items, "iVolume" the index and "paraVolume" the value.
std::vector<TPanelWrite> DefaultPanelWrites(const IniFile& formatIni, int code) {
    const std::string section = ProfileSection(code);
    std::vector<TPanelWrite> writes;
    for (const char* list : kDefaultOrder) {
        const std::string text = formatIni.ReadString(section, list, "null");
        if (text == "null" || text.empty()) continue;
        const std::vector<std::string> items = SplitChoices(text);
        // Without a stored index the first item is the default. An index outside the list skips
        // the list, so neither its index nor its value is written.
        const int index = formatIni.ReadInteger(section, std::string("i") + list, 0);
        if (index < 0 || index >= static_cast<int>(items.size())) continue;
        const std::string& item = items[index];
        const auto value = handlerValue(list, item);
        // The index is written even when the item gives no value, so the list can show a choice
        // that sets no "para" key.
        writes.push_back({std::string("i") + list, std::to_string(index)});
        if (value) writes.push_back({std::string("para") + list, *value});
        // The extras follow the encoder's own writes directly and come before those of the later
        // lists.
        if (std::string(list) == "VideoEncoder" && SameText(item, "h264")) {
            const auto extras = H264Extras(formatIni, code);
            writes.insert(writes.end(), extras.begin(), extras.end());
        }
    }
    return writes;
}

// The way back from DefaultPanelWrites: given stored "para" values, finds the list positions that
// would have written them. The callback returns no value for a key that is not set, and that list
// is skipped.
std::vector<TPanelWrite> PanelIndexWrites(const IniFile& formatIni, int code,
                                          const std::function<std::optional<std::string>(const std::string&)>& para) {
    const std::string section = ProfileSection(code);
    std::vector<TPanelWrite> writes;
    for (const char* list : kDefaultOrder) {
        const auto wanted = para(std::string("para") + list);
        const std::string text = formatIni.ReadString(section, list, "null");
        if (!wanted || text == "null") continue;
        const std::vector<std::string> items = SplitChoices(text);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Items are compared by the value they would write, not by their label: a stored "384"
            // finds "150%" in the volume list. Since wanted holds a value here, an item without
            // one cannot match.
            if (handlerValue(list, items[i]) != wanted) continue;
            writes.push_back({std::string("i") + list, std::to_string(i)});
            // The first match wins when two items write the same value; when none does, no index
            // is written for the list.
            break;
        }
    }
    return writes;
}

}  // namespace kolmo
