// SPDX-License-Identifier: GPL-2.0-or-later
// Reading: the input that lags furthest behind gives the next packet; limits, timestamp fix-up
// and the hand-over between joined inputs.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/PrintableName.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "engine/run/StopFlags.h"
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

// Drives the run: chooseInput picks an input, one packet is read from it, and handlePacket
// corrects its timestamps and sends it on to decoding or copying. An input without data is set
// aside until another delivers or a short wait has passed. At an input's end checkInputEnd tells a
// clean end from a failed or shortened one, and endOfInput decides whether to go on, in join mode
// by handing the clock to the next input. The result is false when a stop ended the loop and true
// when the inputs or a limit did.
bool Transcoder::loop() {
    timerStart_ = av_gettime();
    std::int64_t lastReport = timerStart_;
    bool anyNoPacket = false;
    for (auto& f : inputFiles_) f.NoPacket = false;
    joinIndex_ = 0;

    for (;;) {
        const int file = chooseInput();
        if (file < 0) {
            // In join mode no input means the frame limit was reached. Otherwise, if some input
            // was set aside, one more round tells waiting from finished.
            if (job_.JoinMode || !anyNoPacket) break;
            // The inputs left have no packet ready yet: ask them all again shortly.
            for (auto& f : inputFiles_) f.NoPacket = false;
            anyNoPacket = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Checked before each read and against the first output only, so the file may pass the
        // limit by what the last packet added.
        if (opt_.LimitFileSize && outputContext(0)->pb &&
            avio_tell(outputContext(0)->pb) > opt_.LimitFileSize)
            break;

        AVPacket* pkt = packet_.get();
        const int err = av_read_frame(inputContext(file), pkt);
        if (err == AVERROR(EAGAIN)) {
            inputFiles_[static_cast<std::size_t>(file)].NoPacket = true;
            anyNoPacket = true;
            continue;
        }
        if (err < 0) {
            // A read the stop interrupted: the end phase keeps what was written.
            if (Interrupted(inputContext(file)->interrupt_callback)) return false;
            // Throws for a real problem unless the input's errors are ignored; only then is the
            // end treated as ordinary.
            checkInputEnd(file, err);
            if (!endOfInput(file)) break;
            continue;
        }
        // Has to run before handlePacket, which shifts the timestamps and releases the packet.
        noteRead(file, *pkt);
        // Progress on one input may change which one lags, so those set aside are asked again.
        for (auto& f : inputFiles_) f.NoPacket = false;
        anyNoPacket = false;
        if (handlePacket(file, pkt)) {
            const std::int64_t now = av_gettime();
            if (now - lastReport > job_.Callbacks.ReportInterval()) {
                lastReport = now;
                printReport(job_.JoinMode ? joinIndex_ : file, false);
            }
        }
        if (job_.Callbacks.StopRequested()) return false;
    }
    return true;
}

// Remembers how far the input was read, in its own unshifted time, for cutShort and partialNote.
void Transcoder::noteRead(int file, const AVPacket& pkt) {
    InputFile& in = inputFiles_[static_cast<std::size_t>(file)];
    in.LastPacketCorrupt = (pkt.flags & AV_PKT_FLAG_CORRUPT) != 0;
    const AVFormatContext* ic = inputContext(file);
    const std::int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    if (ts == AV_NOPTS_VALUE || pkt.stream_index >= static_cast<int>(ic->nb_streams)) return;
    const AVRational tb = ic->streams[pkt.stream_index]->time_base;
    // Packets come in decoding order, so the furthest end is kept. A pts of 90000 with duration
    // 3600 at 1/90000 reaches 1040000 microseconds.
    in.ReachedUs = std::max(in.ReachedUs, av_rescale_q(ts + std::max<std::int64_t>(pkt.duration, 0), tb, AV_TIME_BASE_Q));
}

// The causes are tried from the most specific to the least: a stalled read, an error kept by the
// I/O context, the demuxer's own error, and last a clean end that cutShort finds too early.
void Transcoder::checkInputEnd(int file, int err) const {
    // The I/O context keeps a failed read; the demuxer often reports the end
    // of the file after it.
    const AVFormatContext* ic = inputContext(file);
    const std::string name = PrintableName(job_.Inputs[static_cast<std::size_t>(file)]->FileName);
    std::string problem;
    const WatchedInput* watch = job_.Inputs[static_cast<std::size_t>(file)]->Watch.get();
    if (watch && watch->TimedOut())
        problem = name + ": " + watch->StallMessage();
    else if (ic->pb && ic->pb->error < 0 && ic->pb->error != AVERROR_EOF)
        problem = ErrorText(name, ic->pb->error);
    else if (err != AVERROR_EOF)
        problem = ErrorText(name, err);
    else
        problem = cutShort(file);
    if (problem.empty()) return;
    if (ignoresErrors(file)) {
        TFFLogger::Logger().Log(job_.Sender, llWarning, problem + " (ignored: the input ends here)");
        // Kept with the input so the shortened source can still be reported after the run goes on.
        job_.Inputs[static_cast<std::size_t>(file)]->PartialNote = partialNote(file);
        return;
    }
    throw FFmpegException(problem);
}

bool Transcoder::ignoresErrors(int file) const {
    // "-err_detect ignore_err" reaches the decoders of the input (or, as
    // "f_err_detect", its container): what was read is kept, as far as it goes.
    if (inputContext(file)->error_recognition & AV_EF_IGNORE_ERR) return true;
    for (const kolmo::InputStream& st : job_.Inputs[static_cast<std::size_t>(file)]->Streams)
        if (st.Decoder && (st.Decoder->err_recognition & AV_EF_IGNORE_ERR)) return true;
    return false;
}

std::string Transcoder::partialNote(int file) const {
    const InputFile& in = inputFiles_[static_cast<std::size_t>(file)];
    const AVFormatContext* ic = inputContext(file);
    if (ic->duration <= 0 || in.ReachedUs == INT64_MIN) return "source ends before its stated length";
    const std::int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    // Measured from the container's start time, which need not be 0: from 2 s to 32 s of a stated
    // 40 s is 75 %. The clamp covers timestamps outside the stated range.
    const double share = std::clamp(static_cast<double>(in.ReachedUs - start) * 100.0 / static_cast<double>(ic->duration), 0.0, 100.0);
    return StrFormat("source ends at %.0f %% of its stated length", share);
}

// Returns an empty string when nothing proves the file is shortened. The checks are the last
// packet's corrupt flag, the index against the file size, and the stated length against the point
// reached.
std::string Transcoder::cutShort(int file) const {
    const InputFile& in = inputFiles_[static_cast<std::size_t>(file)];
    AVFormatContext* ic = inputContext(file);
    const std::string name = PrintableName(job_.Inputs[static_cast<std::size_t>(file)]->FileName);
    const std::string cut = name + ": the file is cut short: ";
    if (in.LastPacketCorrupt) return cut + "its last packet is incomplete";
    // Where the index says data lies beyond the end.
    const std::int64_t size = ic->pb ? avio_size(ic->pb) : -1;
    bool everyStreamRead = true;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        // A discarded stream may be the longest one, so after skipping any, the length reached
        // proves nothing.
        everyStreamRead = everyStreamRead && st->discard != AVDISCARD_ALL;
        // Without a known size the index cannot be judged and is not walked.
        const int entries = size > 0 ? avformat_index_get_entries_count(st) : 0;
        for (int k = 0; k < entries; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(st, k);
            // An entry at 9000000 with size 50000 cannot lie in a file of 9020000 bytes.
            if (e && e->pos + e->size > size) return cut + "its index reaches past its end";
        }
    }
    // Where the container states its length, and every stream was read.
    if (!everyStreamRead || ic->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || ic->duration <= 0 ||
        in.ReachedUs == INT64_MIN)
        return {};
    const std::int64_t end = (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) + ic->duration;
    constexpr std::int64_t kTolerance = AV_TIME_BASE / 2;
    // A gap is tolerated up to half a second or a tenth of the length, whichever is more: 6 s for
    // a 60 s file, 0.5 s for one of 3 s.
    if (end - in.ReachedUs <= std::max(kTolerance, ic->duration / 10)) return {};
    return cut + StrFormat("it ends at %.1f s of the %.1f s it states", static_cast<double>(in.ReachedUs) / AV_TIME_BASE,
                           static_cast<double>(end) / AV_TIME_BASE);
}

// Returns whether the loop goes on. Separate inputs go on unless the shortest one is to end the
// run; joined inputs go on until the last has ended.
bool Transcoder::endOfInput(int file) {
    inputFiles_[static_cast<std::size_t>(file)].EofReached = true;
    if (!job_.JoinMode) return !opt_.Shortest;
    finishJoinInput(file);
    return file != static_cast<int>(inputFiles_.size()) - 1;
}

bool Transcoder::handlePacket(int file, AVPacket* pkt) {
    // Releases the packet on each way out, including an exception, so loop() can read into it
    // again.
    struct Unref {
        AVPacket* p;
        ~Unref() { av_packet_unref(p); }
    } unref{pkt};
    InputFile& in = inputFiles_[static_cast<std::size_t>(file)];
    AVFormatContext* ic = inputContext(file);
    if (opt_.PacketDump) av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, opt_.HexDump, ic->streams[pkt->stream_index]);
    // A stream that turned up after the inputs were set up has no entry in inputStreams_.
    if (pkt->stream_index >= in.StreamCount) return false;
    // The streams of all inputs lie in one list: stream 1 of an input whose first is at position 2
    // has index 3.
    const int istIndex = in.FirstStream + pkt->stream_index;
    InputStream& ist = inputStreams_[static_cast<std::size_t>(istIndex)];
    if (ist.Discard) return false;
    // Comes before the limit check, which compares with the corrected time.
    adjustTimestamps(pkt, in, ist, file);
    // The recording-time limit, per stream.
    if (opt_.RecordingTime != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
        av_compare_ts(pkt->pts, ist.Stream()->time_base, opt_.StartTime + opt_.RecordingTime, AV_TIME_BASE_Q) >= 0) {
        // From now on chooseInput passes over outputs fed by this stream, so they no longer decide
        // what is read.
        ist.PastRecordingTime = true;
        return false;
    }
    // A decoding error costs only this packet unless the options ask to stop on errors.
    if (outputPacket(ist, istIndex, pkt) >= 0) return true;
    const std::string msg = StrFormat("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                      MediaTypeName(ist.Stream()->codecpar->codec_type).c_str());
    if (opt_.ExitOnError) throw FFmpegException(msg);
    if (opt_.Verbose >= 0) TFFLogger::Logger().Log(job_.Sender, llVerbose, msg);
    return false;
}

// Returns -1 when nothing can be read now or a frame limit is reached. Joined inputs are read
// strictly one after another; separate ones by which lags most.
int Transcoder::chooseInput() {
    if (job_.JoinMode) {
        for (const auto& ost : outputStreams_)
            if (ost.FileIndex == joinIndex_ && reachedMaxFrames(ost)) return -1;
        return joinIndex_;
    }
    // Input time is in microseconds and output time in seconds, but each is compared only with its
    // own kind. InputSync decides which comparison picks the file; on a tie the earlier output
    // stream wins.
    double bestInput = 1e100, bestOutput = 1e100;
    int file = -1;
    for (const auto& ost : outputStreams_) {
        const InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
        const InputFile& in = inputFiles_[static_cast<std::size_t>(ist.FileIndex)];
        if (ist.PastRecordingTime || in.NoPacket) continue;
        const double opts = outputSeconds(ost);
        const double ipts = static_cast<double>(ist.Pts);
        if (!in.EofReached) {
            if (ipts < bestInput) {
                bestInput = ipts;
                if (opt_.InputSync) file = ist.FileIndex;
            }
            if (opts < bestOutput) {
                bestOutput = opts;
                if (!opt_.InputSync) file = ist.FileIndex;
            }
        }
        // One output stream at its frame limit ends the reading for all of them.
        if (reachedMaxFrames(ost)) return -1;
    }
    return file;
}

bool Transcoder::reachedMaxFrames(const OutputStream& ost) const {
    switch (ost.Stream()->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            // An encoded video stream counts in its output path; a copied one counts in
            // FrameNumber.
            const std::int32_t n = ost.Video ? ost.Video->FrameNumber() : ost.FrameNumber;
            return n >= opt_.MaxFrames[mfVideo];
        }
        case AVMEDIA_TYPE_AUDIO:
            return ost.FrameNumber >= opt_.MaxFrames[mfAudio];
        case AVMEDIA_TYPE_DATA:
            return ost.FrameNumber >= opt_.MaxFrames[mfData];
        case AVMEDIA_TYPE_SUBTITLE:
            return ost.FrameNumber >= opt_.MaxFrames[mfSubtitle];
        default:
            return false;
    }
}

// How far an output has come, in seconds. Video counts in encoder ticks (50 at 1/25 is 2 s), audio
// in samples (96000 at 48000 Hz is 2 s), and other streams use the end of the last packet written.
double Transcoder::outputSeconds(const OutputStream& ost) const {
    const OutputStream& owner = ownerOf(ost);
    if (owner.Video) return static_cast<double>(owner.Video->SyncOpts()) * av_q2d(owner.Encoder()->time_base);
    if (owner.Audio) return static_cast<double>(owner.Audio->SyncOpts()) / owner.Encoder()->sample_rate;
    return static_cast<double>(ost.LastEndTs) * av_q2d(ost.Stream()->time_base);
}

void Transcoder::adjustTimestamps(AVPacket* pkt, InputFile& file, InputStream& ist, int fileIndex) {
    // A reference, because a correction below must apply to every later packet of the whole input,
    // which keeps its streams in step with each other.
    std::int64_t& offset = job_.Inputs[static_cast<std::size_t>(fileIndex)]->TsOffset;
    const AVRational tb = ist.Stream()->time_base;
    const std::int64_t off = av_rescale_q(offset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
    // The scale table has fixed dimensions, so streams beyond it get 0, which means no scaling.
    const double scale = (fileIndex < kMaxFiles && ist.StreamIndex < kMaxStreams)
                             ? opt_.InputTsScale[static_cast<std::size_t>(fileIndex)][static_cast<std::size_t>(ist.StreamIndex)]
                             : 0.0;
    if (scale != 0.0) {
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(static_cast<double>(pkt->pts) * scale);
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(static_cast<double>(pkt->dts) * scale);
    }
    // Discontinuities: the clock of some formats may jump (transport
    // streams); in others a timestamp that lands far beyond the stream's
    // pace is broken. Either way the stream goes on from where it was.
    AVFormatContext* ic = inputContext(fileIndex);
    // There is no prediction to compare with before the stream's first packet, and CopyTs keeps
    // the input's timestamps as they are.
    if (pkt->dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE || opt_.CopyTs) return;
    const std::int64_t pktDts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
    const std::int64_t delta = pktDts - ist.NextPts;
    const AVMediaType type = ist.Stream()->codecpar->codec_type;
    const bool clockMayJump = (ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
    if (clockMayJump) {
        // A jump within the threshold is accepted as long as it does not go behind the current
        // position; the added 1 absorbs rounding from the rescaling.
        if (std::llabs(delta) <= static_cast<std::int64_t>(opt_.DtsDeltaThreshold * AV_TIME_BASE) &&
            pktDts + 1 >= ist.Pts)
            return;
    } else if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
               std::llabs(delta) <= implausibleJumpUs(fileIndex)) {
        return;  // sparse streams (subtitles) may wait long between packets
    }
    // With 5000000 expected and 95000000 found, delta is 90000000; the offset drops by 90 s and
    // later packets continue from 5 s.
    offset -= delta;
    // The warning appears once per input; later jumps show only at a high verbosity.
    if (!clockMayJump && !file.JumpNoted) {
        file.JumpNoted = true;
        TFFLogger::Logger().Log(job_.Sender, llWarning,
                                StrFormat("Input stream #%d.%d: timestamp discontinuity: a timestamp jumps %.0f s %s, "
                                          "beyond what the input's length allows; the stream goes on from where it was",
                                          ist.FileIndex, ist.StreamIndex, std::fabs(static_cast<double>(delta)) / AV_TIME_BASE,
                                          delta > 0 ? "ahead" : "back"));
    } else if (opt_.Verbose > 2) {
        TFFLogger::Logger().Log(job_.Sender, llVerbose,
                                StrFormat("timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, offset));
    }
    // This packet already carries the old offset, so it is moved by the same amount here.
    const std::int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
    pkt->dts -= d;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
}

// Closes input k in join mode. The decoders are drained first, so that the end position measured
// below includes their last frames.
void Transcoder::finishJoinInput(int k) {
    // Drain what the decoders of input k still hold into the encoders.
    for (std::size_t i = 0; i < inputStreams_.size(); ++i) {
        InputStream& ist = inputStreams_[i];
        if (ist.FileIndex != k || !ist.DecodingNeeded) continue;
        outputPacket(ist, static_cast<int>(i), nullptr);
        // A drained decoder accepts no more packets until it is flushed.
        avcodec_flush_buffers(ist.Decoder());
        ist.Flushed = true;
    }
    const bool last = k == static_cast<int>(inputFiles_.size()) - 1;
    if (last) return;
    // Later groups take over the positions of group k.
    const int size = groupSize();
    // The next input starts after the longest stream of this one, so shorter streams leave a gap
    // rather than an overlap.
    double end = 0;
    for (auto& ost : outputStreams_) {
        if (ost.FileIndex != k) continue;
        end = std::max(end, outputSeconds(ost));
        ost.Active = false;
    }
    for (auto& ost : outputStreams_) {
        if (ost.FileIndex <= k) continue;
        // Output streams lie group after group: with two per group, stream 1 of group 2 finds its
        // predecessor at (2 - 1) * 2 + 1 = 3. Going upwards, the values pass through all later
        // groups.
        const OutputStream& prev = outputStreams_[static_cast<std::size_t>((ost.FileIndex - 1) * size + ost.StreamIndex)];
        ost.FrameNumber = prev.FrameNumber;
        ost.LastEndTs = prev.LastEndTs;
    }
    // Added to the offset already there, which may hold the input's own start correction: an end
    // at 12.5 s adds 12500000.
    job_.Inputs[static_cast<std::size_t>(k + 1)]->TsOffset += std::llround(end * AV_TIME_BASE);
    // chooseInput returns this input from the next round on.
    joinIndex_ = k + 1;
}

}  // namespace kolmo
