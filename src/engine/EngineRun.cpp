// The engine's side of a run: handing its files to the transcode, and
// freeing them afterwards.
#include "engine/CustomFFmpeg.h"
#include "engine/pipeline/Transcoder.h"
#include "services/FFmpegLoader.h"
#include "services/LibraryNames.h"

namespace kolmo {

bool TCustomFFmpeg::Transcode() {
    TTranscodeJob job;
    for (auto& in : inputs_) job.Inputs.push_back(in.get());
    for (auto& out : outputs_) job.Outputs.push_back(out.get());
    job.Options = &options_;
    job.JoinMode = joinMode_;
    job.Callbacks.Alive = [this] { NoteProgress(); };
    preprocessor_.SetDeinterlace(options_.Deinterlace);
    preprocessor_.SetFrameHooks(&hooks_);
    preprocessor_.ResetRun();
    job.Preprocessor = &preprocessor_;
    job.Preview = &preview_;
    job.Sender = this;
    job.Callbacks.StopRequested = [this] { return CheckStop(); };
    job.Callbacks.Report = [this](const TReportResult& r) { DeliverReport(r); };
    job.Callbacks.HasProgressCallback = [this] { return HasProgressCallback(); };
    job.Callbacks.TotalDuration = [this] { return TotalDuration(); };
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
    {
        // Encoder and decoder contexts close with their files.
        std::lock_guard<std::recursive_mutex> guard(CodecLock());
        outputs_.clear();
        inputs_.clear();
    }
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
