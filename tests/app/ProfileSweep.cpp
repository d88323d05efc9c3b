// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProfileSweep.h"

#include "BatchFollower.h"

#include <map>

#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/options/SizeLimit.h"

namespace kolmo::testsupport {

namespace {

// Predicts from the format INI what a profile's default choices should produce, and converts a
// file through a real batch so that a test can compare the two. ExpectedOutput takes the default
// item of each list in the profile's section and translates it through its tables into the name
// expected when the output is read back. ConvertWithBatch runs a single job and blocks until the
// batch ends or its time limit passes.
std::string defaultItem(const IniFile& ini, const std::string& section, const std::string& list) {
    const auto items = SplitChoices(ini.ReadString(section, list, "null"));
    // The default's index is stored under the list's name with an "i" in front, so "VideoSize"
    // goes with "iVideoSize". An index outside the list gives an empty string.
    const int index = ini.ReadInteger(section, "i" + list, 0);
    return index >= 0 && index < static_cast<int>(items.size()) ? items[index] : "";
}

std::string lookUp(const std::map<std::string, std::string>& table, const std::string& key) {
    const auto it = table.find(LowerCase(key));
    // An unknown name comes back marked, "xyz" as "?xyz", so that the failing comparison shows
    // which table entry is absent.
    return it == table.end() ? "?" + key : it->second;
}

}  // namespace

// Container and audio codec are filled in first because audio profiles need them too; video codec
// and size follow only when there is a video encoder.
TProfileExpectation ExpectedOutput(const IniFile& formatIni, int code, int sourceWidth, int sourceHeight) {
    static const std::map<std::string, std::string> kDemuxers{
        {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"m4a", "mov,mp4,m4a,3gp,3g2,mj2"}, {"mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"}, {"avi", "avi"}, {"wmv", "asf"}, {"wma", "asf"}, {"mpg", "mpeg"},
        {"ts", "mpegts"}, {"dv", "dv"}, {"mkv", "matroska,webm"}, {"webm", "matroska,webm"}, {"flv", "flv"},
        {"swf", "swf"}, {"mp3", "mp3"}, {"aac", "aac"}, {"wav", "wav"}, {"ogg", "ogg"}, {"ac3", "ac3"}};
    static const std::map<std::string, std::string> kVideo{
        {"mpeg-4", "mpeg4"}, {"xvid", "mpeg4"}, {"h264", "h264"}, {"wmv2", "wmv2"}, {"wmv1", "wmv1"},
        {"mpeg1video", "mpeg1video"}, {"mpeg2video", "mpeg2video"}, {"dvvideo", "dvvideo"}, {"h263", "h263"},
        {"mjpeg", "mjpeg"}, {"flv", "flv1"}, {"swf", "flv1"}, {"h265", "hevc"},
        {"vp9", "vp9"}, {"av1", "av1"}};
    static const std::map<std::string, std::string> kAudio{
        {"aac", "aac"}, {"mp3", "mp3"}, {"mp2", "mp2"}, {"ac-3", "ac3"}, {"wma2", "wmav2"},
        {"pcm_s16", "pcm_s16le"}, {"ogg", "vorbis"}, {"opus", "opus"}};

    const std::string section = ProfileSection(code);
    TProfileExpectation e;
    e.DemuxerName = lookUp(kDemuxers, formatIni.ReadString(section, "FileExt", "mp4"));
    e.AudioCodec = lookUp(kAudio, defaultItem(formatIni, section, "AudioEncoder"));
    const std::string encoder = defaultItem(formatIni, section, "VideoEncoder");
    // An audio profile ends here, with an empty VideoCodec and a size of 0 x 0.
    if (encoder.empty() || encoder == "null") return e;
    e.VideoCodec = lookUp(kVideo, encoder);
    const std::string size = defaultItem(formatIni, section, "VideoSize");
    e.Width = sourceWidth;
    e.Height = sourceHeight;
    // "320x240" is split at the x into 320 and 240; an entry without an x keeps the source's size.
    // A part that does not parse becomes -1, which no real picture can match.
    if (const auto x = size.find('x'); x != std::string::npos) {
        e.Width = ParseInteger(size.substr(0, x)).value_or(-1);
        e.Height = ParseInteger(size.substr(x + 1)).value_or(-1);
    }
    // Profiles whose size is a limit never make a picture larger.
    if (formatIni.ReadInteger(section, "SizeIsLimit", 0) == 1) {
        // The box is the size found above, or the source's own size when the entry had no x.
        const TFrameSize fitted = FitInside({sourceWidth, sourceHeight}, {e.Width, e.Height});
        e.Width = fitted.Width;
        e.Height = fitted.Height;
    }
    return e;
}

// Wraps the path in a record whose other fields keep their defaults and hands it to the overload
// below.
TTaskOutcome ConvertWithBatch(const TGlobalObject& global, int code, const std::string& source,
                              const std::string& outDir, std::map<std::string, std::string> overrides) {
    TlvFilesRecord record;
    record.SourceFile = source;
    return ConvertWithBatch(global, code, record, outDir, std::move(overrides));
}

TTaskOutcome ConvertWithBatch(const TGlobalObject& global, int code, const TlvFilesRecord& record,
                              const std::string& outDir, std::map<std::string, std::string> overrides) {
    TBatchSession batch(global);
    batch.SetProfileCode(code);
    batch.SetOutputDir(outDir);
    batch.SetOverrides(std::move(overrides));
    TBatchJob job;
    job.Record = record;
    job.Caption = record.SourceFile;
    batch.Start({job}, 1, {});
    // After five minutes without an end, a Failed outcome is built here, so the caller gets a
    // result to report in either case.
    if (!FollowBatch(batch, std::chrono::seconds(300)))
        return {0, record.SourceFile, {}, TTaskOutcome::Failed, "did not end"};
    // The only job's outcome; at() throws if the batch ended without recording one.
    return batch.Outcomes().at(0);
}

}  // namespace kolmo::testsupport
