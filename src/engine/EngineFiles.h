// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's opened inputs and created outputs with their streams, as the
// opening code leaves them for the transcode: containers open, stream
// settings made, codecs chosen but not opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineOptions.h"
#include "engine/open/FileIdentity.h"
#include "services/WatchedInput.h"
#include "services/AVPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kolmo {

struct InputStream {
    AVStream* Stream = nullptr;  // owned by the file's context
    // The decoder named by the codec option of the stream's kind when the
    // input was opened ("InputCodecs"); nullptr: choose by codec id.
    const AVCodec* ForcedDecoder = nullptr;
    // Decoder settings: the stream's parameters plus the recorded decoding
    // options. Not opened.
    AVCodecContextPtr Decoder;
};

// The picture of an input's video stream as the outputs see it.
struct InputPicture {
    std::int32_t Width = 0;  // upright, reduced by the decoder's "lowres"
    std::int32_t Height = 0;
    float AspectRatio = 0.0f;  // display aspect, 4:3 when nothing tells
    std::int32_t PixFmt = 0;
    AVRational Rate{0, 0};  // the container's base rate
};

// The sound of an input's audio stream.
struct InputSound {
    std::int64_t ChannelLayout = 0;  // channel mask; 0 when not a native layout
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;
    std::int32_t SampleFmt = -1;
};

// What opening an input found: the picture of its last video stream and the
// sound of its last audio stream. The outputs created next take them as
// their defaults.
struct InputStreamProperties {
    std::optional<InputPicture> Picture;
    std::optional<InputSound> Sound;
};

struct InputFile {
    std::string FileName;     // as given
    std::string LibraryName;  // as handed to the libraries
    // Declared before Context: the I/O context of a "unicode:" name outlives
    // the demuxer that reads from it.
    LibraryIOPtr IO;
    // A local file or pipe is read through this, which ends waits for data at
    // a stop or after the time-out; also before Context.
    std::unique_ptr<WatchedInput> Watch;
    AVInputContextPtr Context;
    // Added to this input's timestamps ("InputFilesTsOffset"), microseconds.
    std::int64_t TsOffset = 0;
    // Where reading starts: the start-time option plus the container's start.
    std::int64_t StartTimestamp = 0;
    std::vector<InputStream> Streams;  // one per stream of Context, in order
    InputStreamProperties Found;
    std::optional<FileIdentity> Identity;  // none for protocol addresses
    // Set by a run that read on over this input's early end or read error
    // (errors ignored): how far it got, "source ends at 41 % of its stated
    // length". Empty when the input was read to its end.
    std::string PartialNote;
};

struct OutputStream {
    AVStream* Stream = nullptr;  // owned by the file's context
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    bool StreamCopy = false;
    // The encoder chosen by name ("OutputCodecs"); nullptr for stream copy, a
    // subtitle stream without codec name, or an encoder picked by the
    // container's default codec id (see Encoder->codec_id).
    const AVCodec* ForcedEncoder = nullptr;
    // Encoder settings, allocated for the chosen encoder (when one exists)
    // and filled from the options. Not opened. nullptr for stream copy.
    AVCodecContextPtr Encoder;
    BsfChain Bsfs;  // "StreamBsf": instantiated by the transcode
};

struct OutputFile {
    std::string FileName;     // as given
    std::string LibraryName;  // as handed to the libraries
    // The file's I/O context (Context->pb; null for formats that write no
    // file). It may be one of our own ("unicode:" names), so it is closed
    // only through IO, never with avio_close: Context carries
    // AVFMT_FLAG_CUSTOM_IO. Declared before Context so that the context goes
    // first; reset IO (after the trailer) to close the file.
    LibraryIOPtr IO;
    AVOutputContextPtr Context;
    std::vector<OutputStream> Streams;  // one per stream of Context, in order
    // The local file written; none for protocol addresses and formats that
    // write no file.
    std::optional<std::string> LocalFile;
    std::optional<FileIdentity> Identity;
    // Packets with data the muxer took: an output without any holds neither
    // picture nor sound.
    std::int64_t ContentPackets = 0;
};

// Which kinds of streams the opened inputs hold.
struct InputStreamKinds {
    bool HasVideo = false;
    bool HasAudio = false;
    bool HasSubtitle = false;
};

}  // namespace kolmo
