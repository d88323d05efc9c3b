// SPDX-License-Identifier: GPL-2.0-or-later
// A read that fails in the middle of an input (a disk or network share that
// breaks off) ends the run with the system's message instead of passing for
// the end of the file; asked to ignore errors, the run keeps what it read.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "EngineTestHelpers.h"
#include "TranscodeHarness.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/mem.h>
}

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

// An input read through an I/O layer of its own, which fails every read once
// an allowance of bytes has been read.
class FailingSource {
public:
    // Opening and the stream scan run here with the allowance still at its maximum, so they never
    // meet the simulated error; a test sets the limit afterwards.
    FailingSource(const fs::path& path, const std::string& name) : file_(std::fopen(path.c_str(), "rb")) {
        if (!file_) throw std::runtime_error("cannot read " + path.string());
        // The buffer has to come from av_malloc because the I/O layer may replace it with another
        // one. That is why the destructor frees io_->buffer and not this pointer.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &FailingSource::read, nullptr, &FailingSource::seek);
        AVFormatContext* ic = avformat_alloc_context();
        // Setting pb before the open makes the demuxer read through this object. Closing the input
        // then leaves pb alone, so the destructor has to free it.
        ic->pb = io_;
        if (avformat_open_input(&ic, nullptr, nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + name);
        // Ownership moves after the open has succeeded; a failed avformat_open_input frees the
        // context itself.
        input_.Context.reset(ic);
        avformat_find_stream_info(ic, nullptr);
        input_.FileName = name;
    }
    ~FailingSource() {
        // The demuxer goes first, as it still refers to io_; then the buffer, its context, and
        // last the file that the callbacks read.
        input_.Context.reset();
        av_freep(&io_->buffer);
        avio_context_free(&io_);
        std::fclose(file_);
    }
    // The I/O context holds the address of this object, and the destructor frees io_ and file_; a
    // copy would free both twice.
    FailingSource(const FailingSource&) = delete;
    FailingSource& operator=(const FailingSource&) = delete;

    // Counts from this call on: bytes read during the opening are not part of the allowance.
    void FailAfter(std::int64_t bytes) { allowance_ = bytes; }
    InputFile* Input() { return &input_; }

private:
    static constexpr int kBufferSize = 4096;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<FailingSource*>(opaque);
        // Once the allowance is used up each read fails, also after a seek, because seeking gives
        // nothing back.
        if (self->allowance_ <= 0) return AVERROR(EIO);
        // The last good read is cut to what is left: with 1000 bytes of allowance a request for
        // 4096 returns 1000, and the next one fails.
        const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(std::min<std::int64_t>(size, self->allowance_)),
                                         self->file_);
        self->allowance_ -= static_cast<std::int64_t>(n);
        // An empty read is the real end of the file and must be told as AVERROR_EOF, distinct from
        // the EIO above.
        return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<FailingSource*>(opaque);
        // A query for the size, not a move: the position is saved and put back, or the next read
        // would start at the end of the file.
        if (whence & AVSEEK_SIZE) {
            const long at = std::ftell(self->file_);
            std::fseek(self->file_, 0, SEEK_END);
            const long size = std::ftell(self->file_);
            std::fseek(self->file_, at, SEEK_SET);
            return size;
        }
        // AVSEEK_FORCE is a flag added to whence that fseek does not know, so it is masked out.
        return std::fseek(self->file_, offset, whence & ~AVSEEK_FORCE) == 0 ? std::ftell(self->file_) : -1;
    }

    std::FILE* file_;
    AVIOContext* io_ = nullptr;
    std::int64_t allowance_ = INT64_MAX;
    InputFile input_;
};

}  // namespace

TEST(ReadErrors, AReadErrorInTheMiddleFailsTheRunUnlessErrorsAreIgnored) {
    TempDir dir;
    ClipSpec spec = h264Aac(4.0);
    spec.container = "matroska";
    const fs::path src = dir.file("src.mkv");
    makeClip(src, spec);
    HarnessOutput out;
    out.videoCodec = "mpeg4";
    out.audioCodec = "mp2";
    for (const bool ignore : {false, true}) {
        // Each pass needs a fresh source, since a run uses up both the read position and the
        // allowance.
        FailingSource source(src, "share/src.mkv");
        source.FailAfter(static_cast<std::int64_t>(fs::file_size(src) / 3));
        if (ignore) source.Input()->Context->error_recognition |= AV_EF_IGNORE_ERR;
        const fs::path output = dir.file(ignore ? "kept.avi" : "failed.avi");
        if (!ignore) {
            // The message names the input by the FileName given to the source, not by the path of
            // the file on disk.
            EXPECT_EQ(errorOf([&] { RunTranscodeOver({source.Input()}, output, out); }), "share/src.mkv: I/O error");
            continue;
        }
        const HarnessResult r = RunTranscodeOver({source.Input()}, output, out);
        EXPECT_TRUE(r.finished);
        const ClipInfo info = readClip(output);
        ASSERT_NE(info.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_GT(info.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 0);
        EXPECT_LT(info.durationSeconds(), 3.5) << "only what was read before the error";
    }
}
