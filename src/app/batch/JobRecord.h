// SPDX-License-Identifier: GPL-2.0-or-later
// The job record: the per-file choices that travel with a file from Add to
// Remove. The editing dialogs write it, the option builder and the batch
// read it, and the conversion hook reads it for every picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kolmo {

// Name, size, colour and style of the watermark text.
struct TFontSpec {
    std::string Name = "MS Sans Serif";
    int Size = 8;               // points
    std::uint32_t Color = 0;    // 0xRRGGBB
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    bool operator==(const TFontSpec&) const = default;
};

struct TlvFilesRecord {
    std::int32_t FileNo = 0;
    std::string SourceFile;
    std::string DestFile;
    std::int32_t Duration = 0;      // whole seconds
    std::int64_t LengthUs = 0;      // the same to the microsecond; 0: not known
    std::int64_t TrimStart = 0;     // microseconds; negative: none
    std::int64_t TrimLength = 0;    // microseconds; 0: to the end
    std::string Zoom = "lbox";      // "full", "lbox", "pan" or "center"
    std::int32_t CropTop = 0, CropLeft = 0, CropBottom = 0, CropRight = 0;  // source pixels, even
    std::int32_t CropUpPreview = 0, CropLeftPreview = 0, CropDownPreview = 0, CropRightPreview = 0;
    std::string WatermarkText;
    TFontSpec WatermarkFont;
    std::int32_t TextX = 0, TextY = 0, TextHorizPos = 0, TextVertPos = 0;
    std::string WatermarkImage;
    std::int32_t ImageX = 0, ImageY = 0, ImageHorizPos = 0, ImageVertPos = 0;
    std::int32_t ImageAlpha = 168;
    std::int32_t TransparentStyle = 1;  // 1 or 2
    std::int32_t Brightness = 255;
    std::int32_t Contrast = 0;
    std::int32_t Saturation = 255;
    std::int32_t Exposure = 0;
    bool ProcessText = false;
    bool ProcessImage = false;
    std::string LogFile;  // the log of the row's last conversion; empty before it
    // What the user chose for this file beyond the profile (0 or empty: the
    // profile's, or the batch's, choice).
    std::int32_t Quality = 0;        // constant quality in the encoder's own numbers (QualityScale)
    std::int32_t AudioTrack = 0;     // 1, 2 ... among the file's audio tracks; 0: its default
    std::int32_t SubtitleTrack = 0;  // 1, 2 ... (side files after the file's own); 0: the default; -1: none
    bool BurnSubtitles = false;      // draw the subtitle track into the picture
    std::string Channels;            // "as source", "1" or "2"; empty: the profile's
    double FitSizeMB = 0;            // convert to this size (H.264 in two passes); 0: no
    // The file's own profile; -1: the batch's. With ProfileChoices empty the
    // profile converts with the user's choices for it, as the batch's would;
    // otherwise ProfileChoices (the option panel's, lower-case "para" keys)
    // are the whole of its choices.
    std::int32_t ProfileCode = -1;
    std::map<std::string, std::string> ProfileChoices;

    bool HasCrop() const { return CropTop > 0 || CropBottom > 0 || CropLeft > 0 || CropRight > 0; }
    bool operator==(const TlvFilesRecord&) const = default;
};

}  // namespace kolmo
