// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/ConvertRequest.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <set>

#include "app/settings/AppPaths.h"
#include "app/settings/AppText.h"
#include "app/profiles/MyProfiles.h"
#include "app/options/EncoderSpeed.h"
#include "app/options/PanelValues.h"
#include "app/options/ValueRanges.h"
#include "cli/FileList.h"

namespace kolmo {

namespace {

// The value a choice of the option panel stands for, from either its display
// name ("mpeg-4") or the value itself ("mpeg4").
std::string encoderChoice(const std::string& text, std::optional<std::string> (*map)(const std::string&),
                          std::initializer_list<const char*> values, const char* what) {
    // Display names go first through the map. Otherwise the text is compared with the listed
    // values, and the list's own spelling is returned rather than the typed one, so the stored
    // override has one form.
    if (auto v = map(text)) return *v;
    for (const char* value : values)
        if (SameText(text, value)) return value;
    throw TUsageError(std::string("unknown ") + what + " '" + text + "'");
}

// A value outside the range the converter takes: "--size 0x0: the width and
// height must be 16 to 8192".
void refuseOutOfRange(const char* option, const std::string& text, const std::string& problem) {
    // An empty problem means the value is accepted, so callers can pass the result of a range
    // check straight in.
    if (!problem.empty()) throw TUsageError(std::string(option) + " " + text + ": " + problem);
}

std::string sizeChoice(const std::string& text, TConvertRequest& request) {
    const TFrameSizeCheck check = CheckFrameSize(text);
    // Runs before the switch so that a size with bad numbers is refused with the range in the
    // message, not with the general one at the end. "As source" has no numbers to check.
    if (check.Result != TFrameSizeCheck::AsSource) refuseOutOfRange("--size", text, FrameSizeProblem(text));
    switch (check.Result) {
        case TFrameSizeCheck::AsSource: return std::string(kAsSource);
        case TFrameSizeCheck::Valid: return check.Text;
        case TFrameSizeCheck::Corrected:
            // The change is not an error: the note waits in the request until convert() prints it,
            // because no report exists yet while the command line is parsed.
            request.Notes.push_back("Frame size " + text + " is not a multiple of 2: using " + check.Text + ".");
            return check.Text;
        case TFrameSizeCheck::Invalid: break;
    }
    throw TUsageError("--size: '" + text + "' is not a frame size (WIDTHxHEIGHT or \"as source\")");
}

std::string numberChoice(const std::string& text, const char* option, bool decimals,
                         const std::string& rangeProblem = {}) {
    // The marker for keeping the source's value is passed through before any number check.
    if (text == kAsSource) return text;
    // The caller has already worked out rangeProblem, but it is used only if the text is a number.
    // For other text the message at the end, that this is not a positive number, fits better. The
    // default, empty, means there is no range to check, as for --rate.
    if (ParseNumber(Trim(text))) refuseOutOfRange(option, text, rangeProblem);
    // Text that does not parse counts as 0 and so is refused together with zero and negative
    // values. The decimals flag picks the parser, which lets a frame rate such as 29.97 through.
    const bool positive = decimals ? ParseNumber(text).value_or(0) > 0 : ParseInteger(text).value_or(0) > 0;
    if (positive) return text;
    throw TUsageError(std::string(option) + ": '" + text + "' is not a positive " +
                      (decimals ? "number" : "whole number") + " or \"as source\"");
}

// The accepted spellings are reduced to the three values stored under paraChannel: "1", "2" or the
// as-source marker.
std::string channelChoice(const std::string& text) {
    if (text == "1" || SameText(text, "mono")) return "1";
    if (text == "2" || SameText(text, "stereo")) return "2";
    if (text == kAsSource || SameText(text, "source")) return std::string(kAsSource);
    throw TUsageError("--channels: '" + text + "' is not 1, 2, mono, stereo or source");
}

std::string speedChoice(const std::string& text) {
    // Parsed and then turned back into a name, so the override holds the standard name and not the
    // text as typed.
    if (const auto speed = ParseEncoderSpeed(text)) return EncoderSpeedName(*speed);
    throw TUsageError("--speed: '" + text + "' is not faster, fast, medium or slow");
}

int subtitleTrackChoice(const std::string& text) {
    // -1 is the stored form of "no subtitles". Track numbers start at 1, so a typed 0 is refused
    // below.
    if (SameText(text, "none")) return -1;
    if (const auto n = ParseInteger(Trim(text)); n && *n > 0) return *n;
    throw TUsageError("--subtitle-track: '" + text + "' is not a track number (1, 2 ...) or none");
}

std::string volumeChoice(const std::string& text) {
    std::string percent = text;
    // One trailing percent sign is dropped and then put back for the lookup, so 150 and 150% both
    // search for "150%". Values the lookup does not hold are refused, not rounded to a neighbour.
    if (!percent.empty() && percent.back() == '%') percent.pop_back();
    if (auto v = VolumeValue(percent + "%")) return *v;
    throw TUsageError("--volume: '" + text + "' is not one of 25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400");
}

std::int64_t microseconds(const std::string& text, const char* what) {
    const auto v = ParseNumber(Trim(text));
    // The upper limit of 1e9 seconds keeps the result at 1e15 microseconds or less, far inside 64
    // bits.
    if (!v || *v < 0 || *v > 1e9) throw TUsageError(std::string("--trim: '") + text + "' is not a " + what);
    // Rounds instead of cutting off, so a decimal fraction that is stored slightly too low does
    // not lose a microsecond. 25.5 becomes 25500000.
    return static_cast<std::int64_t>(std::llround(*v * 1e6));
}

}  // namespace

void ParseTrim(const std::string& text, TConvertRequest& request) {
    // The first dash separates the two times, so neither can be written with a minus sign.
    const auto dash = text.find('-');
    if (dash == std::string::npos) throw TUsageError("--trim: expected START-END in seconds, e.g. 10-25.5 or 10-");
    const std::int64_t start = microseconds(text.substr(0, dash), "start time in seconds");
    const std::string endText = text.substr(dash + 1);
    // A length of 0 stands for "to the end of the source" and is kept when nothing follows the
    // dash, as in 10-.
    std::int64_t length = 0;
    if (!Trim(endText).empty()) {
        const std::int64_t end = microseconds(endText, "end time in seconds");
        if (end <= start) throw TUsageError("--trim: the end " + endText + " is not after the start");
        // The request holds a start and a length, not an end: 10-25.5 gives a start of 10000000
        // and a length of 15500000 microseconds. The test above keeps the length above 0, so it
        // cannot be mistaken for "to the end".
        length = end - start;
    }
    // Written only after both times have passed their checks, so a refused text leaves the request
    // as it was.
    request.TrimStart = start;
    request.TrimLength = length;
}

TCrop ParseCrop(const std::string& text) {
    const std::vector<std::string> parts = SplitChoices(text);
    int v[4] = {};
    // The count is part of the loop condition: with other than four parts nothing is read, v is
    // not overrun, and the usage error after the loop is thrown.
    for (std::size_t i = 0; parts.size() == 4 && i < 4; ++i) {
        const auto n = ParseInteger(Trim(parts[i]));
        if (!n || *n < 0) throw TUsageError("--crop: '" + parts[i] + "' is not a number of pixels");
        // Rounds down to an even number of pixels, so 5 becomes 4 and 1 becomes 0.
        v[i] = *n / 2 * 2;
    }
    if (parts.size() != 4) throw TUsageError("--crop: expected TOP,BOTTOM,LEFT,RIGHT in source pixels");
    return TCrop{v[0], v[1], v[2], v[3]};
}

TFontSpec ParseFont(const std::string& text) {
    const char* usage = "--font: expected \"FAMILY,SIZE,#RRGGBB[,bold][,italic]\"";
    const std::vector<std::string> parts = SplitChoices(text);
    // Family, size and colour are required; the styles after them are optional.
    if (parts.size() < 3 || Trim(parts[0]).empty()) throw TUsageError(usage);
    TFontSpec font;
    font.Name = Trim(parts[0]);
    const auto size = ParseInteger(Trim(parts[1]));
    if (!size || *size < 7 || *size > 70) throw TUsageError("--font: the size '" + parts[1] + "' is outside 7..70");
    font.Size = *size;
    const std::string colour = Trim(parts[2]);
    std::size_t used = 0;
    unsigned long rgb = 0;
    try {
        // Text of another length or without the # leaves used at 0 and is refused below, as is
        // text on which stoul throws.
        if (colour.size() == 7 && colour[0] == '#') rgb = std::stoul(colour.substr(1), &used, 16);
    } catch (const std::exception&) {
        used = 0;
    }
    // used is how many characters stoul took. It stops at the first one that is not a hexadecimal
    // digit, so #12G456 gives 2 and is refused instead of being read as 0x12.
    if (used != 6) throw TUsageError("--font: the colour '" + colour + "' is not #RRGGBB");
    // Red ends up in the highest of the three bytes: #FF8000 is stored as 0xFF8000.
    font.Color = static_cast<std::uint32_t>(rgb);
    // Styles may come in either order, and repeating one changes nothing. An unknown word is an
    // error, so a misspelt style is not silently lost.
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const std::string style = Trim(parts[i]);
        if (SameText(style, "bold")) font.Bold = true;
        else if (SameText(style, "italic")) font.Italic = true;
        else throw TUsageError("--font: '" + style + "' is not bold or italic");
    }
    return font;
}

namespace {

// The option panel's choices as typed, checked once everything is parsed.
struct TypedChoices {
    // Empty means the option was not given, and applyChoices then leaves the profile's or the
    // settings' value alone. An option given with empty text is treated the same way.
    std::string profile;
    std::string size, vcodec, vbitrate, fps, zoom, acodec, abitrate, rate, channels, volume, trim, crop, edition;
    std::string textPos, font, imagePos;
    std::string speed, subtitleTrack;
};

// A check the option's help already states: the help shows the value's name
// only, not the parser's own wording of the check.
CLI::Validator quietly(CLI::Validator check) { return check.description(""); }

// A whole number within a range, or a usage error naming the range.
CLI::Option* rangedOption(CLI::App& app, const char* name, std::int32_t& value, int low, int high,
                          const char* help) {
    // The parser writes to value only when the option is given, so a default already in the record
    // survives. The range is also handed over as text, such as "0..255", to name the check. The
    // option is returned so that callers can add a group.
    return app.add_option(name, value, help)
        ->check(quietly(CLI::Range(low, high, std::to_string(low) + ".." + std::to_string(high))))
        ->type_name("N");
}

// Single values are bound directly to the effects record. Positions and the font hold several
// values in one text, so they go to the typed choices and are split later by applyChoices.
void declareEffectOptions(CLI::App& app, TlvFilesRecord& e, TypedChoices& c) {
    const char* group = "Effects and watermarks";
    rangedOption(app, "--brightness", e.Brightness, 0, 512, "Brightness 0..512 (255: unchanged)")->group(group);
    rangedOption(app, "--contrast", e.Contrast, -100, 100, "Contrast -100..100 (0: unchanged)")->group(group);
    rangedOption(app, "--saturation", e.Saturation, 0, 512, "Saturation 0..512 (255: unchanged)")->group(group);
    rangedOption(app, "--exposure", e.Exposure, -255, 512, "Exposure -255..512 (0: unchanged)")->group(group);
    app.add_option("--text", e.WatermarkText, "Text drawn on every picture")->group(group);
    app.add_option("--text-pos", c.textPos, "Text corner X%,Y% of the picture (default 0%,0%)")->group(group);
    app.add_option("--font", c.font, "Text font \"FAMILY,SIZE,#RRGGBB[,bold][,italic]\"")->group(group);
    app.add_option("--image", e.WatermarkImage, "Image (BMP, PNG ...) laid over every picture")->group(group);
    app.add_option("--image-pos", c.imagePos, "Image corner X%,Y% of the picture (default 0%,0%)")->group(group);
    rangedOption(app, "--alpha", e.ImageAlpha, 0, 255, "Image weight 0..255 in style 1 (default 168)")->group(group);
    rangedOption(app, "--style", e.TransparentStyle, 1, 2, "1: blend the image, 2: multiply by it")->group(group);
    app.add_flag("--process-text", e.ProcessText, "Draw the text before the adjustments")->group(group);
    app.add_flag("--process-image", e.ProcessImage, "Lay the image before the adjustments")->group(group);
}

// "25%,80%" or "25,80" -> 25 and 80.
void parsePercentPair(const std::string& text, const char* option, std::int32_t& x, std::int32_t& y) {
    const std::vector<std::string> parts = SplitChoices(text);
    std::int32_t v[2] = {};
    // As in ParseCrop, a wrong count skips the loop and ends in the usage error below it.
    for (std::size_t i = 0; parts.size() == 2 && i < 2; ++i) {
        std::string part = Trim(parts[i]);
        if (!part.empty() && part.back() == '%') part.pop_back();
        // Trimmed again because a space may stand between the number and the percent sign, as in
        // "25 %".
        const auto n = ParseInteger(Trim(part));
        if (!n || *n < 0 || *n > 100)
            throw TUsageError(std::string(option) + ": '" + parts[i] + "' is outside 0..100 percent");
        v[i] = *n;
    }
    if (parts.size() != 2) throw TUsageError(std::string(option) + ": expected X%,Y%, e.g. 5%,90%");
    // Both targets are set together at the end, so a bad second value does not leave a
    // half-changed position.
    x = v[0];
    y = v[1];
}

void declareSpreadOptions(CLI::App& app, TConvertRequest& r) {
    const char* spread = "Several watchers and workers";
    app.add_flag("--recursive", r.Recursive, "--watch and --plan take the folders below too, mirrored under --out")
        ->group(spread);
    app.add_option("--claim", r.ClaimRecord,
                   "Record in RECORD which files this process converts and has converted; skip those another "
                   "process (on any machine sharing RECORD) has done or is doing")
        ->type_name("RECORD")->group(spread);
    app.add_option("--lease", r.LeaseSeconds, "Seconds after which another machine's claim is taken over (default 21600)")
        ->check(quietly(CLI::Range(1.0, 1e7)))->type_name("SECONDS")->group(spread);
    app.add_flag("--plan", r.Plan,
                 "Print one self-contained command per file (files or folders named) for GNU parallel or a job array")
        ->group(spread);
    app.add_flag("--choices-only", r.ChoicesOnly, "Convert with the profile's defaults and --para only, not the settings")
        ->group(spread);
    // No variable is bound: the function below receives the text during parsing and stores it in
    // the overrides. The options with a name of their own are applied after parsing, so with
    // --para paraZoom=full --zoom lbox the result is lbox.
    app.add_option("--para", "A profile choice KEY=VALUE (as the settings store it)")
        ->type_name("KEY=VALUE")->group(spread)
        ->each([&r](const std::string& text) {
            const auto equals = text.find('=');
            // The key must not be empty, but the value may be. This error type is one of the
            // parser's own, so ParseConvertRequest turns it into a usage error like the others.
            if (equals == std::string::npos || equals == 0) throw CLI::ValidationError("--para", "expected KEY=VALUE");
            // Only the first equals sign separates, so a value may contain more of them: a=b=c
            // stores b=c under a.
            r.Overrides[text.substr(0, equals)] = text.substr(equals + 1);
        });
}

void declareUnattendedOptions(CLI::App& app, TConvertRequest& r) {
    const char* mine = "My profiles";
    app.add_option("--save-profile", r.SaveProfile, "Keep the profile and choices of this command line as My profile NAME")
        ->type_name("NAME")->group(mine);
    // Takes exactly two arguments, the name and then the file. A name with spaces has to be quoted
    // in the shell, or its second word is taken as the file.
    app.add_option("--export-profile", r.ExportProfile, "Write My profile NAME into FILE, to share it")
        ->expected(2)->type_name("NAME FILE")->group(mine);
    app.add_option("--import-profile", r.ImportProfile, "Add the My profile a FILE holds")->type_name("FILE")->group(mine);
    app.add_option("--rename-profile", r.RenameProfile, "Give My profile OLD the name NEW")
        ->expected(2)->type_name("OLD NEW")->group(mine);
    app.add_option("--delete-profile", r.DeleteProfile, "Delete My profile NAME")->type_name("NAME")->group(mine);
    const char* unattended = "Unattended";
    // The folder stays unset unless the option is given, and that is how checkUnattended and
    // convert() tell watching from an ordinary run.
    app.add_option("--watch", r.WatchFolder, "Convert every file that appears in FOLDER, until stopped")
        ->type_name("FOLDER")->group(unattended);
    app.add_option("--settle", r.SettleSeconds, "Seconds a watched file must stay unchanged (default 2)")
        ->check(quietly(CLI::Range(0.0, 3600.0)))->type_name("SECONDS")->group(unattended);
    app.add_option("--poll", r.PollSeconds, "Seconds between looks at watched files still changing (default 0.5)")
        ->check(quietly(CLI::Range(0.01, 60.0)))->type_name("SECONDS")->group(unattended);
    app.add_flag("--json", r.Json, "Print JSON lines (progress, each file, a summary) instead of text")->group(unattended);
    declareSpreadOptions(app, r);
}

}  // namespace

void ApplyProfileChoice(const std::string& text, TConvertRequest& r) {
    // No choice leaves both profile fields untouched, so the profile chosen last still applies.
    if (text.empty()) return;
    // The "My:" form is tested first, and the early return means one text sets either MyProfile or
    // Profile, never both.
    if (auto name = MyProfileSelector(text)) {
        if (name->empty()) throw TUsageError("--profile: \"My:\" needs the My profile's name");
        r.MyProfile = *name;
        return;
    }
    const auto code = ParseInteger(Trim(text));
    // Checks the form only. Whether the catalogue has a profile with this code is not looked up
    // here.
    if (!code || *code < 0) throw TUsageError("--profile: '" + text + "' is neither a profile code nor \"My: NAME\"");
    r.Profile = *code;
}

namespace {

// The files a --list names come after those of the command line.
void addListedFiles(TConvertRequest& r) {
    if (r.ListFile.empty()) return;
    // FileProfiles runs parallel to Files, so the files named on the command line first get empty
    // entries. With two named and two listed files, both lists end up with four entries and the
    // first two profiles are empty. Without --list it is not filled at all.
    r.FileProfiles.assign(r.Files.size(), "");
    for (TListedFile& file : ReadFileList(r.ListFile)) {
        if (!file.Profile.empty()) {
            // A scratch request takes the result, so checking a file's profile does not change the
            // profile of the whole run.
            TConvertRequest check;
            ApplyProfileChoice(file.Profile, check);  // a wrong one is told now, not at the file's turn
        }
        // Both are moved out of the entry, so the check above has to come first. The two lines
        // belong together: an entry without a profile still adds its empty text, or later files
        // would get the wrong profile.
        r.Files.push_back(std::move(file.Path));
        r.FileProfiles.push_back(std::move(file.Profile));
    }
}

// What else the command line may do instead of converting named files.
void checkUnattended(const TConvertRequest& r) {
    // Comes before the other tests because the listed files are already in r.Files, and --list
    // with --watch would otherwise be answered with the advice to name no files.
    if (!r.ListFile.empty() && (r.Plan || r.WatchFolder)) throw TUsageError("--list does not go with --plan or --watch");
    if (r.WatchFolder && !r.Files.empty()) throw TUsageError("--watch converts the folder's files: name no files");
    // A plan is made from files or folders named on the command line, so an empty list is refused
    // here with a message of its own instead of the general one at the end.
    if (r.Plan && (r.WatchFolder || r.Files.empty())) throw TUsageError("--plan needs files or folders, not --watch");
    if (r.Recursive && !r.Plan && !r.WatchFolder) throw TUsageError("--recursive goes with --watch or --plan");
    if (r.WatchFolder && r.HasProfileCommand()) throw TUsageError("--watch does not go with the My profile commands");
    // One of these is enough to have something to do. A My profile command therefore works without
    // files, and convert() then returns 0 right after running it.
    if (r.ListProfiles || !r.InfoFile.empty() || !r.Files.empty() || r.WatchFolder || r.HasProfileCommand()) return;
    throw TUsageError("no files to convert");
}

void declareChoiceOptions(CLI::App& app, TlvFilesRecord& j, TypedChoices& c) {
    rangedOption(app, "--quality", j.Quality, 1, 63,
                 "Constant quality in the encoder's numbers instead of a bit rate (x264 CRF 18..28, x265 20..32, "
                 "VP9 20..45, AV1 20..50, MPEG-4 q 2..12; lower: better)");
    app.add_option("--speed", c.speed, "Encoder speed of H.265, VP9 and AV1: faster, fast, medium or slow");
    rangedOption(app, "--audio-track", j.AudioTrack, 1, 99, "Audio track to convert (1, 2 ... as --info lists them)");
    // Kept as text and not as a ranged number, because "none" is also an answer;
    // subtitleTrackChoice turns it into -1.
    app.add_option("--subtitle-track", c.subtitleTrack,
                   "Subtitle track (1, 2 ...; a .srt or .ass file beside the video comes after the file's own) "
                   "or none");
    app.add_flag("--burn-subtitles", j.BurnSubtitles, "Draw the subtitle track into the picture");
    app.add_option("--fit-size", j.FitSizeMB,
                   "Convert to this size in MB, H.264 in two passes (1 MB = 1,000,000 bytes)")
        ->check(quietly(CLI::Range(0.01, 1000000.0)))->type_name("MB");
}

void declareOptions(CLI::App& app, TConvertRequest& r, TypedChoices& c) {
    app.add_flag("--list-profiles", r.ListProfiles, "List the profiles: code, category, name, extension");
    app.add_flag("-v,--verbose", r.Verbose, "Show the conversion engine's warnings and errors");
    app.add_option("--info", r.InfoFile, "Describe a media file and exit");
    app.add_option("--profile", c.profile, "Profile code, or \"My: NAME\" (default: the one chosen last)");
    // Stays unset when not given, so an output folder from the command line can be told from the
    // remembered one.
    app.add_option("--out", r.OutDir, "Output folder (default: the one chosen last, ~/videoconverter)");
    app.add_option("--size", c.size, "Frame size WIDTHxHEIGHT or \"as source\"");
    app.add_option("--vcodec", c.vcodec, "Video encoder (mpeg-4, h264, xvid, mpeg2video, wmv2 ...)");
    app.add_option("--vbitrate", c.vbitrate, "Video bit rate in kbit/s");
    app.add_option("--fps", c.fps, "Frame rate");
    // The modes are stored as typed by applyChoices, with no further translation, so this check is
    // what keeps other words out of paraZoom.
    app.add_option("--zoom", c.zoom, "full, lbox (letterbox), pan (pan and scan) or center")
        ->check(quietly(CLI::IsMember({"full", "lbox", "pan", "center"})))->type_name("MODE");
    app.add_option("--acodec", c.acodec, "Audio encoder (mp3, aac, ac-3, mp2, wma2, ogg, pcm_s16 ...)");
    app.add_option("--abitrate", c.abitrate, "Audio bit rate in kbit/s");
    app.add_option("--rate", c.rate, "Sample rate in Hz");
    app.add_option("--channels", c.channels, "1, 2 or source (surround stays surround where the profile carries it)");
    app.add_option("--volume", c.volume, "Volume in percent (25 ... 400)");
    declareChoiceOptions(app, r.Choices, c);
    app.add_option("--trim", c.trim, "Convert only START-END (seconds; END empty: to the end)");
    app.add_option("--crop", c.crop, "Crop TOP,BOTTOM,LEFT,RIGHT source pixels");
    app.add_flag("--salvage", r.Salvage,
                 "Keep what can be converted from damaged files: a source that ends before its stated length "
                 "converts as far as it goes, marked partial (exit status 3)");
    app.add_option("-j,--jobs", r.Jobs, "Files converted at once (1..8, default 1)")
        ->check(quietly(CLI::Range(1, 8)))->type_name("N");
    app.add_option("--edition", c.edition, "psp (default) or general")->check(quietly(CLI::IsMember({"psp", "general"})))->type_name("EDITION");
    // The name has no dashes, which makes this the positional argument. It therefore has no long
    // name, and forwardedArguments relies on that to leave the files out.
    app.add_option("files", r.Files, "Files to convert");
    app.add_option("--list", r.ListFile,
                   "Convert the files a text file lists, one a line; \"PROFILE<TAB>FILE\" gives a file its own "
                   "profile (a code or \"My: NAME\")")
        ->type_name("FILE");
    declareEffectOptions(app, r.Effects, c);
    declareUnattendedOptions(app, r);
}

void applyChoices(const TypedChoices& c, TConvertRequest& r) {
    // Overrides use the keys of the settings, the same ones --para writes, so a value set here
    // replaces one given there.
    auto set = [&r](const char* key, std::string value) { r.Overrides[key] = std::move(value); };
    if (!c.size.empty()) set("paraVideoSize", sizeChoice(c.size, r));
    if (!c.vcodec.empty())
        set("paraVideoEncoder", encoderChoice(c.vcodec, VideoEncoderValue,
                                              {"mpeg4", "libxvid", "libx264", "mpeg1video", "mpeg2video"},
                                              "video encoder"));
    // Read back from the overrides instead of from c.vcodec, so an encoder given by --para also
    // counts in the bit rate check. This must come after the encoder is set. The count test avoids
    // an empty entry, which operator[] would add and which would look like a choice.
    const std::string vcodec = r.Overrides.count("paraVideoEncoder") ? r.Overrides["paraVideoEncoder"] : "";
    if (!c.vbitrate.empty())
        set("paraVideoBitRate",
            numberChoice(c.vbitrate, "--vbitrate", false, VideoBitRateProblem(Trim(c.vbitrate), vcodec)));
    if (!c.fps.empty()) set("paraFrameRate", numberChoice(c.fps, "--fps", true, FrameRateProblem(Trim(c.fps))));
    if (!c.zoom.empty()) set("paraZoom", c.zoom);
    if (!c.acodec.empty())
        set("paraAudioEncoder", encoderChoice(c.acodec, AudioEncoderValue,
                                              {"libmp3lame", "aac", "ac3", "mp2", "wmav2", "pcm_s16le", "flac"},
                                              "audio encoder"));
    // The same reading order as for video: the audio bit rate is checked against the encoder
    // chosen just above or by --para, or against an empty name when neither was given.
    const std::string acodec = r.Overrides.count("paraAudioEncoder") ? r.Overrides["paraAudioEncoder"] : "";
    if (!c.abitrate.empty())
        set("paraAudioBitRate",
            numberChoice(c.abitrate, "--abitrate", true, AudioBitRateProblem(Trim(c.abitrate), acodec)));
    if (!c.rate.empty()) set("paraSampleRate", numberChoice(c.rate, "--rate", false));
    if (!c.channels.empty()) set("paraChannel", channelChoice(c.channels));
    if (!c.volume.empty()) set("paraVolume", volumeChoice(c.volume));
    if (!c.speed.empty()) set("paraSpeed", speedChoice(c.speed));
    if (!c.subtitleTrack.empty()) r.Choices.SubtitleTrack = subtitleTrackChoice(c.subtitleTrack);
    if (!c.trim.empty()) ParseTrim(c.trim, r);
    if (!c.crop.empty()) r.Crop = ParseCrop(c.crop);
    // Only "general" needs an action: the parser lets nothing but psp and general through, and psp
    // is the default.
    if (c.edition == "general") r.Edition = EditionKind::General;
    TlvFilesRecord& e = r.Effects;
    if (!c.textPos.empty()) parsePercentPair(c.textPos, "--text-pos", e.TextHorizPos, e.TextVertPos);
    if (!c.imagePos.empty()) parsePercentPair(c.imagePos, "--image-pos", e.ImageHorizPos, e.ImageVertPos);
    if (!c.font.empty()) e.WatermarkFont = ParseFont(c.font);
    // Tested while the command line is read, so a mistyped image name stops the run before the
    // first file is converted.
    if (!e.WatermarkImage.empty() && !std::filesystem::is_regular_file(e.WatermarkImage))
        throw TUsageError("--image: '" + e.WatermarkImage + "' is not a file");
}

// The options of this command line that each command of a plan repeats: all
// but those the plan resolves (the profile and the option panel's choices
// become --para), fixes per file (--out, the files) or that do not convert.
std::vector<std::string> forwardedArguments(const CLI::App& app) {
    // Names without their dashes, as the parser returns them. An option that is not listed here is
    // repeated in each command of a plan, so a new one whose value the plan resolves, or that does
    // not convert, has to be added. The options that take two values are all listed, because the
    // loop below would split them.
    static const std::set<std::string> kResolved = {
        "plan", "profile", "out", "claim", "lease", "recursive", "choices-only", "para", "watch", "settle", "poll",
        "list-profiles", "info", "save-profile", "export-profile", "import-profile", "rename-profile",
        "delete-profile", "size", "vcodec", "vbitrate", "fps", "zoom", "acodec", "abitrate", "rate", "channels",
        "volume", "speed", "help"};
    std::vector<std::string> args;
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0 || option->get_lnames().empty()) continue;  // the files have no long name
        // An option with a short form as well is written by its long name, so -j 4 becomes --jobs
        // 4.
        const std::string name = option->get_lnames().front();
        if (kResolved.count(name) > 0) continue;
        // A flag takes no value, which shows as a minimum of 0 expected arguments. It is repeated
        // as often as it was typed, and its stored result is not written out as a value.
        if (option->get_expected_min() == 0) {  // a flag
            for (std::size_t i = 0; i < option->count(); ++i) args.push_back("--" + name);
            continue;
        }
        for (const std::string& value : option->results()) {
            args.push_back("--" + name);
            // The image path is made absolute because a command of the plan may be started in
            // another folder. Other values are passed on as typed; --trim 10-20 becomes the two
            // arguments --trim and 10-20.
            args.push_back(name == "image" ? AbsoluteNormalPath(value) : value);
        }
    }
    return args;
}

}  // namespace

bool ParseConvertRequest(int argc, const char* const* argv, TConvertRequest& r, std::string& helpText) {
    CLI::App app{"kolmo-convert: converts video and audio files with a profile of the catalogue.", "kolmo-convert"};
    TypedChoices choices;
    // The parser keeps references to r and choices and writes to them during parse, so both have
    // to outlive app.
    declareOptions(app, r, choices);
    app.set_version_flag("--version", std::string("kolmo-convert ") + KOLMO_VERSION, "Print the version and exit");
    app.footer("Exit status: 0 every file converted; 1 a file failed; 2 a wrong command line; 3 every file "
               "converted, some only partly (damaged sources kept with --salvage); 130 stopped by Ctrl-C or a "
               "termination request.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        helpText = app.help();
        // False tells main to print helpText and exit with 0; the request is not complete and must
        // not be run.
        return false;
    } catch (const CLI::CallForVersion& e) {
        helpText = std::string(e.what()) + "\n";
        return false;
    } catch (const CLI::ParseError& e) {
        // The library's error is translated so that callers deal with one type only. main prints
        // its text and exits with 2.
        throw TUsageError(e.what());
    }
    // These steps depend on their order. Choices are applied once parsing has filled the
    // overrides, and the listed files must be in r.Files before checkUnattended decides whether
    // there is anything to convert.
    applyChoices(choices, r);
    ApplyProfileChoice(choices.profile, r);
    addListedFiles(r);
    checkUnattended(r);
    // Taken from the parser and not from the request, because only the parser still knows which
    // options were typed. It has to happen here, as app ends with this function.
    if (r.Plan) r.ForwardArgs = forwardedArguments(app);
    return true;
}

}  // namespace kolmo
