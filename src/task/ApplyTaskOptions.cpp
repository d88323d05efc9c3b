// SPDX-License-Identifier: GPL-2.0-or-later
#include "task/ApplyTaskOptions.h"

#include <ctime>
#include <algorithm>
#include <set>

#include "services/Formatting.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace kolmo {

namespace {

// Feeds the task records to the engine around the opening of a file: options go in first, then the
// file opens, then an output's extra streams are added. ApplyOutputOptions merges the record and
// its extra lines into a TOutputPlan, uses that for the first streams and hands it back, and
// AddExtraStreams then uses up its Pending list stream by stream. The names in this first set are
// held back from the plain pass over the extra lines, because for an output the plan deals with
// them.
const std::set<std::string> kNeverApplied = {"newvideo", "newaudio", "newsubtitle", "apre",
                                             "vpre",     "spre",     "vfilters",    "vf"};
// Held back for outputs only. An input has no plan of defaults, so its extra lines pass these
// names straight to the engine.
const std::set<std::string> kOutputDefaults = {"acodec", "vcodec", "scodec", "s"};
const std::set<std::string> kStreamOptions = {"acodec", "vcodec", "scodec", "apre", "vpre",
                                              "spre",   "s",      "vfilters", "vf"};

// The first entry of that name wins. A missing name and an empty value give the same result, so
// callers only test for empty.
std::string find(const std::vector<TOptionLine>& list, const std::string& name) {
    for (const auto& l : list)
        if (l.Name == name) return l.Value;
    return {};
}

// Keeps the list free of empty values and of second entries for a name: an empty value removes the
// entry, or adds nothing. The return must follow the erase, because the iterator is no longer
// valid then.
void setDefault(std::vector<TOptionLine>& list, const std::string& name, const std::string& value) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->Name != name) continue;
        if (value.empty())
            list.erase(it);
        else
            it->Value = value;
        return;
    }
    if (!value.empty()) list.push_back({name, value});
}

void applyExtraLines(TCustomFFmpeg& engine, const std::vector<TOptionLine>& lines, bool output) {
    for (const auto& l : lines) {
        if (kNeverApplied.count(l.Name)) continue;
        if (output && kOutputDefaults.count(l.Name)) continue;
        engine.SetOption(l.Name, l.Value);
    }
}

// Zero and negative numbers count as not given and leave the engine's own value alone.
void setIfPositive(TCustomFFmpeg& engine, const char* genericName, std::int32_t value) {
    if (value > 0) engine.SetGenericOption(genericName, std::to_string(value));
}

void setOptionIfPositive(TCustomFFmpeg& engine, const char* name, std::int32_t value) {
    if (value > 0) engine.SetOption(name, std::to_string(value));
}

void setIfText(TCustomFFmpeg& engine, const char* name, const std::string& value) {
    if (!value.empty()) engine.SetOption(name, value);
}

const char* normText(std::int32_t norm) {
    return norm == 1 ? "pal" : norm == 2 ? "ntsc" : "auto";
}

}  // namespace

void ApplyInputOptions(TCustomFFmpeg& engine, const TInputOptions& options) {
    applyExtraLines(engine, SplitOptionLines(options.ExtOptions), false);
    setIfText(engine, "f", options.FileFormat);
    // AV_NOPTS_VALUE marks a start time as not given, so 0 is still a real time. Program id 0 is
    // likewise valid, and only a negative id is skipped.
    if (options.StartTime != AV_NOPTS_VALUE) engine.Options().StartTime = options.StartTime;
    if (options.ProgramID >= 0) engine.Options().ProgramId = options.ProgramID;
}

namespace {

// The codec, preset, size and filter defaults, and the extra lines that name
// stream options (kept for the streams added after the first).
void planDefaults(const TOutputOptions& o, TOutputPlan& plan) {
    auto& defaults = plan.Defaults;
    setDefault(defaults, "def_acodec", o.AudioCodec);
    setDefault(defaults, "def_vcodec", o.VideoCodec);
    setDefault(defaults, "def_scodec", o.SubtitleCodec);
    setDefault(defaults, "def_apre", o.AudioPreset);
    setDefault(defaults, "def_vpre", o.VideoPreset);
    setDefault(defaults, "def_spre", o.SubtitlePreset);
    setDefault(defaults, "def_s", o.FrameSize);
    setDefault(defaults, "def_vf", o.VideoFilters);

    plan.Lines = SplitOptionLines(o.ExtOptions);
    // Each line is copied, so renaming vfilters to vf below leaves plan.Lines as it was written.
    for (auto line : plan.Lines) {
        if (!kStreamOptions.count(line.Name) || line.Value.empty()) continue;
        if (line.Name == "vfilters") line.Name = "vf";
        // The record's field wins over a line, and an earlier line over a later one. With no
        // AudioCodec and the lines acodec=mp3 and acodec=ac3, def_acodec becomes mp3 while Pending
        // holds both: the first newaudio takes mp3, the second ac3, and a third falls back to mp3.
        if (find(defaults, "def_" + line.Name).empty()) setDefault(defaults, "def_" + line.Name, line.Value);
        plan.Pending.push_back(line);
    }
}

void applyTargetCodecsAndPresets(TCustomFFmpeg& engine, const TOutputOptions& o, const TOutputPlan& plan) {
    // The types count from 1 and the table from 0, so type 2 picks "svcd". A number outside 1 to 3
    // sets no target at all.
    if (o.TargetType >= 1 && o.TargetType <= 3) {
        static const char* const types[] = {"vcd", "svcd", "dvd"};
        engine.SetTarget(types[o.TargetType - 1], normText(o.TargetNorm),
                         o.TargetFallbackNorm == 1 ? "pal" : "ntsc");
    }
    const auto& defaults = plan.Defaults;
    engine.SetCodecName(AVMEDIA_TYPE_AUDIO, find(defaults, "def_acodec"));
    engine.SetCodecName(AVMEDIA_TYPE_VIDEO, find(defaults, "def_vcodec"));
    engine.SetCodecName(AVMEDIA_TYPE_SUBTITLE, find(defaults, "def_scodec"));
    engine.LoadPreset('a', find(defaults, "def_apre"));
    engine.LoadPreset('v', find(defaults, "def_vpre"));
    engine.LoadPreset('s', find(defaults, "def_spre"));
}

void applyMuxOptions(TCustomFFmpeg& engine, const TOutputOptions& o) {
    EngineOptions& e = engine.Options();
    setIfText(engine, "f", o.FileFormat);
    setIfPositive(engine, "packetsize", o.PacketSize);
    setIfPositive(engine, "muxrate", o.MuxRate);
    if (o.MuxDelay > 0) e.MuxMaxDelay = o.MuxDelay;
    if (o.MuxPreload > 0) e.MuxPreload = o.MuxPreload;
}

void applyAudioOptions(TCustomFFmpeg& engine, const TOutputOptions& o) {
    EngineOptions& e = engine.Options();
    if (o.DisableAudio) engine.SetOption("an", "1");
    // Volume 0 is a real setting, so only a negative number means not given.
    if (o.AudioVolume >= 0) engine.SetOption("vol", std::to_string(o.AudioVolume));
    setOptionIfPositive(engine, "ac", o.AudioChannels);
    setOptionIfPositive(engine, "ar", o.AudioSampleRate);
    setIfPositive(engine, "ab", o.AudioBitrate);
    setIfPositive(engine, "abt", o.AudioBitrateTolerance);
    // Language and sync method are assigned without a test: an empty language replaces what the
    // engine held, whereas an empty tag is skipped.
    e.AudioLanguage = o.AudioLanguage;
    e.AudioSyncMethod = o.AudioSyncMethod;
    setIfText(engine, "atag", o.AudioTag);
}

void applyVideoOptions(TCustomFFmpeg& engine, const TOutputOptions& o) {
    if (o.DisableVideo) engine.SetOption("vn", "1");
    setIfText(engine, "r", o.FrameRate);
    setIfText(engine, "aspect", o.FrameAspectRatio);
    setOptionIfPositive(engine, "croptop", o.CropTop);
    setOptionIfPositive(engine, "cropbottom", o.CropBottom);
    setOptionIfPositive(engine, "cropleft", o.CropLeft);
    setOptionIfPositive(engine, "cropright", o.CropRight);
    setIfPositive(engine, "g", o.GopSize);
    setIfPositive(engine, "vb", o.VideoBitrate);
    setIfPositive(engine, "maxrate", o.VideoMaxRate);
    setIfPositive(engine, "minrate", o.VideoMinRate);
    setIfPositive(engine, "bt", o.VideoBitrateTolerance);
    setIfPositive(engine, "bufsize", o.VideoBufSize);
    engine.Options().VideoSyncMethod = o.VideoSyncMethod;
    setIfText(engine, "vtag", o.VideoTag);
    setIfText(engine, "vlang", o.VideoLanguage);
}

void applySubtitleAndTiming(TCustomFFmpeg& engine, const TOutputOptions& o) {
    EngineOptions& e = engine.Options();
    if (o.DisableSubtitle) engine.SetOption("sn", "1");
    setIfText(engine, "slang", o.SubtitleLanguage);
    e.InputSync = o.InputSync;
    if (o.CopyTimestamps) engine.SetOption("copyts", "1");
    if (o.StartTime != AV_NOPTS_VALUE) e.StartTime = o.StartTime;
    if (o.RecordingTime != AV_NOPTS_VALUE) {
        e.RecordingTime = o.RecordingTime;
        engine.SetTotalDuration(o.RecordingTime);
    }
}

void applyMetadata(TCustomFFmpeg& engine, const TStreamInfo& m) {
    EngineOptions& e = engine.Options();
    // Zero stands for the current time, a positive value is converted, and a negative one leaves
    // RecTimestamp untouched.
    if (m.Timestamp == 0)
        e.RecTimestamp = static_cast<std::int64_t>(std::time(nullptr));
    else if (m.Timestamp > 0)
        e.RecTimestamp = DateTimeToUnix(m.Timestamp);
    if (m.Year > 0) engine.SetOption("metadata", "year=" + std::to_string(m.Year));
    if (m.Track > 0) engine.SetOption("metadata", "track=" + std::to_string(m.Track));
    const std::pair<const char*, const std::string*> tags[] = {
        {"title", &m.Title},     {"author", &m.Author}, {"copyright", &m.Copyright},
        {"comment", &m.Comment}, {"album", &m.Album},   {"genre", &m.Genre}};
    for (const auto& [key, value] : tags)
        if (!value->empty()) engine.SetOption("metadata", std::string(key) + "=" + *value);
}

}  // namespace

// The options go to the engine in the order its vocabulary expects: what a
// later option measures against (a target's sizes, the codecs' presets)
// comes first.
TOutputPlan ApplyOutputOptions(TCustomFFmpeg& engine, const TOutputOptions& o) {
    TOutputPlan plan;
    planDefaults(o, plan);
    applyTargetCodecsAndPresets(engine, o, plan);
    // The extra lines go in before the record's own fields, so a field that is given reaches the
    // engine after a line for the same option.
    applyExtraLines(engine, plan.Lines, true);
    applyMuxOptions(engine, o);
    applyAudioOptions(engine, o);
    applyVideoOptions(engine, o);
    applySubtitleAndTiming(engine, o);
    applyMetadata(engine, o.Metadata);
    // Size and filters were held back from the extra lines and are set once, here, from the merged
    // defaults.
    setIfText(engine, "s", find(plan.Defaults, "def_s"));
    setIfText(engine, "vf", find(plan.Defaults, "def_vf"));
    plan.Join = o.Join;
    return plan;
}

// Each line that adds a stream first takes the earliest pending value of every option its kind
// needs, wherever that option stood among the lines. Values are erased as they are used, so the
// next stream of the same kind gets the next one.
void AddExtraStreams(TCustomFFmpeg& engine, TOutputPlan& plan) {
    auto applyPending = [&](const std::string& name) {
        for (auto it = plan.Pending.begin(); it != plan.Pending.end(); ++it) {
            if (it->Name != name) continue;
            engine.SetOption(it->Name, it->Value);
            plan.Pending.erase(it);
            return;
        }
        const std::string value = find(plan.Defaults, "def_" + name);
        // An empty codec name or preset changes nothing.
        if (name == "apre" || name == "vpre" || name == "spre")
            engine.LoadPreset(name[0], value);
        else if (!value.empty() || name == "acodec" || name == "vcodec" || name == "scodec")
            engine.SetOption(name, value);
    };
    for (const auto& line : plan.Lines) {
        if (line.Name == "newaudio") {
            for (const char* n : {"acodec", "apre"}) applyPending(n);
        } else if (line.Name == "newvideo") {
            for (const char* n : {"vcodec", "vpre", "s", "vf"}) applyPending(n);
        } else if (line.Name == "newsubtitle") {
            for (const char* n : {"scodec", "spre"}) applyPending(n);
        } else {
            // The other lines had their turn before the output opened and must not reach SetOption
            // below a second time.
            continue;
        }
        engine.SetOption(line.Name, line.Value);
    }
}

int CoreShare(int tasksAtOnce) {
    if (tasksAtOnce < 2) return 0;
    // The division rounds down: 8 cores for 3 tasks give 2 each. 4 cores for 6 tasks would give 0,
    // which means all cores, so the result is held at 1 or more.
    return std::max(1, av_cpu_count() / tasksAtOnce);
}

void OpenTaskInput(TCustomFFmpeg& engine, const std::string& fileName, const TInputOptions* options) {
    if (options) ApplyInputOptions(engine, *options);
    if (!engine.OpenInputFile(fileName)) throw FFmpegException(engine.LastErrMsg());
}

void OpenTaskOutput(TCustomFFmpeg& engine, const std::string& fileName, const TOutputOptions* options) {
    TOutputPlan plan;
    // Without a record the plan keeps its initial values, so Join is false and no streams are
    // added.
    if (options) plan = ApplyOutputOptions(engine, *options);
    if (engine.OpenOutputFile(fileName, plan.Join) < 0) throw FFmpegException(engine.LastErrMsg());
    if (options) AddExtraStreams(engine, plan);
}

}  // namespace kolmo
