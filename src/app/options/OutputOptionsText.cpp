// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/OutputOptionsText.h"

#include <cstdint>

namespace kolmo {

namespace {

// Writes the set fields of an output record as one line of "name=value" pairs. Each field goes
// through a call for its kind, which drops it when it is empty, false or equal to its unset value,
// and otherwise appends it to the shared line. The order of the calls is the order in the text, so
// it must stay fixed for two lines to be comparable.
class TFieldList {
public:
    // Line breaks (between extra option lines) are written as "<CRLF>".
    void Text(const char* name, const std::string& value) {
        std::string oneLine;
        for (char c : value) {
            // Carriage returns are dropped and only the line feed is marked, so "a\r\nb" and
            // "a\nb" both give "a<CRLF>b".
            if (c == '\n') oneLine += "<CRLF>";
            else if (c != '\r') oneLine += c;
        }
        if (!oneLine.empty()) add(name, oneLine);
    }
    void Number(const char* name, std::int64_t value, std::int64_t unset) {
        if (value != unset) add(name, std::to_string(value));
    }
    void Flag(const char* name, bool value) {
        if (value) add(name, "true");
    }
    const std::string& Line() const { return line_; }

private:
    void add(const char* name, const std::string& value) {
        // The separator goes before every pair but the first, which leaves none at the end.
        if (!line_.empty()) line_ += "; ";
        line_ += std::string(name) + "=" + value;
    }
    std::string line_;
};

}  // namespace

std::string DescribeOutputOptions(const TOutputOptions& o) {
    TFieldList f;
    f.Text("FileFormat", o.FileFormat);
    // Zero means no target here, while the crops below use -1, so that a crop of 0 is still
    // written.
    f.Number("TargetType", o.TargetType, 0);
    f.Number("TargetNorm", o.TargetNorm, 0);
    f.Flag("DisableVideo", o.DisableVideo);
    f.Text("VideoCodec", o.VideoCodec);
    f.Text("VideoPreset", o.VideoPreset);
    f.Number("VideoBitrate", o.VideoBitrate, -1);
    f.Text("FrameRate", o.FrameRate);
    f.Text("FrameSize", o.FrameSize);
    f.Text("FrameAspectRatio", o.FrameAspectRatio);
    f.Number("CropTop", o.CropTop, -1);
    f.Number("CropBottom", o.CropBottom, -1);
    f.Number("CropLeft", o.CropLeft, -1);
    f.Number("CropRight", o.CropRight, -1);
    f.Number("GopSize", o.GopSize, -1);
    f.Number("VideoMaxRate", o.VideoMaxRate, -1);
    f.Number("VideoBufSize", o.VideoBufSize, -1);
    f.Text("VideoFilters", o.VideoFilters);
    f.Flag("DisableAudio", o.DisableAudio);
    f.Text("AudioCodec", o.AudioCodec);
    f.Number("AudioChannels", o.AudioChannels, -1);
    f.Number("AudioSampleRate", o.AudioSampleRate, -1);
    f.Number("AudioBitrate", o.AudioBitrate, -1);
    f.Number("AudioVolume", o.AudioVolume, -1);
    f.Flag("DisableSubtitle", o.DisableSubtitle);
    // The unset mark is a 64-bit value, which is why Number takes 64-bit integers.
    f.Number("RecordingTime", o.RecordingTime, AV_NOPTS_VALUE);
    f.Text("ExtOptions", o.ExtOptions);
    return f.Line();
}

}  // namespace kolmo
