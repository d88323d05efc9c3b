#include "cli/ConvertRequest.h"

#include <CLI/CLI.hpp>

#include <cmath>

#include "app/AppText.h"
#include "app/PanelValues.h"

namespace kolmo {

namespace {

// The value a choice of the option panel stands for, from either its display
// name ("mpeg-4") or the value itself ("mpeg4").
std::string encoderChoice(const std::string& text, std::optional<std::string> (*map)(const std::string&),
                          std::initializer_list<const char*> values, const char* what) {
    if (auto v = map(text)) return *v;
    for (const char* value : values)
        if (SameText(text, value)) return value;
    throw TUsageError(std::string("unknown ") + what + " '" + text + "'");
}

std::string sizeChoice(const std::string& text, TConvertRequest& request) {
    const TFrameSizeCheck check = CheckFrameSize(text);
    switch (check.Result) {
        case TFrameSizeCheck::AsSource: return std::string(kAsSource);
        case TFrameSizeCheck::Valid: return check.Text;
        case TFrameSizeCheck::Corrected:
            request.Notes.push_back("Frame size " + text + " is not a multiple of 2: using " + check.Text + ".");
            return check.Text;
        case TFrameSizeCheck::Invalid: break;
    }
    throw TUsageError("--size: '" + text + "' is not a frame size (WIDTHxHEIGHT or \"as source\")");
}

std::string numberChoice(const std::string& text, const char* option, bool decimals) {
    if (text == kAsSource) return text;
    const bool positive = decimals ? ParseNumber(text).value_or(0) > 0 : ParseInteger(text).value_or(0) > 0;
    if (positive) return text;
    throw TUsageError(std::string(option) + ": '" + text + "' is not a positive " +
                      (decimals ? "number" : "whole number") + " or \"as source\"");
}

std::string channelChoice(const std::string& text) {
    if (text == "1" || SameText(text, "mono")) return "1";
    if (text == "2" || SameText(text, "stereo")) return "2";
    if (text == kAsSource) return text;
    throw TUsageError("--channels: '" + text + "' is not 1, 2, mono, stereo or \"as source\"");
}

std::string volumeChoice(const std::string& text) {
    std::string percent = text;
    if (!percent.empty() && percent.back() == '%') percent.pop_back();
    if (auto v = VolumeValue(percent + "%")) return *v;
    throw TUsageError("--volume: '" + text + "' is not one of 25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400");
}

std::int64_t microseconds(const std::string& text, const char* what) {
    const auto v = ParseNumber(Trim(text));
    if (!v || *v < 0 || *v > 1e9) throw TUsageError(std::string("--trim: '") + text + "' is not a " + what);
    return static_cast<std::int64_t>(std::llround(*v * 1e6));
}

}  // namespace

void ParseTrim(const std::string& text, TConvertRequest& request) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) throw TUsageError("--trim: expected START-END in seconds, e.g. 10-25.5 or 10-");
    const std::int64_t start = microseconds(text.substr(0, dash), "start time in seconds");
    const std::string endText = text.substr(dash + 1);
    std::int64_t length = 0;
    if (!Trim(endText).empty()) {
        const std::int64_t end = microseconds(endText, "end time in seconds");
        if (end <= start) throw TUsageError("--trim: the end " + endText + " is not after the start");
        length = end - start;
    }
    request.TrimStart = start;
    request.TrimLength = length;
}

TCrop ParseCrop(const std::string& text) {
    const std::vector<std::string> parts = SplitChoices(text);
    int v[4] = {};
    for (std::size_t i = 0; parts.size() == 4 && i < 4; ++i) {
        const auto n = ParseInteger(Trim(parts[i]));
        if (!n || *n < 0) throw TUsageError("--crop: '" + parts[i] + "' is not a number of pixels");
        v[i] = *n / 2 * 2;
    }
    if (parts.size() != 4) throw TUsageError("--crop: expected TOP,BOTTOM,LEFT,RIGHT in source pixels");
    return TCrop{v[0], v[1], v[2], v[3]};
}

namespace {

// The option panel's choices as typed, checked once everything is parsed.
struct TypedChoices {
    std::string size, vcodec, vbitrate, fps, zoom, acodec, abitrate, rate, channels, volume, trim, crop, edition;
};

void declareOptions(CLI::App& app, TConvertRequest& r, TypedChoices& c) {
    app.add_flag("--list-profiles", r.ListProfiles, "List the profiles: code, category, name, extension");
    app.add_flag("-v,--verbose", r.Verbose, "Show the conversion engine's warnings and errors");
    app.add_option("--info", r.InfoFile, "Describe a media file and exit");
    app.add_option("--profile", r.Profile, "Profile code (default: the one chosen last)");
    app.add_option("--out", r.OutDir, "Output folder (default: the one chosen last, ~/videoconverter)");
    app.add_option("--size", c.size, "Frame size WIDTHxHEIGHT or \"as source\"");
    app.add_option("--vcodec", c.vcodec, "Video encoder (mpeg-4, h264, xvid, mpeg2video, wmv2 ...)");
    app.add_option("--vbitrate", c.vbitrate, "Video bit rate in kbit/s");
    app.add_option("--fps", c.fps, "Frame rate");
    app.add_option("--zoom", c.zoom, "full, lbox (letterbox), pan (pan and scan) or center")
        ->check(CLI::IsMember({"full", "lbox", "pan", "center"}));
    app.add_option("--acodec", c.acodec, "Audio encoder (mp3, aac, ac-3, mp2, wma2, ogg, pcm_s16 ...)");
    app.add_option("--abitrate", c.abitrate, "Audio bit rate in kbit/s");
    app.add_option("--rate", c.rate, "Sample rate in Hz");
    app.add_option("--channels", c.channels, "1, 2 or \"as source\"");
    app.add_option("--volume", c.volume, "Volume in percent (25 ... 400)");
    app.add_option("--trim", c.trim, "Convert only START-END (seconds; END empty: to the end)");
    app.add_option("--crop", c.crop, "Crop TOP,BOTTOM,LEFT,RIGHT source pixels");
    app.add_option("--edition", c.edition, "psp (default) or general")->check(CLI::IsMember({"psp", "general"}));
    app.add_option("files", r.Files, "Files to convert");
}

void applyChoices(const TypedChoices& c, TConvertRequest& r) {
    auto set = [&r](const char* key, std::string value) { r.Overrides[key] = std::move(value); };
    if (!c.size.empty()) set("paraVideoSize", sizeChoice(c.size, r));
    if (!c.vcodec.empty())
        set("paraVideoEncoder", encoderChoice(c.vcodec, VideoEncoderValue,
                                              {"mpeg4", "libxvid", "libx264", "mpeg1video", "mpeg2video"},
                                              "video encoder"));
    if (!c.vbitrate.empty()) set("paraVideoBitRate", numberChoice(c.vbitrate, "--vbitrate", false));
    if (!c.fps.empty()) set("paraFrameRate", numberChoice(c.fps, "--fps", true));
    if (!c.zoom.empty()) set("paraZoom", c.zoom);
    if (!c.acodec.empty())
        set("paraAudioEncoder", encoderChoice(c.acodec, AudioEncoderValue,
                                              {"libmp3lame", "aac", "ac3", "mp2", "wmav2", "pcm_s16le", "flac"},
                                              "audio encoder"));
    if (!c.abitrate.empty()) set("paraAudioBitRate", numberChoice(c.abitrate, "--abitrate", true));
    if (!c.rate.empty()) set("paraSampleRate", numberChoice(c.rate, "--rate", false));
    if (!c.channels.empty()) set("paraChannel", channelChoice(c.channels));
    if (!c.volume.empty()) set("paraVolume", volumeChoice(c.volume));
    if (!c.trim.empty()) ParseTrim(c.trim, r);
    if (!c.crop.empty()) r.Crop = ParseCrop(c.crop);
    if (c.edition == "general") r.Edition = EditionKind::General;
}

}  // namespace

bool ParseConvertRequest(int argc, const char* const* argv, TConvertRequest& r, std::string& helpText) {
    CLI::App app{"kolmo-convert: converts video and audio files with a profile of the catalogue.", "kolmo-convert"};
    TypedChoices choices;
    declareOptions(app, r, choices);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        helpText = app.help();
        return false;
    } catch (const CLI::ParseError& e) {
        throw TUsageError(e.what());
    }
    applyChoices(choices, r);
    if (!r.ListProfiles && r.InfoFile.empty() && r.Files.empty()) throw TUsageError("no files to convert");
    return true;
}

}  // namespace kolmo
