// SPDX-License-Identifier: GPL-2.0-or-later
// How soon the preview shows a file: from Open to the first picture on the
// surface, for a 720p H.264 clip with sound (dummy audio, a surface in memory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "player/FFPlayer.h"
#include "player/MemorySurface.h"
#include "support/MediaMaker.h"

using namespace kolmo;

namespace {

void OpenToFirstPicture(benchmark::State& state) {
    static testsupport::TempDir dir;
    const auto clip = dir.file("720p.mp4");
    if (!std::filesystem::exists(clip)) {
        testsupport::ClipSpec spec;
        spec.videoCodec = "libx264";
        spec.width = 1280;
        spec.height = 720;
        spec.durationSeconds = 5.0;
        testsupport::makeClip(clip, spec);
    }
    for (auto _ : state) {
        MemorySurface surface(640, 360);
        TFFPlayer player;
        player.LoadAVLib("");
        const auto start = std::chrono::steady_clock::now();
        if (!player.Open(clip.string(), &surface)) state.SkipWithError("cannot open the clip");
        if (!surface.WaitFor([](const MemorySurface& s) { return s.ShownCount() >= 1; }, 5000))
            state.SkipWithError("no picture within 5 s");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        player.Stop(true);
    }
}
BENCHMARK(OpenToFirstPicture)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
