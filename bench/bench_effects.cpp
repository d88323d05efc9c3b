// SPDX-License-Identifier: GPL-2.0-or-later
// The per-picture effects: each step on a 720p picture, and what a file's
// effects cost a whole conversion (none, neutral, the hook's round trip alone,
// a brightness change).
#include <benchmark/benchmark.h>

#include <QImage>

#include "effects/BatchEffects.h"
#include "effects/PicturePipeline.h"
#include "engine/CustomFFmpeg.h"
#include "support/MediaMaker.h"

using namespace kolmo;

namespace {

void Fill720p(Bitmap24& picture) {
    picture.SetSize(1280, 720);
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* p = picture.ScanLine(y);
        for (int i = 0; i < picture.Width() * 3; ++i) p[i] = static_cast<std::uint8_t>(i + y);
    }
}

// 0 adjust, 1 exposure, 2 text, 3 image, 4 all four.
void PipelinePer720pPicture(benchmark::State& state) {
    static testsupport::TempDir dir;
    const std::string mark = dir.file("mark.png").string();
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(0x80FF8000);
    image.save(QString::fromStdString(mark));
    TEffectSettings s;
    const int what = static_cast<int>(state.range(0));
    if (what == 0 || what == 4) s.Brightness = 300, s.Contrast = 20, s.Saturation = 200;
    if (what == 1 || what == 4) s.Exposure = 100;
    if (what == 2 || what == 4) s.Text = "Holiday 2026", s.Font = {"DejaVu Sans", 28, 0xFFFFFF, true}, s.TextX = 40;
    if (what == 3 || what == 4) s.ImagePath = mark, s.ImageX = 1000, s.ImageY = 600;
    Bitmap24 picture;
    Fill720p(picture);
    TPicturePipeline pipeline;
    for (auto _ : state) pipeline.Apply(picture, s);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PipelinePer720pPicture)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A 4 s 640x360 clip converted to MPEG-4: 0 without a hook, 1 with neutral
// effects (the batch installs no hook), 2 with a hook that draws nothing (the
// picture round trip alone), 3 with a brightness change.
void ConvertWithEffects(benchmark::State& state) {
    static testsupport::TempDir dir;
    const auto src = dir.file("src.mp4");
    if (!std::filesystem::exists(src)) {
        testsupport::ClipSpec clip;
        clip.width = 640;
        clip.height = 360;
        clip.durationSeconds = 4.0;
        clip.audio = false;
        testsupport::makeClip(src, clip);
    }
    const int mode = static_cast<int>(state.range(0));
    TlvFilesRecord job;
    if (mode == 3) job.Brightness = 300;
    for (auto _ : state) {
        TBatchEffects effects;
        std::vector<std::string> problems;
        const bool hook = effects.PrepareTask(0, job, {640, 360}, problems) || mode == 2;
        TFFmpeg engine;
        engine.OpenInputFile(src.string());
        engine.SetOption("vcodec", "mpeg4");
        engine.OpenOutputFile(dir.file("out.avi").string(), false);
        if (hook) engine.SetOnCustomHook([&effects](const void*, TCustomHookArgs& a) { effects.Draw(0, a.Bitmap); });
        engine.StartConvert(false);
        if (!engine.Finished()) state.SkipWithError(engine.ExceptionMsg().c_str());
    }
}
BENCHMARK(ConvertWithEffects)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
