// What a run converts: the engine's opened inputs and created outputs, handed
// to the transcode together with the engine's options and its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pipeline/BitstreamFilters.h"
#include "engine/EngineOptions.h"
#include "engine/run/Preview.h"
#include "engine/run/ProgressReport.h"
#include "engine/pipeline/video/VideoPreprocess.h"
#include "services/AVPtr.h"
#include "services/FrameHook.h"

namespace kolmo {

struct TJobInput {
    AVFormatContext* Context = nullptr;  // opened, stream information read
    std::int64_t* TsOffset = nullptr;    // the file's timestamp offset (microseconds), adjusted by the run
    std::vector<const AVCodec*> Decoders;  // forced decoder per stream, nullptr: by codec id
    // Prepared decoder settings per stream (not opened; may be nullptr): the
    // run opens these instead of making its own.
    std::vector<AVCodecContext*> DecoderSettings;
};

struct TJobOutputStream {
    AVStream* Stream = nullptr;
    AVCodecContext* Encoder = nullptr;  // configured, not yet opened; unused for stream copy
    bool Copy = false;
    const AVCodec* Codec = nullptr;  // forced encoder, nullptr: by codec id
    BsfChain Bsf;
};

struct TJobOutput {
    AVFormatContext* Context = nullptr;  // streams created, file opened, header not yet written
    std::vector<TJobOutputStream> Streams;
};

// The engine services the transcode uses while it runs.
struct TJobCallbacks {
    std::function<bool()> StopRequested;  // a safe point: may block while paused
    std::function<void(const TReportResult&)> Report;
    std::function<bool()> HasProgressCallback;
    std::function<std::int64_t()> TotalDuration;
    std::function<std::int64_t()> ReportInterval;
    std::function<std::int64_t()> PreviewInterval;
};

struct TTranscodeJob {
    std::vector<TJobInput> Inputs;
    std::vector<TJobOutput> Outputs;
    const EngineOptions* Options = nullptr;
    bool JoinMode = false;
    VideoPreprocessor* Preprocessor = nullptr;  // custom hook, plug-ins, deinterlacing
    PreviewDispatcher* Preview = nullptr;
    const void* Sender = nullptr;  // the engine, for log messages
    TJobCallbacks Callbacks;
};

// Byte counts and frame statistics a run leaves behind (the final report).
struct TTranscodeTotals {
    std::int64_t VideoSize = 0;  // encoded and copied
    std::int64_t AudioSize = 0;
    std::int64_t ExtraSize = 0;
    std::int32_t DupFrames = 0;
    std::int32_t DropFrames = 0;
};

}  // namespace kolmo
