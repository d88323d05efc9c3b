// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/EngineOptionHelp.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "engine/options/OptionArity.h"

namespace kolmo::cli {

namespace {

// Builds the text of the engine's option help by joining a hand-written catalogue with the
// engine's own option table. The table decides which options appear; the catalogue supplies their
// grouping, order and wording. EngineOptionsHelp walks the groups and formats each catalogue entry
// that the table knows, then lists table names the catalogue lacks in a closing section. The
// catalogue is a namespace-scope vector filled at program start, so the help must not be requested
// from the static initialisers of other source files, where it may still be empty.
struct Described {
    // Stored without the leading dash, which appendLine adds. The spelling must match the engine
    // table exactly, or the entry is left out of the help and the table's own name lands under the
    // other options.
    const char* name;
    // Must point to a string even for a switch, because appendLine reads its first character to
    // tell the two cases apart.
    const char* value;  // what follows the name; empty for a switch
    // Empty for names that come from the table without a description.
    const char* text;
};

// One titled section of the help. Sections and the options inside them are printed in the order
// they are written, so moving an entry moves it in the output.
struct Group {
    // Written without a colon, since the heading code adds one. It is printed even if none of the
    // group's options are in the table.
    const char* title;
    std::vector<Described> options;
};

// clang-format off
const std::vector<Group> kGroups = {
    {"Files, times and runs", {
        {"i", "FILE", "an input file (a name, a URL or \"-\" for standard input)"},
        {"y", "", "write over output files that exist (without it an existing output is kept)"},
        {"f", "FORMAT", "the container of the next input or output (matroska, mp4, avi, mpegts ...)"},
        {"t", "DURATION", "stop after this much time (seconds or hh:mm:ss[.xxx])"},
        {"ss", "POSITION", "start at this position of the input"},
        {"fs", "BYTES", "stop once the output reaches this size"},
        {"rw_timeout", "MICROSECONDS", "give up on an input that sends nothing for this long"},
        {"itsoffset", "OFFSET", "shift the next input's time stamps by this much"},
        {"itsscale", "STREAM:SCALE", "scale the time stamps of one stream of the next input"},
        {"timestamp", "TIME", "the recording time to store in the output"},
        {"metadata", "KEY=VALUE", "a tag of the output (title, author, comment ...)"},
        {"map", "FILE.STREAM[:SYNC]", "take this input stream into the output"},
        {"map_meta_data", "OUTFILE:INFILE", "copy the tags of an input to an output"},
        {"dframes", "N", "the number of data frames to write"},
        {"target", "TYPE", "settings for a target (vcd, svcd, dvd, dv, dv50, with pal-, ntsc- or film-)"},
        {"loop_input", "", "read the input over again (images)"},
        {"loop_output", "N", "how often an animated output plays (0: for ever)"},
        {"re", "", "read the input at its own rate (live streaming)"},
        {"shortest", "", "end with the shortest input stream"},
        {"copyts", "", "keep the input time stamps"},
        {"copyinkf", "N", "when copying, also copy the frames before the first key frame"},
        {"vsync", "METHOD", "video sync: 0 pass through, 1 duplicate and drop, 2 variable rate, -1 automatic"},
        {"async", "SAMPLES", "audio sync: stretch or squeeze audio by up to this many samples per second"},
        {"adrift_threshold", "SECONDS", "the audio drift that is corrected by dropping or adding samples"},
        {"dts_delta_threshold", "SECONDS", "the time stamp jump taken as a discontinuity"},
        {"isync", "", "sync the read of the inputs"},
        {"muxdelay", "SECONDS", "the largest delay between demuxing and muxing"},
        {"muxpreload", "SECONDS", "the initial delay of the muxer"},
        {"programid", "N", "the program of a transport stream to read"},
        {"xerror", "", "stop at the first error"},
        {"threads", "N", "threads per decoder and encoder (0: one per core, as each codec supports)"},
        {"loglevel", "LEVEL", "how much is logged (quiet, panic, fatal, error, warning, info, verbose, debug)"},
        {"v", "N", "how verbose the output is"},
        {"dump", "", "print each packet"},
        {"hex", "", "print each packet's payload too"},
        {"benchmark", "", "accepted; does nothing"},
        {"timelimit", "SECONDS", "accepted; not implemented"},
        {"L", "", "accepted; does nothing"},
        {"h", "", "accepted; does nothing (kolmo-engine -h shows this help)"},
        {"version", "", "accepted; does nothing (kolmo-engine --version prints the version)"},
        {"formats", "", "accepted; does nothing"},
        {"codecs", "", "accepted; does nothing"},
        {"bsfs", "", "accepted; does nothing"},
        {"protocols", "", "accepted; does nothing"},
        {"filters", "", "accepted; does nothing"},
    }},
    {"Video options", {
        {"vcodec", "CODEC", "the video encoder (libx264, mpeg4, ...) or \"copy\""},
        {"b", "BITRATE", "the video bit rate (bits per second; k and M suffixes)"},
        {"vb", "BITRATE", "the same as -b"},
        {"r", "RATE", "the frame rate (25, 30000/1001, ntsc ...)"},
        {"s", "SIZE", "the frame size (WIDTHxHEIGHT or a name such as vga)"},
        {"aspect", "RATIO", "the display aspect ratio (4:3, 16:9 or a number)"},
        {"pix_fmt", "FORMAT", "the pixel format (yuv420p ...); \"list\" lists them"},
        {"vframes", "N", "the number of video frames to write"},
        {"croptop", "PIXELS", "cut this many rows from the top"},
        {"cropbottom", "PIXELS", "cut this many rows from the bottom"},
        {"cropleft", "PIXELS", "cut this many columns from the left"},
        {"cropright", "PIXELS", "cut this many columns from the right"},
        {"padtop", "PIXELS", "refused: use -vf pad"},
        {"padbottom", "PIXELS", "refused: use -vf pad"},
        {"padleft", "PIXELS", "refused: use -vf pad"},
        {"padright", "PIXELS", "refused: use -vf pad"},
        {"padcolor", "COLOUR", "refused: use -vf pad"},
        {"vf", "FILTERS", "a video filter graph (scale, crop, pad ...)"},
        {"vfilters", "FILTERS", "the same as -vf"},
        {"vn", "", "no video"},
        {"intra", "", "key frames only"},
        {"vdt", "N", "which video frames to discard when decoding"},
        {"qscale", "Q", "a fixed quality (1 best to 31) instead of a bit rate"},
        {"sameq", "", "the same quality as the source"},
        {"rc_override", "OVERRIDE", "rate control for parts of the video (start,end,q/ ...)"},
        {"vglobal", "N", "global headers: 1 in the stream, 2 out of band, 3 both"},
        {"me_threshold", "N", "the motion estimation threshold"},
        {"pass", "1|2", "the pass of a two-pass encoding"},
        {"passlogfile", "PREFIX", "the name prefix of the two-pass log file"},
        {"deinterlace", "", "deinterlace the pictures"},
        {"psnr", "", "compute the PSNR of the encoded pictures"},
        {"vstats", "", "write the encoding statistics to vstats_HHMMSS.log"},
        {"vstats_file", "FILE", "write the encoding statistics to FILE"},
        {"vhook", "MODULE [ARGS]", "run the picture through a frame-hook module"},
        {"intra_matrix", "MATRIX", "the intra quantisation matrix (64 numbers)"},
        {"inter_matrix", "MATRIX", "the inter quantisation matrix (64 numbers)"},
        {"top", "N", "the first field: 1 top, 0 bottom, -1 automatic"},
        {"dc", "BITS", "the intra DC precision"},
        {"vtag", "TAG", "the video codec tag (fourcc)"},
        {"newvideo", "", "add one more video stream to the last output"},
        {"vlang", "CODE", "the language of the video stream"},
        {"qphist", "", "print a histogram of the quantisers"},
        {"force_fps", "", "keep the frame rate given with -r, whatever the encoder supports"},
        {"streamid", "INDEX:VALUE", "the stream id of an output stream"},
        {"vc", "N", "the video channel of a capture device"},
        {"tvstd", "STANDARD", "the TV standard of a capture device (NTSC, PAL ...)"},
    }},
    {"Audio and subtitle options", {
        {"acodec", "CODEC", "the audio encoder (aac, libmp3lame, ...) or \"copy\""},
        {"ab", "BITRATE", "the audio bit rate (bits per second; k suffix)"},
        {"ar", "RATE", "the sample rate in Hz"},
        {"ac", "N", "the number of channels"},
        {"aq", "Q", "the audio quality (codec-specific)"},
        {"an", "", "no audio"},
        {"aframes", "N", "the number of audio frames to write"},
        {"atag", "TAG", "the audio codec tag (fourcc)"},
        {"vol", "VOLUME", "the volume (256 is unchanged)"},
        {"newaudio", "", "add one more audio stream to the last output"},
        {"alang", "CODE", "the language of the audio stream"},
        {"sample_fmt", "FORMAT", "the sample format (s16, fltp ...); \"list\" lists them"},
        {"astream", "N", "the input audio stream to prefer"},
        {"scodec", "CODEC", "the subtitle encoder or \"copy\""},
        {"sn", "", "no subtitles"},
        {"newsubtitle", "", "add one more subtitle stream to the last output"},
        {"slang", "CODE", "the language of the subtitle stream"},
        {"stag", "TAG", "the subtitle codec tag (fourcc)"},
        {"sstream", "N", "the input subtitle stream to prefer"},
        {"burnsubs", "STREAM,FILE", "draw subtitle stream STREAM of FILE into the picture"},
    }},
    {"Bit stream filters and presets", {
        {"vbsf", "FILTER", "a bit stream filter for the video stream"},
        {"absf", "FILTER", "a bit stream filter for the audio stream"},
        {"sbsf", "FILTER", "a bit stream filter for the subtitle stream"},
        {"vpre", "PRESET", "a video preset (a name or a file)"},
        {"apre", "PRESET", "an audio preset"},
        {"spre", "PRESET", "a subtitle preset"},
        {"fpre", "FILE", "a preset file"},
    }},
};
// clang-format on

void appendLine(std::string& out, const Described& d) {
    // The two leading spaces and the dash count towards the column width tested below: "-i" with
    // "FILE" gives "  -i FILE", 9 characters.
    std::string left = std::string("  -") + d.name;
    if (*d.value) left += std::string(" ") + d.value;
    // snprintf cuts a line after 511 characters and the newline would be lost with the rest, so an
    // entry's name, value and text together must stay well below that.
    char line[512];
    // Pads the left part to 28 characters and adds a space, so descriptions start at the 30th
    // column. "  -i FILE" gets 19 spaces of padding, and "  -adrift_threshold SECONDS", at 27
    // characters, still fits on one line. At 28 or more the buffer is written again as two lines:
    // "  -map_meta_data OUTFILE:INFILE" has 31, so its text moves down, indented to the same
    // column.
    std::snprintf(line, sizeof line, "%-28s %s\n", left.c_str(), d.text);
    // A long left part gets its text on the next line.
    if (left.size() >= 28) std::snprintf(line, sizeof line, "%s\n%-28s %s\n", left.c_str(), "", d.text);
    out += line;
}

// Collects the names of all catalogue entries, whether or not the engine table has them. The
// caller uses the set to find table names that still need listing, and a name described in two
// groups counts once here.
std::set<std::string> describedNames() {
    std::set<std::string> names;
    for (const Group& g : kGroups)
        for (const Described& d : g.options) names.insert(d.name);
    return names;
}

}  // namespace

// Makes two passes over the same data in opposite directions: catalogue entries checked against
// the table, then table names checked against the catalogue. Between them each table name is
// printed at least once, so an option added to the engine shows up here without an edit to the
// catalogue.
std::string EngineOptionsHelp() {
    // Must be sorted in std::string order, as the binary search below relies on it; with another
    // order existing options could silently drop out of the help.
    const std::vector<std::string> table = EngineOptionNames();
    // Captures the table by reference, so it is valid just as long as the local vector above. The
    // catalogue's C string is converted to a std::string for each lookup.
    const auto inTable = [&table](const std::string& name) {
        return std::binary_search(table.begin(), table.end(), name);
    };
    std::string out;
    for (const Group& g : kGroups) {
        // The newline in front leaves a blank line before each heading, which also means the
        // returned text begins with one.
        out += std::string("\n") + g.title + ":\n";
        // Keeps the catalogue's order rather than the table's alphabetical one, so related options
        // stay together. An entry for a name the engine does not have is skipped without a
        // message.
        for (const Described& d : g.options)
            if (inTable(d.name)) appendLine(out, d);
    }
    const std::set<std::string> described = describedNames();
    // Collected apart from the main text so that the heading can be left out when there is nothing
    // to put under it.
    std::string others;
    // The temporary entry borrows the characters of a string in the table, which works because
    // appendLine copies them before it returns. With no description to show, the line says just
    // whether the option takes a value: "VALUE" follows the name if it does, and nothing follows a
    // switch.
    for (const std::string& name : table)
        if (!described.count(name)) appendLine(others, {name.c_str(), OptionTakesValue(name) ? "VALUE" : "", ""});
    // These lines come in the table's sorted order, since the loop above walks the table itself.
    if (!others.empty()) out += "\nOther options:\n" + others;
    return out;
}

}  // namespace kolmo::cli
