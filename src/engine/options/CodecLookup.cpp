// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/CodecLookup.h"

#include "engine/options/LegacyNames.h"

namespace kolmo {

// Resolves a name in stages: translation of old names, lookup, media type check, then the
// experimental rule. Each failure returns at once with Ok false, a Message and no Codec, so
// callers test Ok first and then still expect a null Codec for an empty name.
CodecLookupResult FindCodecByName(const std::string& name, AVMediaType type, int strictness,
                                  bool encoder) {
    CodecLookupResult result;
    if (name.empty()) {
        result.Ok = true;
        return result;
    }
    const std::string kind = encoder ? "encoder" : "decoder";
    // Only the lookup uses the translated name ("libfaac" searches for "aac"); the unknown and
    // wrong-type messages quote what the user typed.
    const std::string lookupName = ModernCodecName(name, encoder, strictness);
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(lookupName.c_str())
                                   : avcodec_find_decoder_by_name(lookupName.c_str());
    if (!codec) {
        result.Message = "Unknown " + kind + " '" + name + "'";
        return result;
    }
    if (codec->type != type) {
        result.Message = "Invalid " + kind + " type '" + name + "'";
        return result;
    }
    // Lower strictness is more permissive, so the normal level 0 is refused here.
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
        result.Message = kind + " '" + codec->name +
                         "' is experimental and might produce bad results.\r\n"
                         "Add '-strict experimental' if you want to use it.";
        // The search by id may return the same experimental codec, hence the second capability
        // test before recommending it.
        const AVCodec* standard = encoder ? avcodec_find_encoder(codec->id) : avcodec_find_decoder(codec->id);
        if (standard && !(standard->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            result.Message += "\r\nOr use the non experimental " + kind + " '" + standard->name + "'.";
        return result;
    }
    result.Ok = true;
    result.Codec = codec;
    result.Id = codec->id;
    return result;
}

}  // namespace kolmo
