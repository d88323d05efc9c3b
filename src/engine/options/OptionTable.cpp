// SPDX-License-Identifier: GPL-2.0-or-later
// The option vocabulary: one table from option name to its handler. Names
// not in the table are the media libraries' own options (SetGenericOption).
#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <vector>


#include "engine/CustomFFmpeg.h"
#include "engine/options/OptionArity.h"
#include "engine/options/OptionParsers.h"
#include "services/FileUtil.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo {

using OptionHandler = void (*)(TCustomFFmpeg& engine, const std::string& name, const std::string& value);

// Handlers that use the engine's private setters.
struct EngineOptionHandlers {
    // The name is passed on with the value because "b", "vb" and "ab" all lead here, and only the
    // name tells the setter which of them was given.
    static void bitrate(TCustomFFmpeg& e, const std::string& n, const std::string& v) { e.setBitrate(n, v); }
    // Shared by "croptop", "cropbottom", "cropleft" and "cropright"; the name carries the side.
    static void crop(TCustomFFmpeg& e, const std::string& n, const std::string& v) { e.setCrop(n, v); }
    static void frameHook(TCustomFFmpeg& e, const std::string&, const std::string& v) { e.setFrameHook(v); }
    // One handler for "absf", "vbsf" and "sbsf", so the name has to reach the setter to tell the
    // three apart.
    static void bitstreamFilter(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
        e.setBitstreamFilter(n, v);
    }
    static void target(TCustomFFmpeg& e, const std::string&, const std::string& v) { e.setTarget(v); }
    // Acts on the engine at once instead of storing a field: the stream goes to whatever
    // lastOutput() returns at that moment, so the place of this option among the others matters.
    // The value is ignored. The audio and subtitle handlers below work the same way.
    static void newVideo(TCustomFFmpeg& e, const std::string&, const std::string&) {
        e.NewVideoStream(e.lastOutput());
    }
    static void newAudio(TCustomFFmpeg& e, const std::string&, const std::string&) {
        e.NewAudioStream(e.lastOutput());
    }
    static void newSubtitle(TCustomFFmpeg& e, const std::string&, const std::string&) {
        e.NewSubtitleStream(e.lastOutput());
    }
};

namespace {

using O = EngineOptions;

// ---- Field setters ------------------------------------------------------------

template <auto Field>
void intField(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Field is a pointer to member fixed at compile time, so each table row gets its own plain
    // function that fits OptionHandler, with no captured state. Parsing comes before the
    // assignment, so a value that makes the parser throw leaves the old setting in place.
    e.Options().*Field = ParseInt32(v);
}
template <auto Field>
void int64Field(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // For settings such as LimitFileSize, where a 32-bit number would end at 2 GiB.
    e.Options().*Field = ParseInt64(v);
}
template <auto Field>
void floatField(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    e.Options().*Field = ParseFloat(v);
}
template <auto Field>
void flagField(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // The value decides here, so the option can also turn a flag off again; compare setTrue, which
    // can only turn one on.
    e.Options().*Field = ParseFlag(v);
}
template <auto Field>
void setTrue(TCustomFFmpeg& e, const std::string&, const std::string&) {
    // The value is not looked at: giving the option is enough, and "copyts" with the value "0"
    // still sets CopyTs.
    e.Options().*Field = true;
}
template <auto Field>
void textField(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Stored as given, without a check; an empty value therefore clears an earlier one.
    e.Options().*Field = v;
}
template <int Index>
void maxFrames(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // "vframes", "aframes" and "dframes" share one array; Index, one of the mf constants, picks
    // the slot when the table is built.
    e.Options().MaxFrames[Index] = ParseInt32(v);
}
template <auto Field>
void durationField(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
    // The option name goes along to ParseTime, which does the parsing for all time options. The
    // final true is also what recordingTime passes, while recTimestamp passes false.
    e.Options().*Field = e.ParseTime(n, v, true);
}
template <AVMediaType Kind>
void codecName(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Goes through SetCodecName and not straight to a field, the same route that presets and disc
    // targets take, so a codec is chosen in one way whatever names it.
    e.SetCodecName(Kind, v);
}
template <auto Field>
void codecTag(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
    // The first letter of the option name picks the word handed to the parser: "vtag" gives
    // "video", "atag" gives "audio", and what remains, "stag", gives "subtitle". A new tag option
    // with another first letter would be taken as a subtitle one.
    const char* kind = n[0] == 'v' ? "video" : n[0] == 'a' ? "audio" : "subtitle";
    e.Options().*Field = ParseCodecTag(v, kind);
}
template <auto Field>
void matrix(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    e.Options().*Field = ParseMatrix(v);
}
// "ar", "ac": only positive values count.
template <auto Field>
void positiveIntField(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Zero or a negative number is dropped without an error and the earlier value stays: "ar" with
    // 44100 followed by "ar" with 0 leaves 44100.
    const std::int32_t n = ParseInt32(v);
    if (n > 0) e.Options().*Field = n;
}

// "burnsubs=N,FILE": draw subtitle stream N of FILE (counted among its
// subtitle streams) into the picture.
void burnSubtitles(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Only the first comma separates, so the file name may hold commas itself. "2,a,b.srt" has its
    // comma at position 1 and gives index 2 and the file "a,b.srt".
    const auto comma = v.find(',');
    // The second test catches a missing file name: in "2," the comma is at 1 and the size is 2, so
    // nothing follows it.
    if (comma == std::string::npos || comma + 1 == v.size())
        throw FFmpegException("burnsubs takes STREAM,FILE: " + v);
    e.Options().BurnSubtitlesIndex = ParseInt32(v.substr(0, comma));
    e.Options().BurnSubtitlesFile = v.substr(comma + 1);
}

// ---- Options that only log or refuse ----------------------------------------

void doNothing(TCustomFFmpeg& e, const std::string& n, const std::string&) {
    // Listing these names in the table keeps them away from SetGenericOption, and the log shows
    // that the option was seen but has no effect.
    Log(&e, llInfo, "Do nothing: option - " + n);
}
void logLevel(TCustomFFmpeg&, const std::string&, const std::string& v) {
    // The logger reports an unknown level with std::invalid_argument; it is turned into
    // FFmpegException here so that callers meet the same exception type as from the other
    // handlers.
    try {
        TFFLogger::Logger().SetLogLevelByName(v);
    } catch (const std::invalid_argument& err) {
        throw FFmpegException(err.what());
    }
}
void timeLimit(TCustomFFmpeg& e, const std::string&, const std::string&) {
    // Only a warning, so a set of options that contains this one still goes through, unlike the
    // padding options, which stop it.
    Log(&e, llWarning, "Warning: -timelimit not implemented on Windows");
}
void padding(TCustomFFmpeg&, const std::string&, const std::string&) {
    throw FFmpegException("Please use vfilters=pad");
}

// ---- File, time and run options ---------------------------------------------------

void format(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // An empty value keeps the format chosen before.
    if (v.empty()) return;
    // The old name is translated into two settings: the compatibility flag and the format
    // "image2". Any other name is stored unchecked.
    if (v == "pgmyuv") {
        e.Options().PgmyuvCompat = true;
        Log(&e, llInfo, "pgmyuv format is deprecated, use image2");
        e.Options().ForcedFormatName = "image2";
    } else {
        e.Options().ForcedFormatName = v;
    }
}
void streamMap(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    auto& maps = e.Options().StreamMaps;
    // Tested before the new entry is added, so the list can reach kMaxStreamMaps entries but not
    // pass it. Each use of the option appends one map, in the order given.
    if (maps.size() >= static_cast<std::size_t>(kMaxStreamMaps))
        throw FFmpegException("Too many stream maps (at most " + std::to_string(kMaxStreamMaps) + ")");
    maps.push_back(ParseStreamMap(v));
}
void metaDataMap(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    auto& maps = e.Options().MetaDataMaps;
    // Same rule as for stream maps: the list may fill up to the limit, and the next entry throws.
    if (maps.size() >= static_cast<std::size_t>(kMaxMetaDataMaps))
        throw FFmpegException("Too many meta data maps (at most " + std::to_string(kMaxMetaDataMaps) + ")");
    maps.push_back(ParseMetaDataMap(v));
}
void recordingTime(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
    const std::int64_t t = e.ParseTime(n, v, true);
    // AV_NOPTS_VALUE stands for no time, so both the limit and the total duration stay as they
    // were. Otherwise the two are set together, and a change to one should keep the other in step.
    if (t == AV_NOPTS_VALUE) return;
    e.Options().RecordingTime = t;
    e.SetTotalDuration(t);
}
void tsScale(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    const auto [stream, scale] = ParseTsScale(v);
    // The number of inputs so far is the index of the next one, so the scale applies to the file
    // added after this option. With two inputs present, file is 2, the third row. The option must
    // therefore come before its input.
    const int file = e.InputFileCount();
    // Keeps the row index inside InputTsScale. The stream index is not tested here, so
    // ParseTsScale has to deliver one that fits.
    if (file >= kMaxFiles)
        throw FFmpegException("Too many input files (at most " + std::to_string(kMaxFiles) + ")");
    e.Options().InputTsScale[static_cast<std::size_t>(file)][static_cast<std::size_t>(stream)] = scale;
}
void recTimestamp(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
    // Microseconds become whole seconds, rounded to the nearest: 1400000 gives 1, and 1500000
    // gives 2 because llround rounds halves away from zero.
    e.Options().RecTimestamp =
        static_cast<std::int64_t>(std::llround(static_cast<double>(e.ParseTime(n, v, false)) / 1000000.0));
}
void metadata(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Each use adds a pair; a repeated key is not merged or replaced here.
    e.Options().Metadata.push_back(ParseMetadataPair(v));
}

// ---- Video options ------------------------------------------------------------

void frameRate(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // An empty value keeps the rate set before. SetTarget relies on this field too: when no norm
    // is named, targetNorm looks at this rate first.
    if (!v.empty()) e.Options().FrameRate = ParseFrameRate(v);
}
void frameSize(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    if (v.empty()) return;
    // Both numbers are parsed before either is stored, so a malformed size cannot leave a new
    // width beside an old height.
    const auto [w, h] = ParseFrameSize(v);
    e.Options().FrameWidth = w;
    e.Options().FrameHeight = h;
}
void aspect(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // SetTarget reads a ratio of 0 as not given and fills in the disc's own, so an aspect set
    // before "target" is kept.
    if (!v.empty()) e.Options().FrameAspectRatio = ParseAspectRatio(v);
}
void pixelFormat(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // "list" is a query: it logs the table of formats and returns with the chosen format
    // unchanged.
    if (v == "list") {
        Log(&e, llInfo, "name       nb_components nb_bits");
        // Passing nullptr starts the walk over FFmpeg's format descriptors, and a null result ends
        // it.
        for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d)) {
            char line[128];
            std::snprintf(line, sizeof line, "%-11s %5d %9d", d->name, d->nb_components,
                          av_get_bits_per_pixel(d));
            Log(&e, llInfo, line);
        }
        return;
    }
    const AVPixelFormat fmt = av_get_pix_fmt(v.c_str());
    // Thrown before anything is stored, so an unknown name leaves the earlier format and its flag
    // alone.
    if (fmt == AV_PIX_FMT_NONE) throw FFmpegException("Unknown pixel format requested: " + v);
    e.Options().FramePixFmt = fmt;
    // Marks the format as asked for and not just a default. A disc or DV target sets it as well,
    // because it goes through this same option.
    e.Options().FramePixFmtRequested = true;
}
void qscale(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    const float q = ParseFloat(v);
    // Zero is refused and 255 is accepted; fractions such as 0.5 pass.
    if (q <= 0.0f || q > 255.0f) throw FFmpegException("qscale must be > 0.0 and <= 255");
    e.Options().VideoQScale = q;
}
// Kept as raw text; nothing is parsed or checked at this point.
void rcOverride(TCustomFFmpeg& e, const std::string&, const std::string& v) { e.Options().VideoRcOverride = v; }
// Threads per decoder and encoder; 0 lets each codec choose (frame and slice
// threads as it supports them, one per core).
void threadCount(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    const std::int32_t n = ParseInt32(v);
    // Both ends are allowed: 0 and kMaxCodecThreads pass, while -1 and kMaxCodecThreads + 1 throw.
    if (n < 0 || n > kMaxCodecThreads)
        throw FFmpegException("threads must be between 0 (automatic) and " + std::to_string(kMaxCodecThreads));
    e.Options().ThreadCount = n;
}
void passNumber(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    const std::int32_t pass = ParseInt32(v);
    // Checked before it is stored, so PassNumber never receives anything but 1 or 2 from this
    // option.
    if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
    e.Options().PassNumber = pass;
}
void vstats(TCustomFFmpeg& e, const std::string&, const std::string&) {
    // Beside the program, where a portable copy or a build keeps its files;
    // an installed program's folder is read-only, and the current folder
    // takes the file then.
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the local struct instead of the buffer shared by callers of localtime, so another
    // thread cannot change the time between this call and strftime.
    localtime_r(&now, &local);
    // Local time as six digits: 14:05:09 gives "140509" and the file name "vstats_140509.log".
    // There is no date in it, so a run at the same second of another day gets the same name.
    std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
    const std::string name = std::string("vstats_") + stamp + ".log";
    const std::string folder = ExecutableDir();
    // "vstats_file" writes the same field, so the later of the two options decides the name.
    e.Options().VstatsFileName = FolderIsWritable(folder) ? folder + "/" + name : name;
}
void videoFilters(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    // Replaces the earlier filter text and does not add to it; of several "vf" or "vfilters"
    // options the last non-empty one counts.
    if (!v.empty()) e.Options().VideoFilters = v;
}
void streamId(TCustomFFmpeg& e, const std::string& n, const std::string& v) {
    const auto [index, value] = ParseStreamId(n, v);
    // The index comes from ParseStreamId and is used without a further test, so the parser must
    // keep it within the map. A second value for the same index replaces the first.
    e.Options().StreamIdMap[static_cast<std::size_t>(index)] = value;
}

// ---- Audio options --------------------------------------------------------------

void sampleFormat(TCustomFFmpeg& e, const std::string&, const std::string& v) {
    if (v == "list") {
        // Starts at -1 because av_get_sample_fmt_string writes the column header for a negative
        // format; the real formats follow from 0.
        for (int i = -1; i < AV_SAMPLE_FMT_NB; ++i) {
            char line[128];
            av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(i));
            Log(&e, llInfo, line);
        }
        return;
    }
    e.Options().AudioSampleFmt = av_get_sample_fmt(v.c_str());
}

// The first letter of the name tells LoadPreset the kind: 'a', 'v', 's' or 'f'. For the first
// three it may combine the preset name with a codec name already set, so the codec option should
// come before the preset.
void preset(TCustomFFmpeg& e, const std::string& n, const std::string& v) { e.LoadPreset(n[0], v); }

using H = EngineOptionHandlers;

// clang-format off
const std::unordered_map<std::string_view, OptionHandler> kOptionHandlers = {
    // Options that do nothing but log or refuse.
    {"L", doNothing}, {"h", doNothing}, {"version", doNothing}, {"formats", doNothing},
    {"codecs", doNothing}, {"bsfs", doNothing}, {"protocols", doNothing}, {"filters", doNothing},
    {"i", doNothing}, {"y", doNothing}, {"benchmark", doNothing},
    {"loglevel", logLevel},
    {"timelimit", timeLimit},
    {"threads", threadCount},
    {"padtop", padding}, {"padbottom", padding}, {"padleft", padding}, {"padright", padding},
    {"padcolor", padding},

    // Files, times, runs.
    {"f", format},
    {"map", streamMap},
    {"map_meta_data", metaDataMap},
    {"t", recordingTime},
    {"fs", int64Field<&O::LimitFileSize>},
    {"rw_timeout", int64Field<&O::InputRwTimeout>},
    {"ss", durationField<&O::StartTime>},
    {"itsoffset", durationField<&O::InputTsOffset>},
    {"itsscale", tsScale},
    {"timestamp", recTimestamp},
    {"metadata", metadata},
    {"dframes", maxFrames<mfData>},
    {"dump", flagField<&O::PacketDump>},
    {"hex", flagField<&O::HexDump>},
    {"re", flagField<&O::RateEmulation>},
    {"loop_input", flagField<&O::LoopInput>},
    {"loop_output", intField<&O::LoopOutput>},
    {"v", intField<&O::Verbose>},
    {"target", H::target},
    {"vsync", intField<&O::VideoSyncMethod>},
    {"async", intField<&O::AudioSyncMethod>},
    {"adrift_threshold", floatField<&O::AudioDriftThreshold>},
    {"vglobal", intField<&O::VideoGlobalHeader>},
    {"copyts", setTrue<&O::CopyTs>},
    {"shortest", flagField<&O::Shortest>},
    {"dts_delta_threshold", floatField<&O::DtsDeltaThreshold>},
    {"programid", intField<&O::ProgramId>},
    {"xerror", setTrue<&O::ExitOnError>},
    {"copyinkf", intField<&O::CopyInitialNonKeyframes>},
    {"isync", flagField<&O::InputSync>},
    {"muxdelay", floatField<&O::MuxMaxDelay>},
    {"muxpreload", floatField<&O::MuxPreload>},

    // Video.
    {"b", H::bitrate}, {"vb", H::bitrate},
    {"vframes", maxFrames<mfVideo>},
    {"r", frameRate},
    {"s", frameSize},
    {"aspect", aspect},
    {"pix_fmt", pixelFormat},
    {"croptop", H::crop}, {"cropbottom", H::crop}, {"cropleft", H::crop}, {"cropright", H::crop},
    {"intra", flagField<&O::IntraOnly>},
    {"vn", flagField<&O::VideoDisable>},
    {"vdt", intField<&O::VideoDiscard>},
    {"qscale", qscale},
    {"rc_override", rcOverride},
    {"vcodec", codecName<AVMEDIA_TYPE_VIDEO>},
    {"me_threshold", intField<&O::MeThreshold>},
    {"sameq", flagField<&O::SameQuality>},
    {"pass", passNumber},
    {"passlogfile", textField<&O::PassLogFilePrefix>},
    {"deinterlace", flagField<&O::Deinterlace>},
    {"psnr", flagField<&O::DoPsnr>},
    {"vstats", vstats},
    {"vstats_file", textField<&O::VstatsFileName>},
    {"vhook", H::frameHook},
    {"vfilters", videoFilters}, {"vf", videoFilters},
    {"intra_matrix", matrix<&O::IntraMatrix>},
    {"inter_matrix", matrix<&O::InterMatrix>},
    {"top", intField<&O::TopFieldFirst>},
    {"dc", intField<&O::IntraDcPrecision>},
    {"vtag", codecTag<&O::VideoCodecTag>},
    {"newvideo", H::newVideo},
    {"vlang", textField<&O::VideoLanguage>},
    {"qphist", flagField<&O::QpHistogram>},
    {"force_fps", flagField<&O::ForceFps>},
    {"streamid", streamId},
    {"vc", intField<&O::VideoChannel>},
    {"tvstd", textField<&O::VideoStandard>},

    // Audio and subtitles.
    {"ab", H::bitrate},
    {"aframes", maxFrames<mfAudio>},
    {"aq", floatField<&O::AudioQScale>},
    {"ar", positiveIntField<&O::AudioSampleRate>},
    {"ac", positiveIntField<&O::AudioChannels>},
    {"an", flagField<&O::AudioDisable>},
    {"acodec", codecName<AVMEDIA_TYPE_AUDIO>},
    {"atag", codecTag<&O::AudioCodecTag>},
    {"vol", intField<&O::AudioVolume>},
    {"newaudio", H::newAudio},
    {"alang", textField<&O::AudioLanguage>},
    {"sample_fmt", sampleFormat},
    {"sn", flagField<&O::SubtitleDisable>},
    {"scodec", codecName<AVMEDIA_TYPE_SUBTITLE>},
    {"newsubtitle", H::newSubtitle},
    {"slang", textField<&O::SubtitleLanguage>},
    {"stag", codecTag<&O::SubtitleCodecTag>},
    {"astream", intField<&O::PreferredAudioStream>},
    {"sstream", intField<&O::PreferredSubtitleStream>},
    {"burnsubs", burnSubtitles},

    // Bitstream filters and presets.
    {"absf", H::bitstreamFilter}, {"vbsf", H::bitstreamFilter}, {"sbsf", H::bitstreamFilter},
    {"apre", preset}, {"vpre", preset}, {"spre", preset}, {"fpre", preset},
};
// clang-format on

}  // namespace

// The table is a hash map without a defined order, so the names are sorted to give callers a
// stable list. They are copied into strings of their own.
std::vector<std::string> EngineOptionNames() {
    std::vector<std::string> names;
    for (const auto& entry : kOptionHandlers) names.emplace_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

// Names match exactly, including case. Handlers may come back here: "target" sets the format,
// size, rate and pixel format through SetOption, so those values pass the same checks as given
// ones. An exception from a handler goes through to the caller.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    const auto it = kOptionHandlers.find(name);
    if (it != kOptionHandlers.end())
        it->second(*this, name, value);
    else
        SetGenericOption(name, value);  // unknown names are ignored silently
}

}  // namespace kolmo
