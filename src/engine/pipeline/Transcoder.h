// SPDX-License-Identifier: GPL-2.0-or-later
// One run's transcode: builds the input and output stream tables from the
// job, opens decoders and encoders and writes the headers (setup), reads
// packets from the input that lags furthest behind, decodes them and feeds
// the output paths or copies them (loop), then drains and writes the
// trailers (end). Fatal conditions throw FFmpegException.
//
// The methods live in files named after the step: StreamTables, StreamSetup,
// OpenCodecs and Headers before the first packet; ReadPackets, then
// DecodePackets or StreamCopy, then MuxPackets for every packet;
// RunStatistics for reports; Transcoder.cpp for the run as a whole.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/pipeline/audio/AudioOutputPath.h"
#include "engine/pipeline/BitstreamFilters.h"
#include "engine/pipeline/video/UprightTurn.h"
#include "engine/pipeline/SubtitleOutputPath.h"
#include "engine/pipeline/TranscodeJob.h"
#include "engine/pipeline/video/VideoFilterGraph.h"
#include "engine/pipeline/video/VideoOutputPath.h"

namespace kolmo {

class Transcoder {
public:
    // The transcoder keeps its own copy of the job: the caller's may go away
    // before the codecs are closed.
    explicit Transcoder(TTranscodeJob job);
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // The whole run. Returns true when the loop ended without a stop request.
    bool Run();

    const TTranscodeTotals& Totals() const { return totals_; }
    // Closes every codec still open (after a failure); safe to call twice.
    void CloseCodecs();

private:
    struct InputFile {
        bool EofReached = false;
        int FirstStream = 0;
        int StreamCount = 0;
        bool NoPacket = false;
        bool LastPacketCorrupt = false;  // the demuxer read it only in part
        std::int64_t ReachedUs = INT64_MIN;  // the end of the latest packet read, unadjusted
        bool JumpNoted = false;  // a timestamp jump was taken for a discontinuity and logged
    };
    struct InputStream {
        int FileIndex = 0;
        int StreamIndex = 0;
        // What opening made of the stream: the stream, its forced decoder
        // and the decoder settings the run opens.
        kolmo::InputStream* Record = nullptr;
        AVStream* Stream() const { return Record->Stream; }
        AVCodecContext* Decoder() const { return DecoderOpen ? Record->Decoder.get() : nullptr; }
        bool DecoderOpen = false;
        bool Discard = true;
        bool DecodingNeeded = false;
        std::int64_t Start = 0;
        std::int64_t NextPts = AV_NOPTS_VALUE;
        std::int64_t Pts = 0;
        bool IsStart = true;
        bool ShowedMultiPacketWarning = false;
        bool PastRecordingTime = false;
        bool Flushed = false;
        float Quality = 0.0f;
        // An input opened at a start time is read from the key frame before
        // it: what is decoded before the start (position 0) is not kept.
        std::int64_t KeepFrom = std::numeric_limits<std::int64_t>::min();
        std::unique_ptr<UprightTurn> Upright;  // a rotated stream's first stage
        std::unique_ptr<VideoFilterGraph> Filters;
    };
    struct OutputStream {
        int FileIndex = 0;
        int StreamIndex = 0;
        int SourceIndex = 0;
        // What opening made of the stream; in join mode the streams of
        // every group share the one output's records.
        const kolmo::OutputStream* Record = nullptr;
        AVStream* Stream() const { return Record->Stream; }
        AVCodecContext* Encoder() const { return Record->Encoder.get(); }  // nullptr for stream copy
        const AVCodec* Codec() const { return Record->ForcedEncoder; }      // forced encoder, nullptr: by codec id
        bool Copy() const { return Record->StreamCopy; }
        bool EncodingNeeded = false;
        bool EncoderOpen = false;
        InputStream* SyncInput = nullptr;
        std::int32_t FrameNumber = 0;   // packets of a copied stream
        std::int64_t LastEndTs = 0;     // end of the last packet written, stream time base
        std::int64_t LastMuxDts = AV_NOPTS_VALUE;  // decoding time of the last packet muxed
        int TimestampsRepaired = 0;     // packets whose timestamps were moved on
        bool Active = true;
        AVCodecID SavedCodecId = AV_CODEC_ID_NONE;
        std::unique_ptr<VideoOutputPath> Video;
        std::unique_ptr<AudioOutputPath> Audio;
        std::unique_ptr<SubtitleOutputPath> Subtitle;
        BitstreamFilterChain Bsf;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> LogFile{nullptr, &std::fclose};
        std::vector<char> PassStats;  // two-pass statistics input; the encoder reads it
    };

    AVFormatContext* inputContext(int file) const;
    AVFormatContext* outputContext(int file) const;

    // Setup.
    void buildInputTables();
    void chooseSources();
    void checkStreamMaps();
    InputStream* inputStream(int file, int stream);  // nullptr when there is none
    InputStream* mappedSource(OutputStream& ost, int mapIndex);
    InputStream* chosenSource(const OutputStream& ost);
    InputStream* preferredSource(AVMediaType type);  // "astream", "sstream"; nullptr: none
    bool inChosenProgram(const InputStream& ist) const;
    void prepareStream(OutputStream& ost);
    void prepareCopy(OutputStream& ost, InputStream& ist);
    void prepareEncoding(OutputStream& ost, InputStream& ist);
    void preparePasses(OutputStream& ost, int tableIndex);
    void openEncoders();
    void openDecoders();
    void copyMetadataMaps();
    void copyChapters();
    void writeHeaders();
    void logStreamMapping();
    void logSessionDescription();
    static void dumpFormat(AVFormatContext* oc, int index);
    void createOutputPaths(OutputStream& ost);
    TVideoStreamSetup videoSetup(const OutputStream& ost, const InputStream& ist) const;
    double maxGapSeconds() const;
    double inputSeconds() const;  // the inputs' known length together; 0 when none is known
    // The length an input's container states (not one guessed from its
    // bitrate); 0 when it states none.
    double statedSeconds(int file) const;
    // A timestamp further than this from where its stream is is a
    // discontinuity (microseconds): the input's stated length, or a few
    // seconds when it states none.
    std::int64_t implausibleJumpUs(int file) const;
    // Throws when a packet ending at endSeconds makes the output far longer
    // than the inputs state they are.
    void checkPlausibleLength(const OutputStream& ost, double endSeconds) const;
    int groupSize() const;
    bool firstGroup(const OutputStream& ost) const;
    // In join mode the streams of later inputs share the encoder and output
    // path of the first input's stream at the same position: its owner.
    OutputStream& ownerOf(OutputStream& ost);
    const OutputStream& ownerOf(const OutputStream& ost) const;

    // Loop.
    bool loop();
    // An input has no more packets; false when the loop ends with it.
    bool endOfInput(int file);
    void noteRead(int file, const AVPacket& pkt);
    // At an input's end: throws for a read error and for a file that is cut
    // short, unless errors are to be ignored.
    void checkInputEnd(int file, int err) const;
    std::string cutShort(int file) const;  // why the input ended too early; empty when it did not
    bool ignoresErrors(int file) const;     // the user asked to read on over errors
    std::string partialNote(int file) const;  // how far an input that ended early got
    // One packet read from file, to its stream's decoder or copies. True
    // when it went on; the packet is unreferenced.
    bool handlePacket(int file, AVPacket* pkt);
    int chooseInput();
    bool reachedMaxFrames(const OutputStream& ost) const;
    double outputSeconds(const OutputStream& ost) const;
    void adjustTimestamps(AVPacket* pkt, InputFile& file, InputStream& ist, int fileIndex);
    int outputPacket(InputStream& ist, int istIndex, const AVPacket* pkt);
    int decodeVideo(InputStream& ist, int istIndex, const AVPacket* pkt);
    int decodeAudio(InputStream& ist, int istIndex, const AVPacket* pkt);
    int decodeSubtitle(InputStream& ist, int istIndex, const AVPacket* pkt);
    void passThrough(InputStream& ist, int istIndex, const AVPacket* pkt);
    // Stream copies fed by this input take the packet unchanged.
    void copyToOutputs(InputStream& ist, int istIndex, const AVPacket* pkt);
    // Sends a packet (nullptr: drain) and hands every frame that comes out to
    // onFrame; -1 on a decoding error.
    template <typename OnFrame>
    int decode(InputStream& ist, const AVPacket* pkt, OnFrame&& onFrame);
    void videoOut(InputStream& ist, int istIndex, const AVFrame* picture);
    // One picture (decoded or out of the filter graph) to the encoders.
    void pictureOut(InputStream& ist, int istIndex, const AVFrame* picture, std::int64_t pts);
    VideoOutputPath::Hooks videoHooks(OutputStream& ost, OutputStream& owner);
    // With rate emulation, waits until the input's clock reaches pts.
    void emulateRate(const InputStream& ist, std::int64_t pts) const;
    void audioOut(InputStream& ist, int istIndex, AVFrame* block);
    void copyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt);
    // Through the stream's bitstream filters, then to the muxer.
    void writeFrame(OutputStream& ost, AVPacket* pkt);
    void mux(OutputStream& ost, AVPacket* pkt);
    void keepTimestampsIncreasing(OutputStream& ost, AVPacket* pkt);
    std::string outputName(int file) const;  // as messages show it
    // Throws the system's error when a write to the file failed.
    void checkWrites(int file) const;
    [[noreturn]] void throwWriteError(int file, const std::string& call, int err) const;
    void finishJoinInput(int k);
    void reopenEncoders();
    void drainEncoders();
    // Throws for an output that got no packet with data.
    void requireContent() const;
    void printReport(int fileIndex, bool isLast);
    void writeVideoStats(const OutputStream& owner, int frameSize);

    TTranscodeJob job_;
    const EngineOptions& opt_;
    std::vector<InputFile> inputFiles_;
    std::vector<InputStream> inputStreams_;
    std::vector<OutputStream> outputStreams_;
    TTranscodeTotals totals_;
    std::int64_t copiedVideoSize_ = 0;
    TVideoCounters videoCounters_;
    AVFramePtr frame_;
    AVFramePtr filterIn_;   // a reference to the picture going into a filter graph
    AVFramePtr filterOut_;  // a picture coming out of it
    AVPacketPtr packet_;
    std::int64_t timerStart_ = 0;
    int joinIndex_ = 0;
    std::array<std::int32_t, 52> qpHistogram_{};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> vstats_{nullptr, &std::fclose};
};

}  // namespace kolmo
