// What the per-picture pipeline draws on a file's pictures: the picture
// adjustments and the two watermarks of its job record, with the pixel
// positions already worked out. The watermark dialog fills one from its live
// controls, everything else from a job record.
#pragma once

#include <string>

#include "app/JobRecord.h"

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

// Copies the effects and watermarks of one record into another and places
// the watermarks by their percentages on a picture of the given size.
inline void PlaceEffects(const TlvFilesRecord& from, int width, int height, TlvFilesRecord& job) {
    job.WatermarkText = from.WatermarkText;
    job.WatermarkFont = from.WatermarkFont;
    job.TextHorizPos = from.TextHorizPos;
    job.TextVertPos = from.TextVertPos;
    job.TextX = WatermarkOffset(width, from.TextHorizPos);
    job.TextY = WatermarkOffset(height, from.TextVertPos);
    job.WatermarkImage = from.WatermarkImage;
    job.ImageHorizPos = from.ImageHorizPos;
    job.ImageVertPos = from.ImageVertPos;
    job.ImageX = WatermarkOffset(width, from.ImageHorizPos);
    job.ImageY = WatermarkOffset(height, from.ImageVertPos);
    job.ImageAlpha = from.ImageAlpha;
    job.TransparentStyle = from.TransparentStyle;
    job.Brightness = from.Brightness;
    job.Contrast = from.Contrast;
    job.Saturation = from.Saturation;
    job.Exposure = from.Exposure;
    job.ProcessText = from.ProcessText;
    job.ProcessImage = from.ProcessImage;
}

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

}  // namespace kolmo
