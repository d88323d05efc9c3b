// SPDX-License-Identifier: GPL-2.0-or-later
// Small pictures and watermark images for the effects tests.
#pragma once

#include <QImage>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <string>

#include "effects/Overlay.h"
#include "services/Bitmap24.h"

namespace kolmo::effectstest {

// A picture of one colour (blue, green, red).
inline void Fill(Bitmap24& b, int w, int h, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each row is reached through ScanLine, so nothing here relies on the rows lying one
            // after another in memory; within a row, pixel x starts at byte x * 3.
            std::uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
}

// A picture whose bytes differ from pixel to pixel.
inline void Gradient(Bitmap24& b, int w, int h) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.ScanLine(y) + x * 3;
            // The casts keep the low eight bits, so a wide picture wraps: at x = 40, y = 0 blue is
            // 280, stored as 24. Red falls while blue and green rise, which keeps the channels
            // apart.
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(x * 3 + y * 5);
            p[2] = static_cast<std::uint8_t>(255 - x - y * 2);
        }
}

// The pointer is to the pixel's blue byte, with green at [1] and red at [2]. Nothing checks x and
// y, so the caller must keep them inside the picture.
inline const std::uint8_t* At(const Bitmap24& b, int x, int y) { return b.ScanLine(y) + x * 3; }

inline bool Same(const Bitmap24& a, const Bitmap24& b) {
    // The sizes must match before the loop, because it reads b's rows by a's width and height.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    // Only the Width() * 3 picture bytes of a row count; padding after them is not compared.
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Width() * 3, b.ScanLine(y))) return false;
    return true;
}

inline void Copy(const Bitmap24& from, Bitmap24& to) {
    to.SetSize(from.Width(), from.Height());
    for (int y = 0; y < from.Height(); ++y) std::copy_n(from.ScanLine(y), from.Width() * 3, to.ScanLine(y));
}

// A Qt picture as an overlay (blue, green, red, straight alpha).
inline kolmo::TOverlay OverlayFromImage(const QImage& image) {
    kolmo::TOverlay overlay;
    // One known 32-bit layout lets the rows be read as QRgb whatever the source format. An image
    // without an alpha channel comes out with alpha 255.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    overlay.Width = argb.width();
    overlay.Height = argb.height();
    overlay.Pixels.resize(static_cast<std::size_t>(overlay.Width) * overlay.Height * 4);
    for (int y = 0; y < overlay.Height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < overlay.Width; ++x) {
            std::uint8_t* p = overlay.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(qBlue(line[x]));
            p[1] = static_cast<std::uint8_t>(qGreen(line[x]));
            p[2] = static_cast<std::uint8_t>(qRed(line[x]));
            p[3] = static_cast<std::uint8_t>(qAlpha(line[x]));
        }
    }
    return overlay;
}

// A file of one colour (0xAARRGGBB) in the format of its extension.
inline std::string WriteImage(const std::filesystem::path& path, int w, int h, QRgb argb) {
    QImage image(w, h, qAlpha(argb) == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(argb);
    image.save(QString::fromStdString(path.string()));
    return path.string();
}

}  // namespace kolmo::effectstest
