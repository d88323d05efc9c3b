// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/CustomFFmpeg.h"

#include <cstdarg>
#include <cstdio>

#include "engine/options/CodecLookup.h"
#include "engine/options/InputDefaults.h"
#include "engine/options/LegacyNames.h"
#include "engine/options/OptionParsers.h"
#include "engine/pipeline/Transcoder.h"
#include "services/TextHelpers.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

namespace kolmo {

// Sets up and tears down the conversion engine and carries out the option handlers that need more
// than an assignment. Plain settings live in options_, library options in a GenericOptions object
// built from the current SwsFlags, so the defaults must be restored before that object is made.
// Refusals travel two ways: a failed codec lookup returns false and leaves its text in
// lastErrMsg_, while bad crops, hooks and bitstream filters throw FFmpegException. A successfully
// opened input feeds what it found back into options_.
TCustomFFmpeg::TCustomFFmpeg() {
    RestoreOptionDefaults();
    CreateOptionContexts();
}

TCustomFFmpeg::~TCustomFFmpeg() {
    // The run needs this object: it ends before anything here goes.
    ShutdownRun();
    // Inside a destructor this virtual call resolves to this class's own version.
    FreeResources();
}

void TCustomFFmpeg::Log(TLogLevel level, const std::string& msg) const {
    TFFLogger::Logger().Log(this, level, msg);
}

void TCustomFFmpeg::LogFmt(TLogLevel level, const char* fmt, ...) const {
    if (!TFFLogger::Logger().Passes(level)) return;
    // A message longer than 1023 characters is cut to fit and still terminated.
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    Log(level, buf);
}

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
    if (!openInput(fileName)) return false;
    // Reached only after a successful open, when the new input is the last in the list.
    TakeInputDefaults(options_, inputs_.back()->Found);
    return true;
}

// Replaces options_ only; the generic option contexts are not rebuilt here.
void TCustomFFmpeg::RestoreOptionDefaults() { options_ = EngineOptions{}; }

std::int64_t TCustomFFmpeg::ParseTime(const std::string& optionName, const std::string& text,
                                      bool isDuration) const {
    // The qualified name reaches the free function; unqualified, the call would find this member
    // and recurse.
    return kolmo::ParseTime(optionName, text, isDuration);
}

// ---- Generic options --------------------------------------------------------

void TCustomFFmpeg::CreateOptionContexts() {
    genericOptions_ = std::make_unique<GenericOptions>(options_.SwsFlags);
}

void TCustomFFmpeg::FreeOptionContexts() { genericOptions_.reset(); }

GenericOptions& TCustomFFmpeg::OptionContexts() {
    // Makes the contexts again after FreeOptionContexts, so non-const callers can rely on getting
    // them. The const overload cannot create them and throws instead, which RecordedNames passes
    // on.
    if (!genericOptions_) CreateOptionContexts();
    return *genericOptions_;
}

const GenericOptions& TCustomFFmpeg::OptionContexts() const {
    if (!genericOptions_) throw FFmpegException("The generic option contexts are not created");
    return *genericOptions_;
}

bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
    return OptionContexts().Set(name, value);
}

void TCustomFFmpeg::ApplyGenericOptions(void* target, void* source, int flags) {
    OptionContexts().Apply(target, source, flags);
}

const std::vector<std::string>& TCustomFFmpeg::RecordedNames() const {
    return OptionContexts().RecordedNames();
}

bool TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, int strictness, bool encoder,
                              AVCodecID& id, const AVCodec** codec) {
    const CodecLookupResult found = FindCodecByName(name, type, strictness, encoder);
    if (!found.Ok) {
        // On failure id and codec keep their old values.
        lastErrMsg_ = found.Message;
        return false;
    }
    if (found.Codec && name != found.Codec->name)
        LogFmt(llVerbose, "Using %s '%s' for '%s'", encoder ? "encoder" : "decoder", found.Codec->name,
               name.c_str());
    id = found.Id;
    if (codec) *codec = found.Codec;
    return true;
}

// ---- Option setters -------------------------------------------------------------

void TCustomFFmpeg::SetCodecName(AVMediaType kind, const std::string& value) {
    if (value.empty()) return;
    const StreamKind fields = streamKind(kind);
    // Writing through the const struct works because its members are references. Clearing first
    // makes "copy" drop an encoder named earlier.
    fields.CodecName.clear();
    if (value == "copy")
        fields.StreamCopy = 1;
    else
        fields.CodecName = value;
}

void TCustomFFmpeg::setBitrate(const std::string& name, const std::string& value) {
    if (!SetGenericOption(name, value)) return;
    AVCodecContext* defaults =
        OptionContexts().CodecDefaults(name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    std::int64_t bitrate = 0;
    // Checks the stored number rather than the text: a stored 128 draws the warning, 128000 does
    // not. The value is kept either way.
    if (av_opt_get_int(defaults, "b", 0, &bitrate) >= 0 && bitrate < 1000)
        Log(llWarning,
            "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TCustomFFmpeg::setCrop(const std::string& name, const std::string& value) {
    const std::int32_t crop = ParseInt32(value);
    // Zero and negative values are ignored and leave an earlier band in place.
    if (crop <= 0) return;
    const bool vertical = name == "croptop" || name == "cropbottom";
    std::int32_t& size = vertical ? options_.FrameHeight : options_.FrameWidth;
    std::int32_t& band = name == "croptop"      ? options_.CropTop
                         : name == "cropbottom" ? options_.CropBottom
                         : name == "cropleft"   ? options_.CropLeft
                                                : options_.CropRight;
    // A band given again replaces the earlier one: measure against the size
    // without it, so the picture is not cropped twice.
    const std::int32_t available = size + band;
    // At least one row or column must remain. With height 480, croptop 16 leaves 464; croptop 32
    // afterwards measures against 464 + 16 = 480 and leaves 448. While the size is still 0 and no
    // band is set, any positive crop is refused, so the size must be known first.
    if (crop >= available)
        throw FFmpegException(vertical
                                  ? "Vertical crop dimensions are outside the range of the original "
                                    "image.\nRemember to crop first and scale second."
                                  : "Horizontal crop dimensions are outside the range of the original "
                                    "image.\nRemember to crop first and scale second.");
    Log(llWarning, "CropXXX is deprecated in favor of the crop avfilter");
    band = crop;
    size = available - crop;
}

void TCustomFFmpeg::setFrameHook(const std::string& value) {
    std::vector<std::string> words = SplitHookArguments(value);
    std::vector<char*> argv;
    // The pointers borrow the buffers of words, which must not change before Add returns.
    for (std::string& w : words) argv.push_back(w.data());
    // The list ends in a null pointer like the argv of main, and the count passed to Add leaves it
    // out.
    argv.push_back(nullptr);
    if (words.empty() || hooks_.Add(static_cast<int>(words.size()), argv.data()) != 0)
        throw FFmpegException("Failed to add video hook function: " + value);
    options_.HookEnabled = true;
}

void TCustomFFmpeg::setBitstreamFilter(const std::string& name, const std::string& value) {
    if (value.empty() || value[0] == '=') return;
    BsfSpec spec = ParseBsfSpec(value);
    // Looking the name up now refuses an unknown filter when the option is set, before anything
    // joins the chain.
    if (!av_bsf_get_by_name(spec.Name.c_str()))
        throw FFmpegException("Unknown bitstream filter " + Trim(value));
    BsfChain& chain = name[0] == 'v'   ? options_.VideoBsfChain
                      : name[0] == 'a' ? options_.AudioBsfChain
                                       : options_.SubtitleBsfChain;
    // Filters are appended, so a chain keeps the order in which its options were given.
    chain.push_back(std::move(spec));
}

void TCustomFFmpeg::setTarget(const std::string& value) {
    const std::string text = Trim(value);
    std::string norm = "auto";
    std::string type = text;
    for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
        const std::string p(prefix);
        if (text.compare(0, p.size(), p) == 0) {
            // Drops the hyphen: "pal-dvd" becomes norm "pal" and type "dvd", while a plain "dvd"
            // keeps "auto".
            norm = p.substr(0, p.size() - 1);
            type = text.substr(p.size());
            break;
        }
    }
    SetTarget(type, norm, "ntsc");
}

OutputFile& TCustomFFmpeg::lastOutput() {
    // Calling back() on an empty vector is undefined, so this check must come first.
    if (outputs_.empty()) throw FFmpegException("At least one output file must be specified");
    return *outputs_.back();
}

int TCustomFFmpeg::InputStreamCount() const {
    int n = 0;
    for (const auto& in : inputs_) n += static_cast<int>(in->Streams.size());
    return n;
}

}  // namespace kolmo
