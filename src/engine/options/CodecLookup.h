// SPDX-License-Identifier: GPL-2.0-or-later
// Finding encoders and decoders by name, with the libraries' rule for
// experimental codecs and the old-name translation of LegacyNames.h.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kolmo {

struct CodecLookupResult {
    bool Ok = false;
    const AVCodec* Codec = nullptr;  // the codec found; nullptr for an empty name
    AVCodecID Id = AV_CODEC_ID_NONE;
    std::string Message;             // why the lookup failed
};

// An empty name succeeds with no codec. Otherwise the encoder (or decoder) of
// that name: "Unknown encoder 'x'" when there is none, "Invalid encoder type
// 'x'" when it codes another media type, and the experimental text when it
// is experimental and strictness is above FF_COMPLIANCE_EXPERIMENTAL.
CodecLookupResult FindCodecByName(const std::string& name, AVMediaType type, int strictness,
                                  bool encoder);

}  // namespace kolmo
