// SPDX-License-Identifier: GPL-2.0-or-later
// Owning smart pointers for the media libraries' objects. Every object the
// engine, the probe and the player allocate from the libraries is held by one
// of these, so error paths never need a manual free.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "services/LibraryNames.h"

namespace kolmo {

struct AVFrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AVPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AVCodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
// An input format context opened with avformat_open_input.
struct AVInputFormatContextDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
// An output format context; closes its I/O context when the muxer does not
// own a custom one (AVFMT_FLAG_CUSTOM_IO).
struct AVOutputFormatContextDeleter {
    void operator()(AVFormatContext* p) const {
        if (p->pb && !(p->flags & AVFMT_FLAG_CUSTOM_IO) && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
// A format context that was never opened: option defaults, or an output
// context whose I/O context is owned elsewhere.
struct AVFormatContextDeleter {
    void operator()(AVFormatContext* p) const { avformat_free_context(p); }
};
// An I/O context from OpenLibraryIO (LibraryNames.h), plain or "unicode:".
struct LibraryIODeleter {
    void operator()(AVIOContext* p) const { CloseLibraryIO(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct AVAudioFifoDeleter {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
struct AVFilterGraphDeleter {
    void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
struct AVBSFContextDeleter {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct AVDictionaryDeleter {
    void operator()(AVDictionary* p) const { av_dict_free(&p); }
};
// A buffer pool goes once its last buffer has come back.
struct AVBufferPoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
// Memory from av_malloc and friends.
struct AVMemDeleter {
    void operator()(void* p) const { av_free(p); }
};

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVInputContextPtr = std::unique_ptr<AVFormatContext, AVInputFormatContextDeleter>;
using AVOutputContextPtr = std::unique_ptr<AVFormatContext, AVOutputFormatContextDeleter>;
using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;
using LibraryIOPtr = std::unique_ptr<AVIOContext, LibraryIODeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AVAudioFifoPtr = std::unique_ptr<AVAudioFifo, AVAudioFifoDeleter>;
using AVFilterGraphPtr = std::unique_ptr<AVFilterGraph, AVFilterGraphDeleter>;
using AVBSFContextPtr = std::unique_ptr<AVBSFContext, AVBSFContextDeleter>;
using AVMemPtr = std::unique_ptr<void, AVMemDeleter>;
using AVBufferPoolPtr = std::unique_ptr<AVBufferPool, AVBufferPoolDeleter>;

inline AVFramePtr makeFrame() { return AVFramePtr(av_frame_alloc()); }
inline AVPacketPtr makePacket() { return AVPacketPtr(av_packet_alloc()); }

// A dictionary owned by value: frees its entries on destruction.
class AVDict {
public:
    AVDict() = default;
    AVDict(const AVDict&) = delete;
    AVDict& operator=(const AVDict&) = delete;
    AVDict(AVDict&& o) noexcept : dict_(o.dict_) { o.dict_ = nullptr; }
    AVDict& operator=(AVDict&& o) noexcept {
        std::swap(dict_, o.dict_);
        return *this;
    }
    ~AVDict() { av_dict_free(&dict_); }

    void set(const char* key, const char* value, int flags = 0) {
        av_dict_set(&dict_, key, value, flags);
    }
    const char* get(const char* key) const {
        const AVDictionaryEntry* e = av_dict_get(dict_, key, nullptr, 0);
        return e ? e->value : nullptr;
    }
    int count() const { return av_dict_count(dict_); }
    AVDictionary* get() const { return dict_; }
    // For library calls that take AVDictionary** and may replace it.
    AVDictionary** addr() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

}  // namespace kolmo
