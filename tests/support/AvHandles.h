// SPDX-License-Identifier: GPL-2.0-or-later
// Owning handles for the media library objects the media maker and the clip
// reader allocate, and small dictionary helpers.
#pragma once

#include <memory>
#include <string>

#include "services/AVPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kolmo::testsupport {

// The engine's own owning pointers, under the names this folder uses.
using FramePtr = kolmo::AVFramePtr;
using PacketPtr = kolmo::AVPacketPtr;
using CodecContextPtr = kolmo::AVCodecContextPtr;
using InputContextPtr = kolmo::AVInputContextPtr;
using OutputContextPtr = kolmo::AVOutputContextPtr;
using SwsPtr = kolmo::SwsContextPtr;
using DictionaryPtr = std::unique_ptr<AVDictionary, kolmo::AVDictionaryDeleter>;

// The library's text for an error code.
inline std::string avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Sets one entry of a dictionary held by a DictionaryPtr (the library may
// reallocate the dictionary, so ownership passes through a raw pointer that no
// code between release and reset can leak).
inline int setEntry(DictionaryPtr& dict, const std::string& key, const std::string& value) {
    AVDictionary* raw = dict.release();
    const int ret = av_dict_set(&raw, key.c_str(), value.c_str(), 0);
    dict.reset(raw);
    return ret;
}

// Calls fn(AVDictionary**) on a dictionary held by a DictionaryPtr, for the
// library functions that consume the entries they recognise.
template <class Fn>
auto withDictionary(DictionaryPtr& dict, Fn&& fn) {
    AVDictionary* raw = dict.release();
    struct Restore {
        DictionaryPtr& owner;
        AVDictionary*& raw;
        ~Restore() { owner.reset(raw); }
    } restore{dict, raw};
    return fn(&raw);
}

// A single-threaded decoder for the stream, opened; nullptr for subtitles or
// when the library has none.
CodecContextPtr openDecoder(const AVStream* st);

}  // namespace kolmo::testsupport
