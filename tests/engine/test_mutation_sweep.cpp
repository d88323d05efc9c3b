// SPDX-License-Identifier: GPL-2.0-or-later
// The mutation sweep: small generated clips of several containers, each
// damaged in many seeded ways, converted by three jobs (re-encoding to MP4
// with AAC, stream copy into Matroska, the PAL DVD target). Every run must
// end within a bound, with an output that holds pictures or sound or with a
// message; none may report a conversion without content. Meant to run under
// AddressSanitizer and UBSan, where a memory fault or undefined behaviour
// ends the program. Prints the table of outcomes.
//
// Not part of the everyday tests (a few minutes): configure with
// -DKOLMO_MUTATION_SWEEP=ON and run `ctest -L mutation`. The environment
// variable KOLMO_MUTATION_SEED (default 0) draws another set of damages;
// KOLMO_MUTATION_KEEP names a folder that keeps the damaged files of runs
// that hung or converted without content.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "DamagedMedia.h"
#include "EngineRunner.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kRunBound = 60s;
constexpr int kDamagesPerClip = 40;

struct Source {
    const char* file;
    ClipSpec spec;
};

std::vector<Source> sources() {
    auto clip = [](const char* video, const char* audio) {
        ClipSpec c;
        c.videoCodec = video;
        c.audioCodec = audio;
        return c;
    };
    ClipSpec mkv = clip("libx264", "libmp3lame");
    mkv.videoOptions = {{"preset", "ultrafast"}};
    ClipSpec wav = clip("mpeg4", "pcm_s16le");
    wav.video = false;
    return {{"a.mp4", clip("mpeg4", "aac")},        {"b.mkv", mkv},
            {"c.ts", clip("mpeg2video", "mp2")},     {"d.flv", clip("flv", "libmp3lame")},
            {"e.avi", clip("mpeg4", "pcm_s16le")},   {"f.asf", clip("wmv2", "wmav2")},
            {"g.mpg", clip("mpeg1video", "mp2")},    {"h.wav", wav}};
}

struct Job {
    const char* name;
    const char* output;
    OptionList options;
    bool copies = false;
};

const Job kJobs[] = {
    {"mp4 aac", "out.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}},
    {"copy mkv", "out.mkv", {{"vcodec", "copy"}, {"acodec", "copy"}}, true},
    {"pal-dvd", "out.mpg", {{"target", "pal-dvd"}}},
};

enum class Kind { Converted, Refused, Failed, Stopped, Hung, Empty };

struct Outcome {
    Kind kind = Kind::Failed;
    std::string message;
};

// Pictures or sound in a written file (nothing when it cannot be read). A
// stream copy passes on packets as they are, decodable or not: there, a
// packet counts.
bool holdsContent(const fs::path& path, bool copied) {
    try {
        const ClipInfo info = readClip(path);
        for (const StreamInfo& s : info.streams)
            if (s.decodedFrames > 0 || s.decodedSamples > 0 || (copied && s.packets > 0)) return true;
    } catch (const std::exception&) {
    }
    return false;
}

Outcome convert(const fs::path& in, const fs::path& out, const Job& job) {
    const BoundedResult r = ConvertBounded(in, out, job.options, kRunBound);
    Outcome o;
    o.message = r.message;
    if (r.refused)
        o.kind = Kind::Refused;
    else if (!r.ended)
        o.kind = Kind::Hung;
    else if (r.finished)
        o.kind = holdsContent(out, job.copies) ? Kind::Converted : Kind::Empty;
    else
        o.kind = r.failed ? Kind::Failed : Kind::Stopped;
    return o;
}

// The message without its particulars (file names, numbers), for the table.
std::string messageKind(const std::string& message) {
    static const char* const kKinds[] = {
        "the file is cut short",       "could not find codec parameters", "Invalid data found",
        "End of file",                 "I/O error",                       "its timestamps are broken",
        "got no picture or sound",     "does not contain any stream",     "Error while opening encoder",
        "Error while opening decoder", "pixel format is unknown",         "frame size changed",
        "Audio encoding failed",       "Video encoding failed",           "Could not write header",
        "Unknown format",              "Decoder (codec id",               "Encoder (codec id",
        "Could not find input stream", "av_interleaved_write_frame()",    "Unable to find a suitable output format"};
    for (const char* kind : kKinds)
        if (message.find(kind) != std::string::npos) return kind;
    return "other: " + message.substr(0, 70);
}

}  // namespace

TEST(MutationSweep, DamagedFilesEndCleanly) {
    TempDir dir;
    const char* seedText = std::getenv("KOLMO_MUTATION_SEED");
    const unsigned seedBase = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) * 100000u : 0u;
    std::map<std::string, int> table;  // outcome (and message kind) -> runs
    int files = 0, runs = 0;
    for (const Source& s : sources()) {
        const fs::path clean = dir.file(s.file);
        makeClip(clean, s.spec);
        const std::vector<std::uint8_t> original = ReadBytes(clean);
        for (unsigned seed = 1; seed <= kDamagesPerClip; ++seed) {
            std::vector<std::uint8_t> bytes = original;
            const std::string damage =
                Mutate(bytes, seedBase + seed * 1000u + static_cast<unsigned>(files / kDamagesPerClip), 32);
            const fs::path damaged = dir.file(std::string("damaged-") + s.file);
            WriteBytes(damaged, bytes);
            ++files;
            for (const Job& job : kJobs) {
                const std::string what = std::string(s.file) + " seed " + std::to_string(seed) + " (" + damage +
                                         "), " + job.name;
                std::fprintf(stderr, "%s\n", what.c_str());  // names the run a sanitizer stops in
                const fs::path out = dir.file(job.output);
                fs::remove(out);
                const Outcome o = convert(damaged, out, job);
                ++runs;
                EXPECT_NE(o.kind, Kind::Hung) << what;
                EXPECT_NE(o.kind, Kind::Empty) << what << ": converted, without picture or sound";
                if ((o.kind == Kind::Hung || o.kind == Kind::Empty) && std::getenv("KOLMO_MUTATION_KEEP"))
                    fs::copy_file(damaged, fs::path(std::getenv("KOLMO_MUTATION_KEEP")) / (std::to_string(seed) + "-" + s.file),
                                  fs::copy_options::overwrite_existing);
                std::error_code ec;
                const bool written = fs::exists(out) && fs::file_size(out, ec) > 0;
                if (o.kind == Kind::Converted) {
                    ++table["converted"];
                } else if (o.kind == Kind::Refused || o.kind == Kind::Failed) {
                    EXPECT_FALSE(written) << what << ": a failed run left its output";
                    EXPECT_FALSE(o.message.empty()) << what << ": no message";
                    ++table[std::string(o.kind == Kind::Refused ? "refused: " : "failed: ") +
                            messageKind(o.message)];
                } else {
                    ++table[o.kind == Kind::Hung ? "HUNG" : o.kind == Kind::Empty ? "EMPTY OUTPUT" : "stopped"];
                }
            }
        }
    }
    std::printf("\nMutation sweep (seed %u): %d damaged files, %d runs\n", seedBase / 100000u, files, runs);
    for (const auto& [outcome, count] : table) std::printf("  %5d  %s\n", count, outcome.c_str());
}
