// SPDX-License-Identifier: GPL-2.0-or-later
// The probe's life cycle: loading and attaching a container, closing it, and
// the size and stream counters; the plain questions about the open file.
#include "probe/CustomAVProbe.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "probe/ProbeHelpers.h"
#include "services/FFmpegLoader.h"
#include "services/Formatting.h"
#include "services/LibraryNames.h"
#include "services/StopFlags.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kolmo {


namespace {

constexpr int kProbeBytes = 1 << 20;  // as much as the demuxers' own detection reads

// Whether any demuxer claims the file with some confidence. The libraries
// report a file nobody recognises as invalid data, like a damaged file of a
// known format; this tells the two apart.
bool recognisedByAnyDemuxer(const std::string& libraryName) {
    AVIOContext* raw = nullptr;
    if (OpenLibraryIO(&raw, libraryName, AVIO_FLAG_READ) < 0) return true;
    LibraryIOPtr io(raw);
    std::vector<unsigned char> buffer(kProbeBytes + AVPROBE_PADDING_SIZE, 0);
    const int got = avio_read(io.get(), buffer.data(), kProbeBytes);
    AVProbeData data{};
    data.filename = libraryName.c_str();
    data.buf = buffer.data();
    data.buf_size = got > 0 ? got : 0;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&data, 1, &score);
    return format && score >= AVPROBE_SCORE_RETRY;
}

}  // namespace

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() {
    // Virtual calls reach this class only here; subclasses close their own
    // parts in their destructors.
    TCustomAVProbe::CloseFile();
}

void TCustomAVProbe::CheckLibraries() {
    static const struct {
        TLibraryIndex library;
        const char* message;
    } required[] = {
        {libAVCodec, "LibAVCodec not loaded."},
        {libAVFormat, "LibAVFormat not loaded."},
        {libAVUtil, "LibAVUtil not loaded."},
        {libSWScale, "LibSwScale not loaded."},
    };
    for (const auto& r : required)
        if (!FFLoader().IsLoaded(r.library)) throw std::runtime_error(r.message);
}

void TCustomAVProbe::ReportError(TLogLevel level, const std::string& message) {
    lastErrorMessage_ = message;
    Log(this, level, message);
}

bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
    CheckLibraries();
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = av_find_input_format(formatName.c_str());
        if (!format) {
            lastErrorMessage_ = "Unknown input format: " + formatName;
            return false;
        }
    }

    auto fail = [&](TLogLevel level, const std::string& message) {
        ReportError(level, message);
        CloseFile();
        return false;
    };

    const std::string libraryName = ToLibraryName(fileName);
    AVInputContextPtr context(avformat_alloc_context());
    if (!context) return fail(llError, ErrorText(fileName, AVERROR(ENOMEM)));
    context->flags |= AVFMT_FLAG_NONBLOCK;
    // A stop of the whole process ends the opening and the stream scan.
    context->interrupt_callback = GlobalStopInterrupt();

    // Local files and pipes are read in short waits that look at the stop
    // and the time-out; "unicode:" names otherwise through an I/O context of
    // our own. Either must outlive the demuxer.
    const bool forcedNoFile = format && (format->flags & AVFMT_NOFILE);
    if (const std::optional<std::string> local = LocalPath(libraryName); local && !forcedNoFile) {
        int err = 0;
        watch_ = WatchedInput::Open(*local, context->interrupt_callback, readTimeoutUs_, err);
        if (err < 0) return fail(llError, ErrorText(fileName, err));
        if (watch_) context->pb = watch_->IO();
    }
    LibraryIOPtr io;
    if (!context->pb && IsUnicodeName(libraryName)) {
        AVIOContext* pb = nullptr;
        const int ret = OpenLibraryIO(&pb, libraryName, AVIO_FLAG_READ);
        if (ret < 0) return fail(llError, ErrorText(fileName, ret));
        io.reset(pb);
        context->pb = pb;
    }

    AVFormatContext* raw = context.release();
    int ret = avformat_open_input(&raw, libraryName.c_str(), format, nullptr);
    if (ret < 0) {
        // The library has freed the context.
        // (A pipe cannot be read twice: its data went to the demuxer.)
        const bool readAgain = !watch_ || watch_->IO()->seekable;
        if (ret == AVERROR_INVALIDDATA && !format && readAgain && !recognisedByAnyDemuxer(libraryName))
            ret = AVERROR_DEMUXER_NOT_FOUND;
        return fail(llError, openFailure(fileName, ret));
    }
    io_ = std::move(io);
    ownedContext_.reset(raw);
    context_ = raw;
    ownsContext_ = true;

    // No codec lock here: the libraries serialise the decoder set-up this
    // does themselves, and a slow file must not hold up other codec opens.
    ret = avformat_find_stream_info(context_, nullptr);
    // A scan cut off by a stall or a stop may still have found something:
    // it is no answer about the file.
    const bool stalled = (watch_ && watch_->TimedOut()) || Interrupted(context_->interrupt_callback);
    if (ret < 0 || stalled) {
        lastErrorMessage_ = stalled ? openFailure(fileName, ret) : fileName + ": could not find codec parameters";
        CloseFile();
        return false;
    }

    Refresh();
    forcedFormatName_ = formatName;
    return true;
}

std::string TCustomAVProbe::openFailure(const std::string& fileName, int err) const {
    if (watch_ && watch_->TimedOut()) return fileName + ": " + watch_->StallMessage();
    if (GlobalStopRequested()) return fileName + ": the opening was stopped";
    return ErrorText(fileName, err);
}

void TCustomAVProbe::closeContext() {
    // Only what LoadFile opened is held here; an attached container is
    // merely forgotten.
    ownedContext_.reset();
    io_.reset();
    watch_.reset();
    context_ = nullptr;
    ownsContext_ = false;
}

void TCustomAVProbe::CloseFile() {
    forcedFormatName_.clear();
    closeContext();  // also what a failed opening left
    Refresh();
}

void TCustomAVProbe::AttachContext(AVFormatContext* context) {
    CheckLibraries();
    CloseFile();
    ownsContext_ = false;
    context_ = context;
    Refresh();
}

void TCustomAVProbe::Refresh() {
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (!context_) return;

    // The size the I/O layer reports, else the size of the file on disk.
    const std::int64_t containerSize = context_->pb ? avio_size(context_->pb) : -1;
    if (containerSize > 0) {
        fileSize_ = containerSize;
    } else {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path path(FromLibraryName(context_->url ? context_->url : ""));
        if (!path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec)) {
            const auto size = fs::file_size(path, ec);
            fileSize_ = ec ? -1 : static_cast<std::int64_t>(size);
        } else {
            fileSize_ = containerSize < 0 ? -1 : containerSize;
        }
    }

    streamCount_ = static_cast<std::int32_t>(context_->nb_streams);
    programCount_ = static_cast<std::int32_t>(context_->nb_programs);
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                ++videoStreamCount_;
                if (firstVideoStream_ < 0) firstVideoStream_ = i;
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++audioStreamCount_;
                if (firstAudioStream_ < 0) firstAudioStream_ = i;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++subtitleStreamCount_;
                if (firstSubtitleStream_ < 0) firstSubtitleStream_ = i;
                break;
            default:
                break;
        }
    }
}

std::string TCustomAVProbe::FileName() {
    if (!context_) {
        ReportError(llWarning, "file not loaded.");
        return {};
    }
    return FromLibraryName(context_->url ? context_->url : "");
}

std::string TCustomAVProbe::FormatName() {
    if (!context_) {
        ReportError(llWarning, "file not loaded.");
        return {};
    }
    return context_->iformat && context_->iformat->name ? context_->iformat->name : "";
}

const AVStream* TCustomAVProbe::checkedStream(int index) {
    if (!context_) {
        ReportError(llWarning, "file not loaded.");
        return nullptr;
    }
    if (index < 0 || index >= streamCount_) {
        ReportError(llError, StrFormat("stream index #%d is invalid.", index));
        return nullptr;
    }
    return context_->streams[index];
}

bool TCustomAVProbe::IsAudioStream(int streamIndex) {
    const AVStream* st = checkedStream(streamIndex);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool TCustomAVProbe::IsVideoStream(int streamIndex) {
    const AVStream* st = checkedStream(streamIndex);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

AVStream* TCustomAVProbe::queryStream(int& index, AVMediaType type) {
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    if (!context_) {
        ReportError(llWarning, "file not loaded.");
        return nullptr;
    }
    if (index == -1) {
        index = audio ? firstAudioStream_ : firstVideoStream_;
        if (index < 0) {
            ReportError(llError, audio ? "no audio stream." : "no video stream.");
            return nullptr;
        }
    }
    if (index < 0 || index >= streamCount_) {
        ReportError(llError, StrFormat("stream index #%d is invalid.", index));
        return nullptr;
    }
    AVStream* st = context_->streams[index];
    if (st->codecpar->codec_type != type) {
        ReportError(llError, StrFormat(audio ? "stream #%d is not audio stream."
                                          : "stream #%d is not video stream.",
                                    index));
        return nullptr;
    }
    return st;
}

}  // namespace kolmo
