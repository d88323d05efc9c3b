// The packet loop of a run, decoding, stream copy, writing and the end phase.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <thread>

#include "services/StringFormat.h"
#include "engine/AudioVolume.h"
#include "engine/FFmpegException.h"
#include "engine/Transcoder.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/Formatting.h"
#include "services/MediaText.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

namespace {

// Has two meanings here: from av_read_frame the input has no packet yet, from
// avcodec_receive_frame the decoder wants another packet first.
constexpr int kTryAgain = AVERROR(EAGAIN);

}  // namespace

// Sets the streams up, runs the packet loop, then drains and closes. False means that the loop
// ended on a stop request; the files still get their trailers then. Errors leave by exception and
// skip the end phase.
bool Transcoder::Run() {
    buildInputTables();
    chooseSources();
    for (auto& ost : outputStreams_) prepareStream(ost);
    openEncoders();
    openDecoders();
    for (auto& ist : inputStreams_) {
        const AVRational fr = ist.Stream->avg_frame_rate;
        const int delay = ist.Decoder ? ist.Decoder->has_b_frames : ist.Stream->codecpar->video_delay;
        // The clock (microseconds) starts early by the reorder delay: 2 delayed frames at 25 fps
        // give -2 * 1000000 * 1 / 25 = -80000. Without a known frame rate it starts at 0. NextPts
        // stays unset until outputPacket takes it from Pts, which also keeps the first packet out
        // of the discontinuity check.
        ist.Pts = (fr.num && fr.den) ? -static_cast<std::int64_t>(delay) * AV_TIME_BASE * fr.den / fr.num : 0;
        ist.NextPts = AV_NOPTS_VALUE;
        ist.IsStart = true;
    }
    copyMetadataMaps();
    copyChapters();
    // Bitstream filters may rewrite the stream parameters (extradata): the
    // muxer's header has to see the filtered ones.
    for (auto& ost : outputStreams_) {
        const TJobOutputStream& js =
            job_.Outputs[static_cast<std::size_t>(ost.FileIndex)].Streams[static_cast<std::size_t>(ost.StreamIndex)];
        if (js.Bsf.empty()) continue;
        ost.Bsf.Init(js.Bsf, ost.Stream->codecpar, ost.Stream->time_base);
        if (avcodec_parameters_copy(ost.Stream->codecpar, ost.Bsf.OutputParameters()) < 0)
            throw FFmpegException("av_mallocz fail");
    }
    // Writing a header may change a stream's time base, and a SubtitleOutputPath copies the time
    // base it is constructed with, so the output paths are made after the headers.
    writeHeaders();
    for (auto& ost : outputStreams_) createOutputPaths(ost);
    logStreamMapping();

    const bool notStopped = loop();

    // End phase, also after a stop: drain decoders and encoders, write trailers.
    for (std::size_t i = 0; i < inputStreams_.size(); ++i) {
        InputStream& ist = inputStreams_[i];
        // A null packet makes the decoder give out the frames it still holds. Inputs that
        // finishJoinInput has drained carry Flushed and are passed over.
        if (ist.DecodingNeeded && !ist.Flushed) outputPacket(ist, static_cast<int>(i), nullptr);
    }
    // Must come before the trailers, since the drained packets still go to the muxers.
    drainEncoders();
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        // Joined inputs share the first output, so there is one trailer to write.
        if (job_.JoinMode && k > 0) break;
        const int err = av_write_trailer(job_.Outputs[k].Context);
        if (err < 0) throw FFmpegException(ErrorText("av_write_trailer()", err));
    }
    // The last report reads the encoder contexts through outputSeconds, so it has to come before
    // CloseCodecs.
    printReport(-1, true);
    CloseCodecs();
    return notStopped;
}

// The limit counts as reached at equality, so a limit of 0 is met before the first frame. An
// encoded video stream is counted by its output path, a copied one by FrameNumber, which
// copyPacket raises.
bool Transcoder::reachedMaxFrames(const OutputStream& ost) const {
    switch (ost.Stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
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

// The stream's position in the output, in seconds. Encoded video counts in encoder ticks (50 ticks
// of 1/25 are 2 s) and encoded audio in samples (88200 at 44100 Hz are 2 s); other streams use the
// end of the last packet muxed. Outside the first group the encoder is found at the same stream
// position of the first group.
double Transcoder::outputSeconds(const OutputStream& ost) const {
    const OutputStream& owner = firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
    if (owner.Video) return static_cast<double>(owner.Video->SyncOpts()) * av_q2d(owner.Encoder->time_base);
    if (owner.Audio) return static_cast<double>(owner.Audio->SyncOpts()) / owner.Encoder->sample_rate;
    return static_cast<double>(ost.LastEndTs) * av_q2d(ost.Stream->time_base);
}

// Picks the file to read next, or -1 when there is none. Join mode stays on the current input.
// Otherwise the file feeding the output that is furthest behind wins, which keeps the outputs
// advancing together; on a tie the earlier output stream keeps its claim.
int Transcoder::chooseInput() {
    if (job_.JoinMode) {
        for (const auto& ost : outputStreams_)
            if (ost.FileIndex == joinIndex_ && reachedMaxFrames(ost)) return -1;
        return joinIndex_;
    }
    double bestInput = 1e100, bestOutput = 1e100;
    int file = -1;
    for (const auto& ost : outputStreams_) {
        const InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
        const InputFile& in = inputFiles_[static_cast<std::size_t>(ist.FileIndex)];
        // Streams past the recording time and files waiting for data make no claim. If that leaves
        // no candidate, the result is -1, and the loop decides whether to wait or to end.
        if (ist.PastRecordingTime || in.NoPacket) continue;
        const double opts = outputSeconds(ost);
        const double ipts = static_cast<double>(ist.Pts);
        if (!in.EofReached) {
            if (ipts < bestInput) {
                bestInput = ipts;
                // With InputSync the inputs' own clocks decide instead of the output positions.
                // Those are microseconds against seconds, so the two minima are kept apart and
                // never compared with each other.
                if (opt_.InputSync) file = ist.FileIndex;
            }
            if (opts < bestOutput) {
                bestOutput = opts;
                if (!opt_.InputSync) file = ist.FileIndex;
            }
        }
        // One stream at its frame limit ends the reading for the whole run, not just for itself.
        if (reachedMaxFrames(ost)) return -1;
    }
    return file;
}

bool Transcoder::loop() {
    timerStart_ = av_gettime();
    std::int64_t lastReport = timerStart_;
    bool anyNoPacket = false;
    for (auto& f : inputFiles_) f.NoPacket = false;
    joinIndex_ = 0;

    for (;;) {
        const int file = chooseInput();
        if (file < 0) {
            if (job_.JoinMode) break;
            // No file was chosen, but at least one had merely nothing to give yet. Clear the marks
            // and try again after 10 ms instead of taking this for the end of the input.
            if (anyNoPacket) {
                for (auto& f : inputFiles_) f.NoPacket = false;
                anyNoPacket = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            break;
        }
        // Looks at the first output and only between reads, so the file can still grow past the
        // limit by the last packet's output, the drained frames and the trailer.
        if (opt_.LimitFileSize && job_.Outputs[0].Context->pb &&
            avio_tell(job_.Outputs[0].Context->pb) > opt_.LimitFileSize)
            break;

        InputFile& in = inputFiles_[static_cast<std::size_t>(file)];
        AVFormatContext* ic = job_.Inputs[static_cast<std::size_t>(file)].Context;
        AVPacket* pkt = packet_.get();
        const int err = av_read_frame(ic, pkt);
        if (err == kTryAgain) {
            // Outside join mode chooseInput now passes this file over, until another file delivers
            // a packet or the wait above clears the mark.
            in.NoPacket = true;
            anyNoPacket = true;
            continue;
        }
        // Any other negative result ends this input, a read error as well as the end of the file.
        // With Shortest the first input to end finishes the run; in join mode the next input takes
        // over, or the loop ends after the last one.
        if (err < 0) {
            in.EofReached = true;
            if (opt_.Shortest && !job_.JoinMode) break;
            if (!job_.JoinMode) continue;
            if (file == static_cast<int>(inputFiles_.size()) - 1) {
                finishJoinInput(file);
                break;
            }
            finishJoinInput(file);
            continue;
        }
        // A packet has arrived, so files that had none may be asked again at once.
        for (auto& f : inputFiles_) f.NoPacket = false;
        anyNoPacket = false;
        if (opt_.PacketDump) av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, opt_.HexDump, ic->streams[pkt->stream_index]);

        bool handled = false;
        // A demuxer can add streams while reading. Those have no entry in the tables built at the
        // start, and their packets are dropped.
        if (pkt->stream_index < in.StreamCount) {
            const int istIndex = in.FirstStream + pkt->stream_index;
            InputStream& ist = inputStreams_[static_cast<std::size_t>(istIndex)];
            if (!ist.Discard) {
                adjustTimestamps(pkt, in, ist, file);
                // The recording-time limit, per stream.
                if (opt_.RecordingTime != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
                    av_compare_ts(pkt->pts, ist.Stream->time_base, opt_.StartTime + opt_.RecordingTime,
                                  AV_TIME_BASE_Q) >= 0) {
                    // The end is exclusive: with a start of 10 s and a length of 5 s, a packet at
                    // exactly 15 s is dropped and sets the mark. Outside join mode the stream then
                    // stops asking for its file, and the loop ends once no stream asks for one.
                    ist.PastRecordingTime = true;
                } else if (outputPacket(ist, istIndex, pkt) < 0) {
                    const std::string msg = StrFormat("Error while decoding stream #%d.%d (%s)", ist.FileIndex,
                                                    ist.StreamIndex,
                                                    MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
                    if (opt_.ExitOnError) {
                        av_packet_unref(pkt);
                        throw FFmpegException(msg);
                    }
                    // Without ExitOnError a packet that fails to decode is logged and dropped, and
                    // the run goes on with the next one.
                    if (opt_.Verbose >= 0) TFFLogger::Logger().Log(job_.Sender, llVerbose, msg);
                } else {
                    handled = true;
                }
            }
        }
        av_packet_unref(pkt);

        // Only packets that were processed can trigger a report. The interval is in microseconds,
        // like av_gettime.
        if (handled) {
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

// Applies the file's offset, then the scale, then the jump correction; the order matters, as the
// offset is scaled along with the timestamp. The offset is a reference into the job, so a
// correction made here holds for the file's later packets, and finishJoinInput adds to the same
// value.
void Transcoder::adjustTimestamps(AVPacket* pkt, InputFile&, InputStream& ist, int fileIndex) {
    std::int64_t& offset = *job_.Inputs[static_cast<std::size_t>(fileIndex)].TsOffset;
    const AVRational tb = ist.Stream->time_base;
    const std::int64_t off = av_rescale_q(offset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
    const double scale = (fileIndex < kMaxFiles && ist.StreamIndex < kMaxStreams)
                             ? opt_.InputTsScale[static_cast<std::size_t>(fileIndex)][static_cast<std::size_t>(ist.StreamIndex)]
                             : 0.0;
    // 0 is the table's default and means that no scale was given. A scale of 1.5 turns a timestamp
    // of 1000 into 1500.
    if (scale != 0.0) {
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(static_cast<double>(pkt->pts) * scale);
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(static_cast<double>(pkt->dts) * scale);
    }
    // Discontinuities of formats whose clock may jump (transport streams).
    AVFormatContext* ic = job_.Inputs[static_cast<std::size_t>(fileIndex)].Context;
    if (pkt->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
        (ic->iformat->flags & AVFMT_TS_DISCONT) && !opt_.CopyTs) {
        const std::int64_t pktDts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        const std::int64_t delta = pktDts - ist.NextPts;
        // With a threshold of 10 s, a packet at 35 s where 20 s was expected has a delta of 15 s:
        // the offset drops by 15 s and the packet lands on 20 s. A step back behind the current
        // clock is corrected however small it is, apart from 1 microsecond of rounding.
        if (std::llabs(delta) > static_cast<std::int64_t>(opt_.DtsDeltaThreshold * AV_TIME_BASE) ||
            pktDts + 1 < ist.Pts) {
            offset -= delta;
            if (opt_.Verbose > 2)
                TFFLogger::Logger().Log(job_.Sender, llVerbose,
                                        StrFormat("timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, offset));
            // This packet already carries the old offset, so the jump is taken off it directly;
            // later packets get the new offset.
            const std::int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
            pkt->dts -= d;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
        }
    }
}

// Sends one packet down the copy or decode path; a null packet drains the decoder. A dts resets
// the stream's clock, while a packet without one leaves it where earlier packets and frames
// brought it. A negative result means that decoding failed.
int Transcoder::outputPacket(InputStream& ist, int istIndex, const AVPacket* pkt) {
    if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist.Pts = ist.NextPts = av_rescale_q(pkt->dts, ist.Stream->time_base, AV_TIME_BASE_Q);

    if (!ist.DecodingNeeded) {
        if (pkt) passThrough(ist, istIndex, pkt);
        return 0;
    }
    switch (ist.Stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return decodeVideo(ist, istIndex, pkt);
        case AVMEDIA_TYPE_AUDIO:
            return decodeAudio(ist, istIndex, pkt);
        case AVMEDIA_TYPE_SUBTITLE:
            return decodeSubtitle(ist, istIndex, pkt);
        default:
            return -1;
    }
}

void Transcoder::passThrough(InputStream& ist, int istIndex, const AVPacket* pkt) {
    // Without decoding the clock advances by the packet's length.
    const AVCodecParameters* par = ist.Stream->codecpar;
    // The packet's own duration comes first. Otherwise audio uses its frame size (1024 samples at
    // 48000 Hz give 21333 microseconds) and video its average frame rate (40000 at 25 fps). If
    // none is known, NextPts stays where it is.
    if (pkt->duration > 0) {
        ist.NextPts += av_rescale_q(pkt->duration, ist.Stream->time_base, AV_TIME_BASE_Q);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0) {
        ist.NextPts += static_cast<std::int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num > 0) {
        ist.NextPts += av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
    }
    copyToOutputs(ist, istIndex, pkt);
}

void Transcoder::copyToOutputs(InputStream& ist, int istIndex, const AVPacket* pkt) {
    // The null packet of a drain has nothing to copy. Decoding may have moved ist.Pts before this
    // test, since decodeVideo and decodeAudio call here after their frames are done.
    if (!pkt || (opt_.StartTime != 0 && ist.Pts < opt_.StartTime)) return;
    for (auto& ost : outputStreams_)
        if (ost.SourceIndex == istIndex && ost.Copy) copyPacket(ost, ist, pkt);
}

// Feeds one packet and hands each resulting frame to onFrame, which may be called several times or
// not at all. The frame is released right after the callback, so whoever wants it longer needs a
// reference.
template <typename OnFrame>
int Transcoder::decode(InputStream& ist, const AVPacket* pkt, OnFrame&& onFrame) {
    int err = avcodec_send_packet(ist.Decoder, pkt);
    // AVERROR_EOF comes back when an already drained decoder is fed again. The receive loop then
    // reports the end as well, and the result is 0.
    if (err < 0 && err != AVERROR_EOF) return -1;
    for (;;) {
        err = avcodec_receive_frame(ist.Decoder, frame_.get());
        if (err == kTryAgain || err == AVERROR_EOF) return 0;
        if (err < 0) return -1;
        onFrame(frame_.get());
        av_frame_unref(frame_.get());
    }
}

int Transcoder::decodeVideo(InputStream& ist, int istIndex, const AVPacket* pkt) {
    const int result = decode(ist, pkt, [&](AVFrame* frame) {
        ist.Quality = static_cast<float>(frame->quality);
        // Replaces the clock that outputPacket set from the dts by the picture's presentation
        // time. A picture without a timestamp gets the time predicted from the one before it.
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            ist.Pts = av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, AV_TIME_BASE_Q);
        else
            ist.Pts = ist.NextPts;
        // The next picture is expected one frame later.
        AVRational rate = ist.Decoder->framerate;
        // The container's average rate stands in when the decoder knows none. If both are missing,
        // NextPts keeps its value.
        if (!rate.num || !rate.den) rate = ist.Stream->avg_frame_rate;
        if (rate.num && rate.den) {
            const int ticks = 1 + frame->repeat_pict;
            ist.NextPts = ist.Pts + av_rescale_q(ticks, av_inv_q(rate), AV_TIME_BASE_Q);
        }
        videoOut(ist, istIndex, frame);
    });
    if (result < 0) return result;
    // Stream copies of the same input take the packet itself.
    copyToOutputs(ist, istIndex, pkt);
    return 0;
}

// Takes a decoded picture through the preprocessor and, if present, the input's filters, then to
// each encoder fed by this stream. One picture pushed into the filters may yield none or several,
// so emit runs once for each picture that comes out, at that picture's own time.
void Transcoder::videoOut(InputStream& ist, int istIndex, const AVFrame* decoded) {
    const AVFrame* picture = decoded;
    if (job_.Preprocessor) picture = job_.Preprocessor->Process(decoded, ist.Pts);

    auto emit = [&](const AVFrame* pic, std::int64_t pts) {
        if (opt_.RateEmulation) {
            // Holds the picture back until its time has come on the wall clock: due at 2 s with
            // 1.5 s elapsed, it waits 500 ms. Leads of up to 1 ms are ignored.
            const std::int64_t ahead = pts - (av_gettime() - ist.Start);
            if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
        }
        if (opt_.StartTime != 0 && pts < opt_.StartTime) return;
        for (auto& ost : outputStreams_) {
            if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
            // In join mode later groups encode with the first group's encoder: owner does the
            // encoding, while ost is the stream its packets are written under.
            OutputStream& owner = firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
            if (!owner.Video) continue;
            // Filters can change the pixel shape, so the encoder is given the filtered picture's
            // ratio; a numerator of 0 means that it is unknown.
            if (ist.Filters && pic->sample_aspect_ratio.num)
                owner.Encoder->sample_aspect_ratio = pic->sample_aspect_ratio;
            VideoOutputPath::Hooks hooks;
            hooks.packets = [&](AVPacket* p) { writeFrame(ost, p); };
            hooks.stop = job_.Callbacks.StopRequested;
            if (job_.Preview)
                hooks.preview = [&](const AVFrame* f, std::int64_t ptsUs) {
                    job_.Preview->Offer(f, job_.Preprocessor ? job_.Preprocessor->HookFrameCount() : 0, ptsUs,
                                        av_gettime(), job_.Callbacks.PreviewInterval());
                };
            if (owner.LogFile)
                hooks.stats = [&](const char* text) { std::fputs(text, owner.LogFile.get()); };
            // An output synchronised to another input stream follows that stream's current clock
            // instead of this picture's time.
            const std::int64_t syncPts = ost.SyncInput == &ist ? pts : ost.SyncInput->Pts;
            const int size = owner.Video->Process(pic, syncPts, ist.Quality, ist.FileIndex, ist.StreamIndex,
                                                  videoCounters_, hooks);
            if (size > 0 && !opt_.VstatsFileName.empty()) writeVideoStats(owner, size);
        }
    };

    if (!ist.Filters) {
        emit(picture, ist.Pts);
        return;
    }
    AVFrame* in = filterIn_.get();
    av_frame_unref(in);
    // Works on a new reference, so that the pts can be set without touching the const picture.
    if (av_frame_ref(in, picture) < 0) throw FFmpegException("Error while filtering video");
    in->pts = ist.Pts;
    ist.Filters->Push(in);
    av_frame_unref(in);
    AVFrame* out = filterOut_.get();
    while (ist.Filters->Pull(out)) {
        // Outputs synchronised to this stream read ist.Pts, so it has to follow the filtered
        // picture.
        ist.Pts = out->pts;
        emit(out, out->pts);
        av_frame_unref(out);
    }
}

int Transcoder::decodeAudio(InputStream& ist, int istIndex, const AVPacket* pkt) {
    const int result = decode(ist, pkt, [&](AVFrame* block) {
        // Blocks are timed by counting samples on from the packet's dts, so several blocks from
        // one packet follow each other without gaps: 1152 samples at 44100 Hz advance the clock by
        // 26122 microseconds.
        ist.Pts = ist.NextPts;
        const int rate = block->sample_rate > 0 ? block->sample_rate : ist.Decoder->sample_rate;
        if (rate > 0) ist.NextPts += static_cast<std::int64_t>(AV_TIME_BASE) * block->nb_samples / rate;
        audioOut(ist, istIndex, block);
    });
    if (result < 0) return result;
    copyToOutputs(ist, istIndex, pkt);
    return 0;
}

void Transcoder::audioOut(InputStream& ist, int istIndex, AVFrame* block) {
    if (opt_.AudioVolume != 256) {
        // The decoder may still share these samples, so they are made writable before the volume
        // changes them in place. 256 is the neutral volume and skips the step.
        if (av_frame_make_writable(block) < 0) throw FFmpegException("Out of memory in do_audio_out");
        ApplyVolume(block, opt_.AudioVolume);
    }
    if (opt_.RateEmulation) {
        const std::int64_t ahead = ist.Pts - (av_gettime() - ist.Start);
        if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    }
    // A block that begins before the start time is dropped whole, not trimmed.
    if (opt_.StartTime != 0 && ist.Pts < opt_.StartTime) return;
    for (auto& ost : outputStreams_) {
        if (ost.SourceIndex != istIndex || !ost.EncodingNeeded) continue;
        OutputStream& owner = firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
        if (!owner.Audio) continue;
        // EncodedBytes is a running total, so the difference is what this block added.
        const std::int64_t bytesBefore = owner.Audio->EncodedBytes();
        owner.Audio->Process(block, ost.SyncInput->Pts, ist.IsStart, [&](AVPacket* p) { writeFrame(ost, p); });
        totals_.AudioSize += owner.Audio->EncodedBytes() - bytesBefore;
    }
}

int Transcoder::decodeSubtitle(InputStream& ist, int istIndex, const AVPacket* pkt) {
    if (!pkt) return 0;  // subtitle decoders keep nothing back
    return DecodeSubtitle(ist.Decoder, pkt, [&](AVSubtitle& sub) {
        if (opt_.StartTime != 0 && ist.Pts < opt_.StartTime) return;
        for (auto& ost : outputStreams_) {
            if (ost.SourceIndex != istIndex) continue;
            if (ost.Subtitle) {
                // Passes on the packet's own pts rather than the clock, so a missing timestamp
                // reaches Process, which throws or logs it.
                ost.Subtitle->Process(&sub, pkt->pts, ist.Stream->time_base, [&](AVPacket* out) { writeFrame(ost, out); });
                ++ost.FrameNumber;
            } else if (ost.Copy) {
                copyPacket(ost, ist, pkt);
            }
        }
    });
}

void Transcoder::copyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt) {
    // FrameNumber stays 0 while packets are refused, so the copy waits for the first key frame and
    // then takes every packet.
    if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !opt_.CopyInitialNonKeyframes)
        return;
    const AVRational inTb = ist.Stream->time_base;
    const AVRational outTb = ost.Stream->time_base;
    const std::int64_t start = av_rescale_q(opt_.StartTime, AV_TIME_BASE_Q, outTb);
    AVPacketPtr out = makePacket();
    if (av_packet_ref(out.get(), pkt) < 0) throw FFmpegException("av_mallocz fail");
    // Shifts the output so that the start time becomes 0: with a start of 10 s, a packet at 12 s
    // is written at 2 s. A missing pts stays missing, while a missing dts is filled from the
    // stream's clock.
    out->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(pkt->pts, inTb, outTb) - start;
    out->dts = pkt->dts == AV_NOPTS_VALUE ? av_rescale_q(ist.Pts, AV_TIME_BASE_Q, outTb) - start
                                          : av_rescale_q(pkt->dts, inTb, outTb) - start;
    out->duration = av_rescale_q(pkt->duration, inTb, outTb);
    // Copied video is counted apart because printReport adds it to the encoders' own running
    // count; copied audio goes straight into the total.
    if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        copiedVideoSize_ += pkt->size;
    else if (ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        totals_.AudioSize += pkt->size;
    writeFrame(ost, out.get());
    ++ost.FrameNumber;
}

// Encoded and copied packets alike pass through here into the stream's bitstream filters, and from
// those to mux. Copies are passed with an empty codec name.
void Transcoder::writeFrame(OutputStream& ost, AVPacket* pkt) {
    pkt->stream_index = ost.Stream->index;
    const std::string codecName = ost.Copy || !ost.Encoder || !ost.Encoder->codec ? "" : ost.Encoder->codec->name;
    ost.Bsf.Filter(pkt, ost.StreamIndex, codecName, opt_.ExitOnError, [&](AVPacket* p) { mux(ost, p); });
}

void Transcoder::mux(OutputStream& ost, AVPacket* pkt) {
    AVFormatContext* oc = job_.Outputs[static_cast<std::size_t>(ost.FileIndex)].Context;
    pkt->stream_index = ost.Stream->index;  // packets a filter makes at its end carry none
    const std::int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    // Noted before the write, because av_interleaved_write_frame takes over the packet's reference
    // and leaves the packet blank. A dts of 100 with a duration of 40 gives 140.
    if (ts != AV_NOPTS_VALUE) ost.LastEndTs = ts + std::max<std::int64_t>(pkt->duration, 0);
    int err = av_interleaved_write_frame(oc, pkt);
    // The file is written through a buffer: a write that failed (a full
    // disk) shows in the I/O context, not in what the muxer returns.
    if (err >= 0 && oc->pb && oc->pb->error < 0) err = oc->pb->error;
    if (err < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", err));
}

// Drains the encoders first and the bitstream filters second, as the encoders' last packets still
// pass through those filters. Streams outside the first group are skipped, since they use the
// first group's encoders.
void Transcoder::drainEncoders() {
    for (auto& ost : outputStreams_) {
        if (!ost.EncodingNeeded || !firstGroup(ost)) continue;
        if (ost.Video) {
            VideoOutputPath::Hooks hooks;
            hooks.packets = [&](AVPacket* p) { writeFrame(ost, p); };
            if (ost.LogFile) hooks.stats = [&](const char* text) { std::fputs(text, ost.LogFile.get()); };
            ost.Video->Drain(videoCounters_, hooks);
        } else if (ost.Audio) {
            const std::int64_t before = ost.Audio->EncodedBytes();
            ost.Audio->Drain([&](AVPacket* p) { writeFrame(ost, p); });
            totals_.AudioSize += ost.Audio->EncodedBytes() - before;
        }
    }
    // What the bitstream filters still hold, of encoded and copied streams.
    for (auto& ost : outputStreams_) ost.Bsf.Flush([&](AVPacket* p) { mux(ost, p); });
}

// Ends input k of a join and moves the run on to input k + 1. After the last input it only drains
// the decoders, and the loop ends by itself.
void Transcoder::finishJoinInput(int k) {
    // Drain what the decoders of input k still hold into the encoders.
    for (std::size_t i = 0; i < inputStreams_.size(); ++i) {
        InputStream& ist = inputStreams_[i];
        if (ist.FileIndex != k || !ist.DecodingNeeded) continue;
        outputPacket(ist, static_cast<int>(i), nullptr);
        // Draining leaves a decoder refusing packets until it is reset. Flushed then keeps Run
        // from draining it a second time.
        avcodec_flush_buffers(ist.Decoder);
        ist.Flushed = true;
    }
    const bool last = k == static_cast<int>(inputFiles_.size()) - 1;
    if (last) return;
    // Later groups take over the positions of group k.
    const int size = groupSize();
    // The longest output of the group, in seconds, becomes the next input's extra offset: an end
    // of 60.5 adds 60500000 microseconds, so its packets follow on behind.
    double end = 0;
    for (auto& ost : outputStreams_) {
        if (ost.FileIndex != k) continue;
        end = std::max(end, outputSeconds(ost));
        ost.Active = false;
    }
    for (auto& ost : outputStreams_) {
        if (ost.FileIndex <= k) continue;
        // The groups lie one after another, size entries each: with size 2, stream 1 of file 2
        // takes over from entry (2 - 1) * 2 + 1 = 3. Going upwards, every group copies from one
        // already updated, so group k's values reach all later groups.
        const OutputStream& prev = outputStreams_[static_cast<std::size_t>((ost.FileIndex - 1) * size + ost.StreamIndex)];
        ost.FrameNumber = prev.FrameNumber;
        ost.LastEndTs = prev.LastEndTs;
    }
    *job_.Inputs[static_cast<std::size_t>(k + 1)].TsOffset += std::llround(end * AV_TIME_BASE);
    joinIndex_ = k + 1;
}

void Transcoder::writeVideoStats(const OutputStream& owner, int frameSize) {
    if (!vstats_) {
        // Opened with the first line to write and then kept, so all video outputs share one file.
        vstats_.reset(std::fopen(opt_.VstatsFileName.c_str(), "w"));
        if (!vstats_) throw FFmpegException("fopen fail: " + opt_.VstatsFileName);
    }
    const AVCodecContext* enc = owner.Encoder;
    const VideoOutputPath& v = *owner.Video;
    std::FILE* f = vstats_.get();
    std::fprintf(f, "frame= %5d q= %2.1f ", v.FrameNumber(), static_cast<double>(v.LastQuality()));
    // The mean squared error of the first plane relative to the peak value 255, in decibels.
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(f, "PSNR= %6.2f ",
                     -10.0 * std::log10(static_cast<double>(v.LastErrors()[0]) /
                                        (enc->width * enc->height * 255.0 * 255.0)));
    std::fprintf(f, "f_size= %6d ", frameSize);
    // The floor of 0.01 s keeps the average bit rate below from dividing by 0 at the start.
    const double time = std::max(0.01, static_cast<double>(v.SyncOpts()) * av_q2d(enc->time_base));
    const double videoSize = static_cast<double>(videoCounters_.VideoSize);
    // br is this frame's size over one encoder tick: 5000 bytes at 1/25 s are 1000 kbit/s. avg_br
    // spreads the running video size over the time so far.
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", videoSize / 1024, time,
                 frameSize * 8 / av_q2d(enc->time_base) / 1000, videoSize * 8 / time / 1000);
    std::fprintf(f, "type= %c\n", av_get_picture_type_char(v.LastPictureType()));
}

// Collects the state of the streams and counters, has BuildReport make the report and delivers it.
// It also brings totals_ up to date, so the call at the end of Run leaves the final figures there.
void Transcoder::printReport(int fileIndex, bool isLast) {
    std::vector<TReportStream> streams;
    streams.reserve(outputStreams_.size());
    for (const auto& ost : outputStreams_) {
        const OutputStream& owner = firstGroup(ost) ? ost : outputStreams_[static_cast<std::size_t>(ost.StreamIndex)];
        TReportStream s;
        s.IsVideo = ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        s.Active = !job_.JoinMode || ost.FileIndex == joinIndex_;
        s.PtsSeconds = outputSeconds(ost);
        if (s.IsVideo) {
            s.FrameNumber = owner.Video ? owner.Video->FrameNumber() : ost.FrameNumber;
            s.Quality = owner.Video ? owner.Video->LastQuality() : -1.0f;
            if (owner.Video && (owner.Encoder->flags & AV_CODEC_FLAG_PSNR)) {
                s.Psnr = true;
                s.Width = owner.Encoder->width;
                s.Height = owner.Encoder->height;
                s.FrameError = owner.Video->LastErrors();
                for (int p = 0; p < 3; ++p) s.TotalError[static_cast<std::size_t>(p)] = owner.Encoder->error[p];
            }
        }
        streams.push_back(s);
    }
    TReportInput in;
    AVFormatContext* oc0 = job_.Outputs[0].Context;
    if (oc0->pb) {
        in.CurrentSize = avio_size(oc0->pb);
        // An output that cannot tell its size, such as a pipe, is measured by the write position
        // instead.
        if (in.CurrentSize < 0) in.CurrentSize = avio_tell(oc0->pb);
    }
    in.Streams = streams;
    in.FileIndex = fileIndex;
    in.IsLast = isLast;
    in.ElapsedSeconds = static_cast<double>(av_gettime() - timerStart_) / 1e6;
    in.Verbose = opt_.Verbose;
    in.HasCallback = job_.Callbacks.HasProgressCallback && job_.Callbacks.HasProgressCallback();
    in.DupFrames = videoCounters_.DupFrames;
    in.DropFrames = videoCounters_.DropFrames;
    in.DupDropChanged = videoCounters_.DupDropChanged;
    in.QpHistogram = opt_.QpHistogram ? &qpHistogram_ : nullptr;
    // Set afresh rather than added to, since both parts are already running sums.
    totals_.VideoSize = copiedVideoSize_ + videoCounters_.VideoSize;
    in.VideoSize = totals_.VideoSize;
    in.AudioSize = totals_.AudioSize;
    in.ExtraSize = totals_.ExtraSize;
    in.TotalDuration = job_.Callbacks.TotalDuration();
    TReportResult r = BuildReport(in);
    // The change mark stays set until a report has really logged it, so a report that leaves it
    // out does not lose it.
    if (r.DupDropLogged) videoCounters_.DupDropChanged = false;
    totals_.DupFrames = videoCounters_.DupFrames;
    totals_.DropFrames = videoCounters_.DropFrames;
    job_.Callbacks.Report(r);
}

}  // namespace kolmo
