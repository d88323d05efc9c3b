// SPDX-License-Identifier: GPL-2.0-or-later
// The run as a whole: set-up, the packet loop, the end phase; closing the codecs.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/EncoderEnd.h"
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

Transcoder::Transcoder(TTranscodeJob job)
    : job_(std::move(job)),
      opt_(*job_.Options),
      frame_(makeFrame()),
      filterIn_(makeFrame()),
      filterOut_(makeFrame()),
      packet_(makePacket()) {}

Transcoder::~Transcoder() { CloseCodecs(); }

AVFormatContext* Transcoder::inputContext(int file) const {
    return job_.Inputs[static_cast<std::size_t>(file)]->Context.get();
}

AVFormatContext* Transcoder::outputContext(int file) const {
    return job_.Outputs[static_cast<std::size_t>(file)]->Context.get();
}

int Transcoder::groupSize() const {
    return job_.Outputs.empty() ? 0 : static_cast<int>(job_.Outputs[0]->Streams.size());
}

bool Transcoder::firstGroup(const OutputStream& ost) const {
    return !job_.JoinMode || ost.FileIndex == 0;
}

Transcoder::OutputStream& Transcoder::ownerOf(OutputStream& ost) {
    return firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
}

const Transcoder::OutputStream& Transcoder::ownerOf(const OutputStream& ost) const {
    return firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
}

bool Transcoder::Run() {
    buildInputTables();
    chooseSources();
    for (auto& ost : outputStreams_) prepareStream(ost);
    openEncoders();
    openDecoders();
    for (auto& ist : inputStreams_) {
        const AVRational fr = ist.Stream()->avg_frame_rate;
        const int delay = ist.Decoder() ? ist.Decoder()->has_b_frames : ist.Stream()->codecpar->video_delay;
        ist.Pts = (fr.num && fr.den) ? -static_cast<std::int64_t>(delay) * AV_TIME_BASE * fr.den / fr.num : 0;
        ist.NextPts = AV_NOPTS_VALUE;
        ist.IsStart = true;
    }
    copyMetadataMaps();
    copyChapters();
    // Bitstream filters may rewrite the stream parameters (extradata): the
    // muxer's header has to see the filtered ones.
    for (auto& ost : outputStreams_) {
        const BsfChain& chain = job_.Outputs[static_cast<std::size_t>(ost.FileIndex)]
                                    ->Streams[static_cast<std::size_t>(ost.StreamIndex)]
                                    .Bsfs;
        if (chain.empty()) continue;
        ost.Bsf.Init(chain, ost.Stream()->codecpar, ost.Stream()->time_base);
        if (avcodec_parameters_copy(ost.Stream()->codecpar, ost.Bsf.OutputParameters()) < 0)
            throw FFmpegException("av_mallocz fail");
    }
    writeHeaders();
    for (auto& ost : outputStreams_) createOutputPaths(ost);
    logStreamMapping();

    const bool notStopped = loop();

    // End phase, also after a stop: drain decoders and encoders, write trailers.
    for (std::size_t i = 0; i < inputStreams_.size(); ++i) {
        InputStream& ist = inputStreams_[i];
        if (ist.DecodingNeeded && !ist.Flushed) outputPacket(ist, static_cast<int>(i), nullptr);
    }
    drainEncoders();
    // A stopped run's output without content goes when the files are closed.
    if (notStopped) requireContent();
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        const int file = static_cast<int>(k);
        AVFormatContext* oc = outputContext(file);
        const int err = av_write_trailer(oc);
        if (err < 0) throwWriteError(file, "av_write_trailer()", err);
        // What is still buffered reaches the file now, where a failure can still be told.
        if (oc->pb) avio_flush(oc->pb);
        checkWrites(file);
    }
    printReport(-1, true);
    CloseCodecs();
    return notStopped;
}

void Transcoder::requireContent() const {
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        if (job_.Outputs[k]->ContentPackets > 0) continue;
        throw FFmpegException(StrFormat("Output file #%d (%s) got no picture or sound: nothing in the input could "
                                        "be converted",
                                        static_cast<int>(k), outputName(static_cast<int>(k)).c_str()));
    }
}

void Transcoder::CloseCodecs() {
    // The encoder contexts belong to the engine and are freed with its files,
    // but each must have seen its end of stream by then, whether the run
    // ended, failed or never started (a sibling failed to open). What they
    // still give is dropped. Encoding needs no codec lock.
    for (auto& ost : outputStreams_) {
        ost.Video.reset();  // ends the encoder's thread
        ost.Audio.reset();
        ost.Subtitle.reset();
        if (ost.EncoderOpen) EndEncoderStream(ost.Encoder());
    }
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    for (auto& ost : outputStreams_) {
        if (ost.EncoderOpen) {
            ost.Encoder()->stats_in = nullptr;  // the statistics buffer goes with the run
            ost.EncoderOpen = false;
        }
    }
    for (auto& ist : inputStreams_) {
        ist.Filters.reset();
        ist.Upright.reset();
        // The decoder belongs to the engine's input record; it is freed with the files.
        ist.DecoderOpen = false;
    }
}

}  // namespace kolmo
