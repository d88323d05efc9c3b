// SPDX-License-Identifier: GPL-2.0-or-later
// What a run converts: the engine's opened inputs and created outputs, handed
// to the transcode together with the engine's options and its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/pipeline/BitstreamFilters.h"
#include "engine/EngineFiles.h"
#include "engine/EngineOptions.h"
#include "engine/run/Preview.h"
#include "engine/run/ProgressReport.h"
#include "engine/pipeline/video/VideoPreprocess.h"
#include "services/AVPtr.h"
#include "services/FrameHook.h"

namespace kolmo {

// The engine services the transcode uses while it runs.
struct TJobCallbacks {
    std::function<bool()> StopRequested;  // a safe point: may block while paused
    std::function<void(const TReportResult&)> Report;
    std::function<bool()> HasProgressCallback;
    std::function<std::int64_t()> TotalDuration;
    std::function<std::int64_t()> ReportInterval;
    std::function<std::int64_t()> PreviewInterval;
    // The run is making progress (a packet written, a picture encoded); any
    // thread of the run may call it.
    std::function<void()> Alive = [] {};
    // The last error line logged on the conversion thread since the previous
    // call (the libraries' reason for a failed call); empty when none.
    std::function<std::string()> TakeErrorLine = [] { return std::string(); };
};

struct TTranscodeJob {
    // The files as opening left them; they outlive the run. The run reads
    // their stream records as they are (forced decoders, prepared decoder
    // settings, encoder settings, bitstream filters) and adjusts the inputs'
    // TsOffset. In join mode the one output stands once per input.
    std::vector<InputFile*> Inputs;
    std::vector<OutputFile*> Outputs;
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
