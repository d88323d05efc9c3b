// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/MediaText.h"

#include <cstdio>

#include "services/TextHelpers.h"

namespace kolmo {

// Builds the display texts for codecs, media types and metadata entries. The overloads that take a
// context or stream parameters pass their id and tag on to this one, which asks the codec registry
// first, then knows one id by hand, and last spells out the tag. An empty long name leaves just
// the short name, without brackets.
std::string CodecDescription(AVCodecID id, std::uint32_t tag, bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (codec) {
        const std::string longName = Trim(codec->long_name ? codec->long_name : "");
        if (longName.empty()) return codec->name;
        return std::string(codec->name) + "(" + longName + ")";
    }
    if (id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";

    char buf[64];
    // The lowest byte comes first: tag 0x31637661 gives "avc1 / 0x31637661".
    const unsigned char c[4] = {static_cast<unsigned char>(tag & 0xff),
                                static_cast<unsigned char>((tag >> 8) & 0xff),
                                static_cast<unsigned char>((tag >> 16) & 0xff),
                                static_cast<unsigned char>((tag >> 24) & 0xff)};
    bool printable = true;
    // One byte outside printable ASCII drops the characters altogether, since a zero byte would
    // end the text early; tag 0 gives "0x0000".
    for (unsigned char ch : c) printable = printable && ch >= 32 && ch <= 126;
    if (printable)
        std::snprintf(buf, sizeof buf, "%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
    else
        std::snprintf(buf, sizeof buf, "0x%04x", tag);
    return buf;
}

std::string CodecDescription(const AVCodecContext* context, bool encoder) {
    // The context's own name counts only when neither lookup finds the id. An id with just a
    // decoder, asked for as an encoder, still goes on to the tag.
    if (!avcodec_find_encoder(context->codec_id) && !avcodec_find_decoder(context->codec_id) &&
        context->codec_id != AV_CODEC_ID_MPEG2TS && context->codec && context->codec->name) {
        // A codec the registry cannot find by id, but whose name the context knows.
        std::string name = Trim(context->codec->name);
        if (!name.empty()) return name;
    }
    return CodecDescription(context->codec_id, context->codec_tag, encoder);
}

std::string CodecDescription(const AVCodecParameters* par, bool encoder) {
    return CodecDescription(par->codec_id, par->codec_tag, encoder);
}

std::string MediaTypeName(int mediaType) {
    switch (mediaType) {
        case AVMEDIA_TYPE_VIDEO:
            return "Video";
        case AVMEDIA_TYPE_AUDIO:
            return "Audio";
        case AVMEDIA_TYPE_DATA:
            return "Data";
        case AVMEDIA_TYPE_SUBTITLE:
            return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT:
            return "Attachment";
        default:
            return "Unknown";
    }
}

std::string MetadataValue(const AVDictionary* dict, const std::string& key,
                          const std::string& defaultValue) {
    // Without flags the whole key must match, but upper and lower case are equal. An entry with an
    // empty value returns that, not the default.
    const AVDictionaryEntry* e = av_dict_get(dict, key.c_str(), nullptr, 0);
    return e ? e->value : defaultValue;
}

}  // namespace kolmo
