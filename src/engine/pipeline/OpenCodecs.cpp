// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the encoders and the decoders a run needs.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/FileUtil.h"
#include "services/Formatting.h"
#include "services/MediaText.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

// Opens the codecs of a run: one encoder for each encoded output stream of the first group, and a
// decoder for each input stream that needs decoding. avcodec_open2 is called under CodecLock in
// both methods. After an encoder opens, its final parameters and time base are copied to the
// muxer's stream, so this has to happen before the headers are written. The EncoderOpen and
// DecoderOpen flags are set only after success; a failure throws and leaves the flag of that
// stream untouched.
void Transcoder::openEncoders() {
    for (std::size_t i = 0; i < outputStreams_.size(); ++i) {
        OutputStream& ost = outputStreams_[i];
        if (!ost.EncodingNeeded || !firstGroup(ost)) continue;
        preparePasses(ost, static_cast<int>(i));
        // A codec chosen for the stream wins; otherwise FFmpeg's default encoder for the codec id
        // is used.
        const AVCodec* codec = ost.Codec() ? ost.Codec() : avcodec_find_encoder(ost.Encoder()->codec_id);
        const std::string type = MediaTypeName(ost.Encoder()->codec_type);
        if (!codec) {
            logStreamMapping();
            throw FFmpegException(StrFormat("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                          ost.Encoder()->codec_id, ost.FileIndex, ost.StreamIndex, type.c_str()));
        }
        // Encoders for text subtitles read the style header while opening, so it has to be in the
        // context by then.
        if (ost.Encoder()->codec_type == AVMEDIA_TYPE_SUBTITLE)
            GiveSubtitleHeader(ost.Encoder(), inputStreams_[static_cast<std::size_t>(ost.SourceIndex)].Stream()->codecpar);
        int err;
        job_.Callbacks.TakeErrorLine();  // what was logged before is not the encoder's reason
        {
            // The lock covers just the open; the error handling below runs without it.
            std::lock_guard<std::recursive_mutex> guard(CodecLock());
            ost.SavedCodecId = ost.Encoder()->codec_id;
            err = avcodec_open2(ost.Encoder(), codec, nullptr);
        }
        if (err < 0) {
            // Taken before the mapping is logged, so the encoder's own last message ends up in the
            // exception.
            const std::string reason = job_.Callbacks.TakeErrorLine();
            logStreamMapping();
            const std::string failed = StrFormat("Error while opening encoder for output stream #%d.%d (%s)",
                                                 ost.FileIndex, ost.StreamIndex, type.c_str());
            throw FFmpegException(reason.empty()
                                      ? failed + " - maybe incorrect parameters such as bit_rate, rate, width or "
                                                 "height. Please check error log message to find out more "
                                                 "detail information."
                                      : reason + " (" + failed + ")");
        }
        ost.EncoderOpen = true;
        // The extradata exists only once the encoder is open.
        totals_.ExtraSize += ost.Encoder()->extradata_size;
        // Copied after the open, because the encoder may settle values such as extradata and frame
        // size there.
        if (avcodec_parameters_from_context(ost.Stream()->codecpar, ost.Encoder()) < 0)
            throw FFmpegException("av_mallocz fail");
        // A proposal to the muxer, which may pick another time base when it writes the header.
        ost.Stream()->time_base = ost.Encoder()->time_base;
    }
}

void Transcoder::openDecoders() {
    for (auto& ist : inputStreams_) {
        if (!ist.DecodingNeeded) continue;
        kolmo::InputStream& record = *ist.Record;
        const AVCodecParameters* par = record.Stream->codecpar;
        // A decoder forced for the stream goes before the default one for its codec id.
        const AVCodec* codec = record.ForcedDecoder ? record.ForcedDecoder : avcodec_find_decoder(par->codec_id);
        const std::string type = MediaTypeName(par->codec_type);
        if (!codec) {
            const std::string msg = StrFormat("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                            par->codec_id, ist.FileIndex, ist.StreamIndex, type.c_str());
            throw FFmpegException(msg);
        }
        // Opening prepared the decoder's settings; a stream found later gets
        // plain ones from its parameters.
        if (!record.Decoder) {
            record.Decoder.reset(avcodec_alloc_context3(codec));
            // The null check comes first, so a failed allocation is never filled.
            if (!record.Decoder || avcodec_parameters_to_context(record.Decoder.get(), par) < 0)
                throw FFmpegException("av_mallocz fail");
        }
        // Packets reach the decoder in the stream's time base, and it needs to know that to
        // interpret their timestamps and durations.
        record.Decoder->pkt_timebase = record.Stream->time_base;
        // The shared thread count applies only when no explicit count was given (0); otherwise the
        // decoder keeps its prepared setting.
        if (opt_.ThreadCount == 0 && opt_.SharedThreads > 0) record.Decoder->thread_count = opt_.SharedThreads;
        int err;
        {
            std::lock_guard<std::recursive_mutex> guard(CodecLock());
            err = avcodec_open2(record.Decoder.get(), codec, nullptr);
        }
        if (err < 0) {
            const std::string msg = StrFormat("Error while opening decoder for input stream #%d.%d (%s)",
                                            ist.FileIndex, ist.StreamIndex, type.c_str());
            throw FFmpegException(msg);
        }
        // Set last, so it holds only for a decoder that really opened.
        ist.DecoderOpen = true;
    }
}

}  // namespace kolmo
