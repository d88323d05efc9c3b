// SPDX-License-Identifier: GPL-2.0-or-later
// What the per-picture pipeline draws on a file's pictures: the picture
// adjustments and the two watermarks of its job record, with the pixel
// positions already worked out. The watermark dialog fills one from its live
// controls, everything else from a job record.
#pragma once

#include <string>

#include "app/batch/JobRecord.h"

namespace kolmo {

struct TEffectSettings {
    std::string Text;  // empty: no text
    TFontSpec Font;
    int TextX = 0, TextY = 0;
    std::string ImagePath;  // empty: no image
    int ImageX = 0, ImageY = 0;
    int ImageAlpha = 168;     // 0..255, the image's weight in style 1
    int TransparentStyle = 1;  // 1: alpha blend, otherwise multiply
    int Brightness = 255;      // 0..512
    int Contrast = 0;          // -100..100
    int Saturation = 255;      // 0..512
    int Exposure = 0;          // -255..512
    bool ProcessText = false;   // the text is drawn before the adjustments
    bool ProcessImage = false;  // the image is blended before the adjustments

    static TEffectSettings FromRecord(const TlvFilesRecord& job);

    // Which steps run.
    bool HasText() const { return !Text.empty(); }
    bool HasAdjust() const { return Brightness != 255 || Contrast != 0 || Saturation != 255; }
    bool HasExposure() const { return Exposure != 0; }
    bool HasImage() const { return !ImagePath.empty(); }
    // No step runs: pictures pass unchanged.
    bool IsNeutral() const { return !HasText() && !HasAdjust() && !HasExposure() && !HasImage(); }

    bool operator==(const TEffectSettings&) const = default;
};

// A watermark's pixel position along one side of the picture from the
// dialog's percentage slider.
inline int WatermarkOffset(int pictureSize, int percent) {
    return pictureSize > 0 && percent > 0 ? static_cast<int>(static_cast<long long>(pictureSize) * percent / 100) : 0;
}

// The effects as the user chooses them: the watermarks placed by percentage
// (0..100) of the picture, which each picture's size turns into pixels.
struct TEffectChoice {
    TEffectSettings Effects;
    int TextHorizPos = 0, TextVertPos = 0;
    int ImageHorizPos = 0, ImageVertPos = 0;

    static TEffectChoice FromRecord(const TlvFilesRecord& job);
    // The settings for a picture of this size.
    TEffectSettings PlacedOn(int width, int height) const;
    // Writes the choice into a job whose pictures have this size.
    void StoreInto(TlvFilesRecord& job, int width, int height) const;

    bool operator==(const TEffectChoice&) const = default;
};

inline TEffectSettings TEffectSettings::FromRecord(const TlvFilesRecord& job) {
    TEffectSettings s;
    s.Text = job.WatermarkText;
    s.Font = job.WatermarkFont;
    s.TextX = job.TextX;
    s.TextY = job.TextY;
    s.ImagePath = job.WatermarkImage;
    s.ImageX = job.ImageX;
    s.ImageY = job.ImageY;
    s.ImageAlpha = job.ImageAlpha;
    s.TransparentStyle = job.TransparentStyle;
    s.Brightness = job.Brightness;
    s.Contrast = job.Contrast;
    s.Saturation = job.Saturation;
    s.Exposure = job.Exposure;
    s.ProcessText = job.ProcessText;
    s.ProcessImage = job.ProcessImage;
    return s;
}

inline TEffectChoice TEffectChoice::FromRecord(const TlvFilesRecord& job) {
    return {TEffectSettings::FromRecord(job), job.TextHorizPos, job.TextVertPos, job.ImageHorizPos, job.ImageVertPos};
}

inline TEffectSettings TEffectChoice::PlacedOn(int width, int height) const {
    TEffectSettings s = Effects;
    s.TextX = WatermarkOffset(width, TextHorizPos);
    s.TextY = WatermarkOffset(height, TextVertPos);
    s.ImageX = WatermarkOffset(width, ImageHorizPos);
    s.ImageY = WatermarkOffset(height, ImageVertPos);
    return s;
}

inline void TEffectChoice::StoreInto(TlvFilesRecord& job, int width, int height) const {
    const TEffectSettings s = PlacedOn(width, height);
    job.WatermarkText = s.Text;
    job.WatermarkFont = s.Font;
    job.TextX = s.TextX;
    job.TextY = s.TextY;
    job.TextHorizPos = TextHorizPos;
    job.TextVertPos = TextVertPos;
    job.WatermarkImage = s.ImagePath;
    job.ImageX = s.ImageX;
    job.ImageY = s.ImageY;
    job.ImageHorizPos = ImageHorizPos;
    job.ImageVertPos = ImageVertPos;
    job.ImageAlpha = s.ImageAlpha;
    job.TransparentStyle = s.TransparentStyle;
    job.Brightness = s.Brightness;
    job.Contrast = s.Contrast;
    job.Saturation = s.Saturation;
    job.Exposure = s.Exposure;
    job.ProcessText = s.ProcessText;
    job.ProcessImage = s.ProcessImage;
}

}  // namespace kolmo
