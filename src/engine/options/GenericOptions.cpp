// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/options/GenericOptions.h"

#include <algorithm>
#include <new>

#include "engine/options/OptionParsers.h"
#include "services/FFmpegLogger.h"
#include "services/TextHelpers.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace kolmo {

namespace {

// The libraries' media-type order and the option flag each type's table
// accepts (0: any option).
constexpr std::array<AVMediaType, 5> kTypes{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                            AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
constexpr std::array<int, 5> kMasks{AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                    AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// LegacyOptionFlags removes the audio flag from "b", "maxrate" and "minrate", so under these names
// the audio context's mask rejects them.
bool accepts(const AVOption& o, int mask) { return (LegacyOptionFlags(o) & mask) == mask; }

// An option's value as text; empty when the object has no such option.
std::string optionText(void* obj, const char* name, int searchFlags) {
    std::uint8_t* buf = nullptr;
    if (av_opt_get(obj, name, searchFlags, &buf) < 0 || !buf) return {};
    // av_opt_get hands over an allocated string; the owner frees it after the return value has
    // been built from it.
    const AVMemPtr owner(buf);
    return reinterpret_cast<const char*>(buf);
}

}  // namespace

// Each allocation is checked, so a constructed object has no null context and the other methods
// can use them without testing.
GenericOptions::GenericOptions(int swsFlags) {
    for (std::size_t k = 0; k < kTypes.size(); ++k) {
        codecs_[k].reset(avcodec_alloc_context3(nullptr));
        if (!codecs_[k]) throw std::bad_alloc();
        codecs_[k]->codec_type = kTypes[k];
        // Options shared by several media types hold one value per context:
        // give each context its own type's defaults (the video bit rate is not
        // the audio bit rate).
        if (kMasks[k]) av_opt_set_defaults2(codecs_[k].get(), kMasks[k], kMasks[k]);
    }
    format_.reset(avformat_alloc_context());
    if (!format_) throw std::bad_alloc();
    scaler_.reset(sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, swsFlags,
                                 nullptr, nullptr, nullptr));
    if (!scaler_) throw std::bad_alloc();
}

// The context stays owned by this object; a type outside the five gives nullptr.
AVCodecContext* GenericOptions::CodecDefaults(AVMediaType type) const {
    for (std::size_t k = 0; k < kTypes.size(); ++k)
        if (kTypes[k] == type) return codecs_[k].get();
    return nullptr;
}

// Searches in a fixed order: codec tables, container, scaler, then the prefixed form, each later
// stage only if nothing matched before. One name can therefore reach several codec contexts, but a
// container option of the same name is not touched once a codec table has accepted it.
GenericOptions::SetResult GenericOptions::setLibraryOption(const std::string& name,
                                                           const std::string& value,
                                                           const AVOption** found) {
    const AVOption* option = nullptr;
    int ret = 0;
    // Every codec table whose media flag the option carries.
    for (std::size_t k = 0; k < kTypes.size(); ++k) {
        const AVOption* o = av_opt_find(codecs_[k].get(), name.c_str(), nullptr, 0, 0);
        if (!o || !accepts(*o, kMasks[k])) continue;
        // Noted before the value is tried, so a refused value still counts as found and does not
        // fall through to the later tables.
        option = o;
        ret = av_opt_set(codecs_[k].get(), name.c_str(), value.c_str(), 0);
        // Stopping here keeps the error in ret from being overwritten by a later context's
        // success. Contexts already set keep the new value.
        if (ret < 0) break;
    }
    // Then the container and the scaler tables.
    if (!option) {
        if ((option = av_opt_find(format_.get(), name.c_str(), nullptr, 0, 0)))
            ret = av_opt_set(format_.get(), name.c_str(), value.c_str(), 0);
    }
    if (!option) {
        if ((option = av_opt_find(scaler_.get(), name.c_str(), nullptr, 0, 0)))
            ret = av_opt_set(scaler_.get(), name.c_str(), value.c_str(), 0);
    }
    // "a", "v" or "s" in front of a codec option names it for that media type
    // ("vb" is the video "b").
    if (!option && name.size() > 1) {
        AVCodecContext* ctx = nullptr;
        switch (name[0]) {
            case 'a': ctx = CodecDefaults(AVMEDIA_TYPE_AUDIO); break;
            case 'v': ctx = CodecDefaults(AVMEDIA_TYPE_VIDEO); break;
            case 's': ctx = CodecDefaults(AVMEDIA_TYPE_SUBTITLE); break;
            default: break;
        }
        // The option found has the plain name, so "vb" is recorded as "b", the name Apply later
        // looks up.
        if (ctx && (option = av_opt_find(ctx, name.c_str() + 1, nullptr, 0, 0)))
            ret = av_opt_set(ctx, name.c_str() + 1, value.c_str(), 0);
    }
    *found = option;
    if (!option) return SetResult::NotFound;
    return ret < 0 ? SetResult::Refused : SetResult::Set;
}

// Only the name is kept: Apply reads the value from the source context when it runs, so setting an
// option again needs no second entry.
void GenericOptions::record(const char* name) {
    if (std::find(recorded_.begin(), recorded_.end(), name) == recorded_.end())
        recorded_.emplace_back(name);
}

bool GenericOptions::Set(const std::string& name, const std::string& value) {
    if (Trim(name).empty() || Trim(value).empty()) return false;

    // The video context decides which flag words the library still knows. For "flags2",
    // "+fast+wpred" leaves "+fast" as the library value and defers "+wpred" if the library has
    // lost it.
    SplitOption split = SplitLegacyOption(name, value, CodecDefaults(AVMEDIA_TYPE_VIDEO));
    bool done = false;
    if (split.HasLibraryPart) {
        const AVOption* option = nullptr;
        switch (setLibraryOption(name, split.LibraryValue, &option)) {
            case SetResult::Refused:
                av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
                       name.c_str());
                // Leaves before the deferred parts are stored, so a refused library part adds
                // nothing to either list.
                return false;
            case SetResult::Set:
                record(option->name);
                if (CodecDefaults(AVMEDIA_TYPE_VIDEO)->debug || format_->debug)
                    TFFLogger::Logger().SetLogLevel(llDebug);
                done = true;
                break;
            // Not a failure yet: an old name such as "directpred" can still succeed through its
            // deferred part.
            case SetResult::NotFound:
                break;
        }
    }
    // Moving the elements out does not shrink the vector, so the empty() test below still tells
    // whether anything was deferred.
    for (auto& d : split.Deferred) legacy_.push_back(std::move(d));
    return done || !split.Deferred.empty();
}

// Copies values as text, and only for names that were set, so the target keeps its own defaults
// for the rest.
void GenericOptions::Apply(void* target, void* source, int flags) const {
    if (!target || !source) return;
    for (const std::string& name : recorded_) {
        const AVOption* o = av_opt_find(source, name.c_str(), nullptr, 0, 0);
        // Every requested bit must be present: for gaVideoEncoding (17), an option marked only for
        // video decoding (18) leaves 18 & 17 = 16 and is skipped.
        if (!o || (LegacyOptionFlags(*o) & flags) != flags) continue;
        std::uint8_t* buf = nullptr;
        if (av_opt_get(source, name.c_str(), 0, &buf) < 0 || !buf) continue;
        const AVMemPtr owner(buf);
        av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(buf), 0);
    }
}

void GenericOptions::applySetting(void* obj, const OptionSetting& setting, const char* targetName,
                                  const void* logSender) {
    std::string value = setting.Value;
    // av_opt_set replaces the whole string, so the present value is put in front: "keyint=50" and
    // "ratetol=0.4000" become "keyint=50:ratetol=0.4000".
    if (setting.Append) {
        const std::string current = optionText(obj, setting.Name.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (!current.empty()) value = current + ":" + value;
    }
    // The child search reaches the private options of the encoder or muxer, where many of the
    // translated names live. A failure is only logged, and the remaining settings still go in.
    const int ret = av_opt_set(obj, setting.Name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        TFFLogger::Logger().LogFmt(logSender, llWarning, "Option %s=%s could not be set on %s",
                                   setting.Name.c_str(), value.c_str(), targetName);
}

// Run this after the bit rate is set on the encoder: the rule for "bt" divides by it and yields no
// setting while it is 0. With 1000000 bits/s, a "bt" of 400000 becomes "ratetol=0.4000". Options
// go in the order they were given, so the later of two for the same target option wins unless it
// appends.
void GenericOptions::ApplyLegacy(AVCodecContext* encoder, const AVCodec* codec, LegacyKind kind,
                                 const void* logSender) const {
    if (!encoder || !codec) return;
    for (const LegacyOption& option : legacy_) {
        if (option.Kind != kind) continue;
        for (const OptionSetting& s : TranslateLegacyOption(option, codec->name, encoder))
            applySetting(encoder, s, codec->name, logSender);
    }
}

void GenericOptions::ApplyLegacy(AVFormatContext* output, const void* logSender) const {
    if (!output || !output->oformat) return;
    for (const LegacyOption& option : legacy_) {
        if (option.Kind != LegacyKind::Format) continue;
        // The muxer's name selects the table entry: "muxrate" reaches "mpegts", while for a muxer
        // outside the entry's list the translation is empty and nothing is set. No encoder is
        // involved, hence the nullptr.
        for (const OptionSetting& s : TranslateLegacyOption(option, output->oformat->name, nullptr))
            applySetting(output, s, output->oformat->name, logSender);
    }
}

}  // namespace kolmo
