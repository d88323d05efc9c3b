// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-make-clip: writes a small generated clip and prints what reading it
// back finds.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Turns the command line into a ClipSpec, has makeClip write the clip, then reads it back with
// readClip and prints the summary. Arguments are handled in one pass, so a repeated option takes
// its last value. Bad arguments end in usage, which exits with 2 before any clip is written; an
// exception from writing or reading gives 1.
const char* const kUsage =
    "usage: kolmo-make-clip OUTPUT [--duration S] [--size WxH] [--vcodec NAME]\n"
    "                       [--acodec NAME] [--format NAME] [--no-audio] [--no-video]\n"
    "                       [--rotate 90|180|270]   (a phone's display rotation)\n"
    "                       [--pattern gradient|noise|flat]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "kolmo-make-clip: %s\n%s", problem.c_str(), kUsage);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    using kolmo::testsupport::ClipSpec;
    ClipSpec clip;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop does not meet it
        // again as an option or output name. Whatever follows is taken as the value, even if it
        // begins with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--duration") {
            const std::string v = value();
            char* end = nullptr;
            clip.durationSeconds = std::strtod(v.c_str(), &end);
            // An end at the start means no number was read, and text left at the end refuses input
            // such as 5s. The negated comparison also refuses NaN, which a plain test for <= 0
            // would let through.
            if (end == v.c_str() || *end || !(clip.durationSeconds > 0.0))
                usage("invalid duration '" + v + "'");
        } else if (arg == "--size") {
            const std::string v = value();
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c detects trailing text: 64x48 gives 2 conversions, 64x48p gives 3 and 64
            // gives 1, so just the first form passes.
            if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0)
                usage("invalid size '" + v + "'");
            clip.width = w;
            clip.height = h;
        } else if (arg == "--vcodec") {
            clip.videoCodec = value();
        } else if (arg == "--acodec") {
            clip.audioCodec = value();
        } else if (arg == "--format") {
            clip.container = value();
        } else if (arg == "--rotate") {
            const std::string v = value();
            // Comparing the text itself means atoi sees nothing but these three strings and needs
            // no error check.
            if (v != "90" && v != "180" && v != "270") usage("invalid rotation '" + v + "'");
            clip.rotation = std::atoi(v.c_str());
        } else if (arg == "--pattern") {
            const std::string v = value();
            if (v == "gradient") clip.pattern = ClipSpec::Pattern::Gradient;
            else if (v == "noise") clip.pattern = ClipSpec::Pattern::Noise;
            else if (v == "flat") clip.pattern = ClipSpec::Pattern::Flat;
            else usage("invalid pattern '" + v + "'");
        } else if (arg == "--no-audio") {
            clip.audio = false;
        } else if (arg == "--no-video") {
            clip.video = false;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // This comes after the known options, so whatever still begins with a dash is refused;
            // an output file named that way needs a path such as ./-x.mp4.
            usage("unknown option " + arg);
        } else if (output.empty()) {
            output = arg;
        } else {
            usage("more than one output file");
        }
    }
    if (output.empty())
        usage("no output file");

    av_log_set_level(AV_LOG_WARNING);
    try {
        kolmo::testsupport::makeClip(output, clip);
        const auto info = kolmo::testsupport::readClip(output);
        std::printf("%s: %s", output.c_str(), info.summary().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kolmo-make-clip: %s\n", e.what());
        return 1;
    }
    return 0;
}
