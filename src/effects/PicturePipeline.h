// SPDX-License-Identifier: GPL-2.0-or-later
// The per-picture pipeline: the text, adjust, exposure and image steps a
// file's effect settings ask for, in the order its two Process flags choose.
// The conversion hook, the editing dialogs' previews and the command line
// all draw through it.
//
// One pipeline serves one stream of pictures (a task, a dialog's player): it
// keeps the level tables, the rendered text and the watermark image between
// pictures and rebuilds each only when its setting changes. It is not meant
// to be shared between threads.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/options/EffectSettings.h"
#include "effects/Overlay.h"
#include "effects/TextStamp.h"
#include "effects/ToneTables.h"

namespace kolmo {

class Bitmap24;

enum class TEffectStep { Text, Adjust, Exposure, Image };

// The order of the four steps for the two Process flags.
std::array<TEffectStep, 4> StepOrder(bool processText, bool processImage);

class TPicturePipeline {
public:
    // Runs the steps the settings ask for on one picture, under its lock.
    // A watermark image that cannot be read is left out.
    void Apply(Bitmap24& picture, const TEffectSettings& settings);

    // Reads the watermark image now, so that a file that cannot be read is
    // reported once (and not for every picture). An empty path is fine.
    bool PrepareImage(const std::string& path, std::string& error);
    // Drops the kept image; the next picture reads it again.
    void ForgetImage();

private:
    void runStep(TEffectStep step, Bitmap24& picture, const TEffectSettings& settings);
    const TOverlay* image(const std::string& path);

    std::optional<TAdjustTables> adjust_;
    std::optional<TExposureTable> exposure_;
    TTextStamp text_;
    std::string imagePath_;
    bool imageTried_ = false;
    bool imageRead_ = false;
    std::string imageError_;
    TOverlay image_;
};

}  // namespace kolmo
