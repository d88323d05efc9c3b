// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/MediaTypes.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kolmo {

// Lists the file kinds by name and extensions, and derives from that one table the test of whether
// a file name is accepted. SupportedExtensions flattens the rows into single extensions, and
// IsSupportedMediaName searches that list. An extension added to a row here is therefore accepted
// without further change. It must be in lower case, because the test lowers the file's extension
// but not the table's.
const std::vector<TMediaType>& MediaTypes() {
    static const std::vector<TMediaType> types = {
        {"All Supported Video Formats", "avi avm asf wmv avs flv mkv mov 3gp 3g2 m4v mp4 mpg mpeg dat ogm vob rm rmvb ts tp ifo nsv swf mts m2ts webm"},
        {"All Supported Audio Formats", "mp3 aac wav wma ogg cda flac m4a mid mka mp2 mpa mpc ape ofr ra wv tta ac3 dts opus"},
        {"AVI files", "avi"},
        {"MPEG4 files", "mp4"},
        {"MPEG files", "mpg mpeg"},
        {"3GP files", "3gp 3g2"},
        {"Itunes Video files", "m4v"},
        {"Windows Media files", "wmv asf"},
        {"Real Media files", "rm rmvb"},
        {"Video CD files", "dat"},
        {"Quick Time files", "mov"},
        {"Flash Video files", "flv"},
        {"Matroska Video files", "mkv"},
        {"MJPEG Video files", "mjpg mjpeg"},
        {"Animated GIF files", "gif"},
        {"H.264/MPEG4 AVC Video files", "mts m2ts"},
        {"DVD video object files", "vob"},
        {"MPEG-1 Video files", "mpv"},
        {"Video Transport Stream files", "ts"},
        {"TP Video files", "tp"},
        {"Maceomeida Flash files", "swf"},
        {"MP3 Audio files", "mp3"},
        {"Advanced Audio Coding files", "aac"},
        {"Monkey's Audio files", "ape"},
        {"Ogg Vorbis Audio files", "ogg"},
        {"Windows Media Audio files", "wma"},
        {"MusePack Audio files", "mpc"},
        {"MPEG Audio files", "mpa"},
        {"MPEG-4 Audio files", "m4a"},
        {"Matroska Audio files", "mka"},
        {"DTS Audio files", "dts"},
        {"Audio Codec 3 files", "ac3"},
        {"Speex Audio files", "spx"},
        {"Real Audio files", "ra ram"},
        {"MPEG Layer II Compressed Audio files", "mp2"}
    };
    return types;
}

const std::vector<std::string>& SupportedExtensions() {
    // Built once, on the first call. Extensions keep the order of their first appearance: "ts"
    // stands in the video row and again in its own, and is listed once, while "gif" comes from its
    // own row alone.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list;
        for (const TMediaType& type : MediaTypes()) {
            std::istringstream words(type.Extensions);
            for (std::string ext; words >> ext;)
                if (std::find(list.begin(), list.end(), ext) == list.end()) list.push_back(ext);
        }
        return list;
    }();
    return all;
}

bool IsSupportedMediaName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in "clips.avi/readme",
    // which has no extension.
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) return false;
    std::string ext = fileName.substr(dot + 1);
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes of non-ASCII names can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto& all = SupportedExtensions();
    // A name ending in a dot gives an empty extension, which is not in the list.
    return std::find(all.begin(), all.end(), ext) != all.end();
}

}  // namespace kolmo
