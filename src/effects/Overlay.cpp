#include "effects/Overlay.h"

#include <QImage>
#include <QString>

#include <algorithm>

#include "services/Bitmap24.h"

namespace kolmo {

bool LoadOverlay(const std::string& path, TOverlay& overlay, std::string& error) {
    QImage image;
    if (!image.load(QString::fromStdString(path))) {
        error = "Cannot read the watermark image \"" + path + "\": it is missing or not an image.";
        return false;
    }
    overlay = OverlayFromImage(image);
    return true;
}

TOverlay OverlayFromImage(const QImage& image) {
    TOverlay overlay;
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

namespace {

// One channel of one pixel; opaque pixels follow the two formulas exactly.
inline std::uint8_t Mix(int frame, int image, int alpha, int pixelAlpha, TBlendStyle style) {
    if (style == TBlendStyle::Alpha) {
        const int weight = pixelAlpha == 255 ? alpha : alpha * pixelAlpha / 255;
        return static_cast<std::uint8_t>(((256 - weight) * frame + weight * image) >> 8);
    }
    const int multiplied = frame * image / 255;
    if (pixelAlpha == 255) return static_cast<std::uint8_t>(multiplied);
    return static_cast<std::uint8_t>((multiplied * pixelAlpha + frame * (255 - pixelAlpha)) / 255);
}

}  // namespace

void BlendOverlay(Bitmap24& frame, const TOverlay& overlay, int x, int y, int alpha, TBlendStyle style) {
    // The overlay's rows and columns that land inside the frame.
    const int firstCol = std::max(0, -x), firstRow = std::max(0, -y);
    const int endCol = std::min(overlay.Width, frame.Width() - x);
    const int endRow = std::min(overlay.Height, frame.Height() - y);
    for (int r = firstRow; r < endRow; ++r) {
        std::uint8_t* out = frame.ScanLine(y + r) + static_cast<std::size_t>(x + firstCol) * 3;
        for (int c = firstCol; c < endCol; ++c, out += 3) {
            const std::uint8_t* in = overlay.Pixel(c, r);
            if (in[3] == 0) continue;
            for (int b = 0; b < 3; ++b) out[b] = Mix(out[b], in[b], alpha, in[3], style);
        }
    }
}

}  // namespace kolmo
