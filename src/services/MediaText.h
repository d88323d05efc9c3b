// SPDX-License-Identifier: GPL-2.0-or-later
// Texts that describe codecs, media types and metadata.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace kolmo {

// "name(long name)" of the encoder or decoder for a codec id; for codecs the
// libraries do not know, the four-character tag or the tag in hexadecimal.
std::string CodecDescription(AVCodecID id, std::uint32_t codecTag, bool encoder);
std::string CodecDescription(const AVCodecContext* context, bool encoder);
std::string CodecDescription(const AVCodecParameters* par, bool encoder);

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
std::string MediaTypeName(int mediaType);

// The first value stored under key, or the default.
std::string MetadataValue(const AVDictionary* dict, const std::string& key,
                          const std::string& defaultValue = {});

}  // namespace kolmo
