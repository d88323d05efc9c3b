// SPDX-License-Identifier: GPL-2.0-or-later
// The conversion engine, configured like a command-line converter: named
// options with text values (SetOption), then inputs (OpenInputFile) and
// outputs (OpenOutputFile). One engine converts one task.
//
// The engine holds the option state, the generic library options and
// presets and the opened files; a run (RunControl) hands them to the
// transcode. One run per engine between two ResetEngine calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineFiles.h"
#include "engine/EngineOptions.h"
#include "engine/FFmpegException.h"
#include "engine/open/CreatedOutputs.h"
#include "engine/options/GenericOptions.h"
#include "engine/pipeline/TranscodeJob.h"
#include "engine/pipeline/video/VideoPreprocess.h"
#include "engine/run/Preview.h"
#include "engine/run/RunControl.h"
#include "probe/AVProbe.h"
#include "services/FFmpegLogger.h"
#include "services/FrameHook.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kolmo {

class Transcoder;
struct RcOverrideEntry;

class TCustomFFmpeg : public RunControl {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ---- Options ---------------------------------------------------------

    // The dispatcher of the option vocabulary. Unknown names go to
    // SetGenericOption; refusals throw FFmpegException.
    void SetOption(const std::string& name, const std::string& value);
    // Every option field to its default, lists emptied.
    void RestoreOptionDefaults();
    std::int64_t ParseTime(const std::string& optionName, const std::string& text,
                           bool isDuration) const;

    EngineOptions& Options() { return options_; }
    const EngineOptions& Options() const { return options_; }

    // The codec-name setter of one kind (video, audio or subtitle): "copy"
    // selects stream copy; an empty value changes nothing.
    void SetCodecName(AVMediaType kind, const std::string& value);

    // ---- Generic library options, presets, codec lookup ------------------

    // The targets of the generic options (made at construction with the
    // current SwsFlags; ResetEngine makes them anew).
    void CreateOptionContexts();
    void FreeOptionContexts();
    GenericOptions& OptionContexts();
    const GenericOptions& OptionContexts() const;

    bool SetGenericOption(const std::string& name, const std::string& value);
    void ApplyGenericOptions(void* target, void* source, int flags);
    const std::vector<std::string>& RecordedNames() const;

    // kind: the first letter of "apre", "vpre", "spre" or "fpre".
    void LoadPreset(char kind, const std::string& name);

    // Finds an encoder or decoder by name. False with LastErrMsg set when the
    // name is unknown, of another media type or experimental; an empty name
    // succeeds with AV_CODEC_ID_NONE.
    bool FindCodec(const std::string& name, AVMediaType type, int strictness, bool encoder,
                   AVCodecID& id, const AVCodec** codec = nullptr);

    // ---- Inputs ------------------------------------------------------------

    // Opens one input with the options given so far. False with LastErrMsg
    // on failure; throws FFmpegException for an unknown forced format.
    bool OpenInputFile(const std::string& fileName);
    InputStreamKinds CheckInputs(bool firstOnly) const;

    int InputFileCount() const override { return static_cast<int>(inputs_.size()); }
    // A probe looking at an opened input (made on the first call). It is
    // closed before the input goes, so it never outlives what it looks at.
    TAVProbe* AttachProbe(int inputIndex);
    // The probe of an input, nullptr when none was attached.
    TAVProbe* Probe(int inputIndex);
    InputFile& Input(int index) { return *inputs_.at(static_cast<std::size_t>(index)); }
    const InputFile& Input(int index) const { return *inputs_.at(static_cast<std::size_t>(index)); }
    // Streams of all inputs ("InputCodecCount").
    int InputStreamCount() const;
    // After a run, whose inputs are gone by then: how far it read an input
    // that ended early or failed while errors were ignored ("source ends at
    // 41 % of its stated length"); empty when every input was read through.
    const std::string& PartialNote() const { return partialNote_; }
    // The next run's share of the cores, where the codecs choose their own
    // threads (threads 0): runs converting at once share them instead of
    // each taking them all (0: no share). Its decoders, scaler and filter
    // chains use that many threads, which gives the same pictures.
    void SetThreadShare(int threads);

    // ---- Outputs ---------------------------------------------------------

    // Creates one output with the options given since the last one. Returns
    // the new output count, or -1 with LastErrMsg.
    int OpenOutputFile(const std::string& fileName, bool join);
    // Add a stream to an output; throw FFmpegException.
    void NewVideoStream(OutputFile& output);
    void NewAudioStream(OutputFile& output);
    void NewSubtitleStream(OutputFile& output);
    // The VCD, SVCD, DVD and DV presets. norm: "pal", "ntsc", "film" or
    // anything else to detect it; fallbackNorm when detection finds nothing.
    enum class TargetNorm { PAL, NTSC, FILM };
    void SetTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm);

    // Output slots: in join mode one output occupies one slot per input.
    int OutputFileCount() const override { return static_cast<int>(outputs_.size()); }
    OutputFile& Output(int index) { return *outputs_.at(static_cast<std::size_t>(index)); }
    const OutputFile& Output(int index) const { return *outputs_.at(static_cast<std::size_t>(index)); }
    // Streams created over all outputs ("OutputCodecCount").
    int OutputStreamCount() const { return outputStreamCount_; }

    // With keep, an output whose file exists already is refused; by default
    // it is written over. Either way an output is never one of the inputs.
    void SetKeepExistingFiles(bool keep) { keepExisting_ = keep; }

    bool JoinMode() const { return joinMode_; }
    // The video filter path is used (VideoFilters was set for the last output).
    bool FiltersEnabled() const { return filtersEnabled_; }

    // ---- Runs ------------------------------------------------------------

    // Frees the files and everything a run built, restores every option
    // default and makes the engine ready for a new run.
    void ResetEngine();
    // Closes outputs (removing one left empty, or one a failed run left
    // half-written) and inputs and frees what the run and the options built.
    void FreeResources() override;
    // Removes the output files of a run that has not ended, for a caller that
    // gives up on a run stuck in a library call; safe on any thread while the
    // run is stuck. Returns the files removed.
    std::vector<std::string> RemoveUnfinishedOutputs() { return created_.RemoveUnfinished(); }
    // As RemoveUnfinishedOutputs, finished outputs too: for a caller that
    // fails a run which hangs in its clean-up after it wrote them.
    std::vector<std::string> RemoveAllOutputs() { return created_.RemoveAll(); }

    // Called on the conversion thread with every decoded picture of outputs
    // that ask for it (the application's picture effects and watermarks).
    void SetOnCustomHook(TCustomHookEvent hook) { preprocessor_.SetCustomHook(std::move(hook)); }
    // Called on the conversion thread at most every preview interval.
    void SetOnPreviewBitmap(TPreviewBitmapEvent handler) { preview_.SetOnPreviewBitmap(std::move(handler)); }
    // pfPreview, pfPreviewBitmap; may change while a run is active.
    unsigned PreviewFlags() const { return preview_.Flags(); }
    void SetPreviewFlags(unsigned flags) { preview_.SetFlags(flags); }
    // Byte counts and frame statistics of the last run.
    const TTranscodeTotals& Totals() const { return totals_; }

    const std::string& LastErrMsg() const { return lastErrMsg_; }
    FrameHookChain& FrameHooks() { return hooks_; }

protected:
    bool Transcode() override;
    void CloseOpenCodecs() override;

    void Log(TLogLevel level, const std::string& msg) const;
    void LogFmt(TLogLevel level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

private:
    // Option handlers that are more than a field assignment.
    friend struct EngineOptionHandlers;
    void setBitrate(const std::string& name, const std::string& value);
    void setCrop(const std::string& name, const std::string& value);
    void setFrameHook(const std::string& value);
    void setBitstreamFilter(const std::string& name, const std::string& value);
    void setTarget(const std::string& value);
    OutputFile& lastOutput();

    // Input opening steps.
    bool failInput(const std::string& message);  // false, with LastErrMsg
    // Opens the next input and records what it found (InputFile::Found);
    // the option state is left as it is, apart from the per-file options
    // the input consumed.
    bool openInput(const std::string& fileName);
    const AVInputFormat* forcedInputFormat();
    bool openInputContainer(InputFile& input, const AVInputFormat* format);
    // Why opening or probing the input failed with err.
    std::string inputFailure(const InputFile& input, int err) const;
    bool forceInputDecoders(AVFormatContext& context);
    bool chooseProgram(AVFormatContext* ic);
    std::int64_t seekToStart(const InputFile& input);
    InputStreamProperties readStreamProperties(InputFile& input);
    InputStream inputStreamEntry(AVStream* st);
    InputPicture readVideoStream(AVStream* st, AVCodecContext& dec);
    void clearInputCodecOptions();

    // Output opening steps.
    struct OutputStreamChoice {
        bool Video = false;
        bool Audio = false;
        bool Subtitle = false;
    };
    int openOutput(const std::string& fileName, bool join);
    bool failOutput(const std::string& message);  // false, with LastErrMsg
    const AVOutputFormat* outputFormat(const OutputFile& output);
    std::optional<OutputStreamChoice> chooseOutputStreams(const AVOutputFormat& format, bool join);
    bool addOutputStreams(OutputFile& output, const OutputStreamChoice& use);
    void setOutputMetadata(AVFormatContext& oc);
    bool openOutputIO(OutputFile& output);
    // Before an output's file is opened: refuses one that is an input or an
    // earlier output, and, when existing files are kept, one that exists.
    bool claimOutputFile(OutputFile& output, const std::string& path);
    // Closes the outputs; removes the files of a failed run and those that got
    // no picture or sound.
    void closeOutputs();
    void setMuxingParameters(AVFormatContext& oc);
    void enterJoinMode(const std::shared_ptr<OutputFile>& output);
    // The inputs' length as the outputs take them; 0 when unknown.
    std::int64_t inputLength() const;
    TargetNorm targetNorm(const std::string& norm, const std::string& fallbackNorm) const;
    const AVStream* firstInputStream(AVMediaType type, bool firstOnly) const;
    bool defaultSubtitleEncoderFits(const AVOutputFormat& format, bool firstOnly) const;
    // The inputs hold a stream of the type that carries content (and, with
    // decodable, whose pixel format the stream scan found).
    bool inputCarries(AVMediaType type, bool firstOnly, bool decodable) const;
    AVStream* newStream(OutputFile& output);
    AVCodecContextPtr newEncoder(const AVCodec* codec, AVCodecID id, AVMediaType type);
    int recordedStrictness(AVMediaType type) const;

    // Stream creation steps. The option fields that describe the next
    // output stream of one kind:
    struct StreamKind {
        AVMediaType Type;
        std::string& CodecName;
        std::int32_t& StreamCopy;
        std::uint32_t CodecTag;
        std::string& Language;
        BsfChain& Bsfs;
        bool& Disable;
    };
    struct HeaderPlacement {
        bool Global = false;
        bool Local = false;
    };
    StreamKind streamKind(AVMediaType type);
    void forgetFailedStream(const StreamKind& kind, bool allocation);
    AVStream* addStream(OutputFile& output, const StreamKind& kind);
    AVStream* addCopyStream(OutputFile& output, const StreamKind& kind, OutputStream& rec);
    AVCodecContextPtr chooseEncoder(const StreamKind& kind, AVCodecID defaultId, OutputStream& rec);
    AVStream* addEncodedStream(OutputFile& output, const StreamKind& kind, OutputStream& rec,
                               AVCodecContextPtr enc);
    void finishStream(OutputFile& output, const StreamKind& kind, OutputStream rec, AVStream* st);
    AVCodecID guessedCodec(const OutputFile& output, AVMediaType type) const;
    HeaderPlacement videoHeaderPlacement(const AVOutputFormat& format);
    void setVideoEncoder(AVCodecContext& enc, HeaderPlacement headers, AVRational sar);
    AVPixelFormat videoPixelFormat(const AVCodecContext& enc) const;
    void setVideoRateControl(AVCodecContext& enc, const std::vector<RcOverrideEntry>& rcOverride);
    void setAudioEncoder(AVCodecContext& enc);

    EngineOptions options_;
    std::unique_ptr<GenericOptions> genericOptions_;
    FrameHookChain hooks_;

    std::vector<std::unique_ptr<InputFile>> inputs_;
    std::string partialNote_;  // kept from the inputs as they go
    std::array<std::unique_ptr<TAVProbe>, kMaxFiles> probes_;
    std::vector<std::shared_ptr<OutputFile>> outputs_;
    int outputStreamCount_ = 0;

    bool joinMode_ = false;
    bool filtersEnabled_ = false;
    bool keepExisting_ = false;
    CreatedOutputs created_;
    std::string lastErrMsg_;

    VideoPreprocessor preprocessor_{this};
    PreviewDispatcher preview_{this};
    std::unique_ptr<Transcoder> transcoder_;
    TTranscodeTotals totals_;
};

using TFFmpeg = TCustomFFmpeg;

}  // namespace kolmo
