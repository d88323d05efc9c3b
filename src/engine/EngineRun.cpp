// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's side of a run: handing its files to the transcode, and
// freeing them afterwards.
#include <algorithm>
#include <utility>

#include "engine/CustomFFmpeg.h"
#include "engine/pipeline/Transcoder.h"
#include "engine/run/ProgressReport.h"
#include "services/FFmpegLoader.h"
#include "services/LibraryNames.h"

namespace kolmo {

std::int64_t TCustomFFmpeg::inputLength() const {
    // One output takes the inputs one after another in join mode; otherwise
    // the longest input sets the length.
    std::int64_t length = 0;
    for (const auto& in : inputs_) {
        const AVFormatContext* ic = in->Context.get();
        if (ic->duration == AV_NOPTS_VALUE || ic->duration <= 0) continue;
        // What a start time given before the input skipped of it.
        const std::int64_t skipped =
            in->StartTimestamp - (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0);
        const std::int64_t d = std::max<std::int64_t>(ic->duration - std::max<std::int64_t>(skipped, 0), 0);
        length = joinMode_ ? length + d : std::max(length, d);
    }
    return length;
}

bool TCustomFFmpeg::Transcode() {
    TTranscodeJob job;
    for (auto& in : inputs_) job.Inputs.push_back(in.get());
    for (auto& out : outputs_) job.Outputs.push_back(out.get());
    job.Options = &options_;
    job.JoinMode = joinMode_;
    job.Callbacks.Alive = [this] { NoteProgress(); };
    job.Callbacks.TakeErrorLine = [this] { return TakeErrorLine(); };
    preprocessor_.SetDeinterlace(options_.Deinterlace);
    preprocessor_.SetFrameHooks(&hooks_);
    preprocessor_.ResetRun();
    job.Preprocessor = &preprocessor_;
    job.Preview = &preview_;
    job.Sender = this;
    job.Callbacks.StopRequested = [this] { return CheckStop(); };
    job.Callbacks.Report = [this](const TReportResult& r) { DeliverReport(r); };
    job.Callbacks.HasProgressCallback = [this] { return HasProgressCallback(); };
    job.Callbacks.TotalDuration = [this] {
        return ExpectedOutputLength(inputLength(), options_.StartTime, options_.RecordingTime, TotalDuration());
    };
    job.Callbacks.ReportInterval = [this] { return ReportInterval(); };
    job.Callbacks.PreviewInterval = [this] { return PreviewInterval(); };

    transcoder_ = std::make_unique<Transcoder>(std::move(job));
    struct KeepTotals {
        TCustomFFmpeg& e;
        ~KeepTotals() { e.totals_ = e.transcoder_->Totals(); }
    } keep{*this};
    return transcoder_->Run();
}

void TCustomFFmpeg::CloseOpenCodecs() {
    if (transcoder_) transcoder_->CloseCodecs();
    transcoder_.reset();
}

void TCustomFFmpeg::SetThreadShare(int threads) { options_.SharedThreads = std::max(0, threads); }

TAVProbe* TCustomFFmpeg::AttachProbe(int inputIndex) {
    if (inputIndex < 0 || inputIndex >= InputFileCount() || inputIndex >= kMaxFiles) return nullptr;
    auto& probe = probes_[static_cast<std::size_t>(inputIndex)];
    if (!probe) {
        probe = std::make_unique<TAVProbe>();
        probe->AttachContext(Input(inputIndex).Context.get());
    }
    return probe.get();
}

TAVProbe* TCustomFFmpeg::Probe(int inputIndex) {
    if (inputIndex < 0 || inputIndex >= kMaxFiles) return nullptr;
    return probes_[static_cast<std::size_t>(inputIndex)].get();
}

void TCustomFFmpeg::FreeResources() {
    transcoder_.reset();
    for (auto& probe : probes_) probe.reset();  // they look at the inputs freed below
    closeOutputs();
    // Encoder and decoder contexts close with their files. Freeing a context
    // is safe beside other threads' opens without the process-wide codec
    // lock, and must not hold it: an encoder whose teardown never returns
    // would keep every other conversion and the preview from opening a codec.
    outputs_.clear();
    if (!inputs_.empty()) partialNote_.clear();
    for (const auto& input : inputs_)
        if (partialNote_.empty()) partialNote_ = input->PartialNote;
    inputs_.clear();
    outputStreamCount_ = 0;
    hooks_.Release();
    preprocessor_.FreeBuffers();
    preview_.FreeBuffers();
}

void TCustomFFmpeg::ResetEngine() {
    FreeResources();
    created_.Clear();
    RestoreOptionDefaults();
    joinMode_ = false;
    filtersEnabled_ = false;
    lastErrMsg_.clear();
    ResetRunState();
    CreateOptionContexts();
}

}  // namespace kolmo
