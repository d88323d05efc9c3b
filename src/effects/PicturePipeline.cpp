// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/PicturePipeline.h"

#include <mutex>

#include "services/Bitmap24.h"

namespace kolmo {

// Draws up to four steps into the same picture, so order matters: text or image placed before
// Adjust and Exposure is toned by them, and one placed after keeps its own colours. Apply walks
// this order through runStep, which reuses tables and the image kept from earlier pictures.
std::array<TEffectStep, 4> StepOrder(bool processText, bool processImage) {
    using enum TEffectStep;
    if (processText && processImage) return {Text, Image, Adjust, Exposure};
    if (processText) return {Text, Adjust, Exposure, Image};
    if (processImage) return {Image, Adjust, Exposure, Text};
    return {Adjust, Exposure, Text, Image};
}

void TPicturePipeline::Apply(Bitmap24& picture, const TEffectSettings& settings) {
    if (settings.IsNeutral() || picture.Empty()) return;
    // Held across all steps, so other holders of this mutex do not see a half-processed picture.
    std::lock_guard lock(picture.Mutex());
    for (TEffectStep step : StepOrder(settings.ProcessText, settings.ProcessImage))
        runStep(step, picture, settings);
}

void TPicturePipeline::runStep(TEffectStep step, Bitmap24& picture, const TEffectSettings& s) {
    switch (step) {
    case TEffectStep::Text:
        if (s.HasText()) text_.Draw(picture, s.Text, s.Font, s.TextX, s.TextY);
        break;
    case TEffectStep::Adjust:
        if (!s.HasAdjust()) break;
        // The empty check must come first, because BuiltFor is called on the stored tables.
        if (!adjust_ || !adjust_->BuiltFor(s.Brightness, s.Contrast, s.Saturation))
            adjust_ = TAdjustTables::Build(s.Brightness, s.Contrast, s.Saturation);
        adjust_->Apply(picture);
        break;
    case TEffectStep::Exposure:
        if (!s.HasExposure()) break;
        if (!exposure_ || exposure_->Exposure != s.Exposure) exposure_ = TExposureTable::Build(s.Exposure);
        exposure_->Apply(picture);
        break;
    case TEffectStep::Image:
        if (const TOverlay* overlay = s.HasImage() ? image(s.ImagePath) : nullptr) {
            // Any style other than 1 selects multiply, where ImageAlpha has no effect.
            const auto style = s.TransparentStyle == 1 ? TBlendStyle::Alpha : TBlendStyle::Multiply;
            BlendOverlay(picture, *overlay, s.ImageX, s.ImageY, s.ImageAlpha, style);
        }
        break;
    }
}

bool TPicturePipeline::PrepareImage(const std::string& path, std::string& error) {
    if (path.empty()) return true;
    // Failures are remembered too: the same path returns the stored message without opening the
    // file again.
    if (path != imagePath_ || !imageTried_) {
        imagePath_ = path;
        imageTried_ = true;
        imageError_.clear();
        // A failed load leaves the previous picture in image_, so imageRead_ must be checked
        // before using it.
        imageRead_ = LoadOverlay(path, image_, imageError_);
    }
    if (!imageRead_) error = imageError_;
    return imageRead_;
}

void TPicturePipeline::ForgetImage() {
    // The path is kept; clearing this flag is what forces the next read.
    imageTried_ = false;
    imageRead_ = false;
    image_ = {};
    imageError_.clear();
}

const TOverlay* TPicturePipeline::image(const std::string& path) {
    std::string ignored;
    return PrepareImage(path, ignored) ? &image_ : nullptr;
}

}  // namespace kolmo
