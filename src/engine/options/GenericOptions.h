// SPDX-License-Identifier: GPL-2.0-or-later
// The media libraries' own options as engine options ("g", "maxrate",
// "flags", "strict", "probesize", "sws_flags" ...): default contexts that
// receive them, the names that were set, and copying them into the real codec
// and container contexts when streams and files are created.
//
// Old names the generic tables no longer know (see LegacyNames.h) are kept
// aside and translated once the encoder or muxer is known.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/options/LegacyNames.h"
#include "services/AVPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace kolmo {

// Flags for ApplyGenericOptions: an option is copied when it carries every bit.
enum GenericApplyFlags : int {
    gaDecoding = AV_OPT_FLAG_DECODING_PARAM,                                              // 2
    gaVideoDecoding = AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM,               // 18
    gaAudioDecoding = AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM,               // 10
    gaEncoding = AV_OPT_FLAG_ENCODING_PARAM,                                              // 1
    gaVideoEncoding = AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM,               // 17
    gaAudioEncoding = AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM,               // 9
    gaSubtitleEncoding = AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM,         // 33
};

class GenericOptions {
public:
    // Creates the option targets: one codec context per media type with that
    // type's defaults, a container context, and a 16x16 scaler with swsFlags.
    explicit GenericOptions(int swsFlags);
    GenericOptions(const GenericOptions&) = delete;
    GenericOptions& operator=(const GenericOptions&) = delete;

    // video, audio, data, subtitle or attachment.
    AVCodecContext* CodecDefaults(AVMediaType type) const;
    AVFormatContext* FormatDefaults() const { return format_.get(); }
    SwsContext* ScalerDefaults() const { return scaler_.get(); }

    // Sets a library option on every default context whose table accepts it
    // (see SetGenericOption). False for unknown names (silently) and for
    // refused values (logged through the libraries' log).
    bool Set(const std::string& name, const std::string& value);

    // Copies each recorded option that carries every bit of flags from
    // source (a default context) to target.
    void Apply(void* target, void* source, int flags) const;

    // Applies the recorded old options of that kind to an encoder context
    // allocated for codec, or (kind Format) to an output context with its
    // muxer. logSender names the engine in log messages.
    void ApplyLegacy(AVCodecContext* encoder, const AVCodec* codec, LegacyKind kind,
                     const void* logSender) const;
    void ApplyLegacy(AVFormatContext* output, const void* logSender) const;

    // Library option names set so far, in order, each once.
    const std::vector<std::string>& RecordedNames() const { return recorded_; }
    // Old options set aside for translation, in order.
    const std::vector<LegacyOption>& LegacyOptions() const { return legacy_; }

private:
    enum class SetResult { NotFound, Set, Refused };
    SetResult setLibraryOption(const std::string& name, const std::string& value,
                               const AVOption** found);
    void record(const char* name);
    static void applySetting(void* obj, const OptionSetting& setting, const char* targetName,
                             const void* logSender);

    std::array<AVCodecContextPtr, 5> codecs_;
    AVFormatContextPtr format_;
    SwsContextPtr scaler_;
    std::vector<std::string> recorded_;
    std::vector<LegacyOption> legacy_;
};

}  // namespace kolmo
