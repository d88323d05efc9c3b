#include "effects/TextStamp.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kolmo {

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs;

QFont MakeFont(const TFontSpec& spec) {
    QFont font(QString::fromStdString(spec.Name));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.Size * 96.0 / 72.0))));
    font.setBold(spec.Bold);
    font.setItalic(spec.Italic);
    font.setUnderline(spec.Underline);
    font.setStrikeOut(spec.StrikeOut);
    return font;
}

}  // namespace

TOverlay RenderText(const std::string& text, const TFontSpec& spec) {
    const QString qtext = QString::fromStdString(text);
    const QFont font = MakeFont(spec);
    const QSize size = QFontMetrics(font).size(kTextFlags, qtext);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(static_cast<QRgb>(spec.Color & 0xFFFFFFu)));
        painter.drawText(image.rect(), kTextFlags, qtext);
    }
    return OverlayFromImage(image);
}

void TTextStamp::Draw(Bitmap24& picture, const std::string& text, const TFontSpec& font, int x, int y) {
    if (!rendered_ || text != text_ || !(font == font_)) {
        stamp_ = RenderText(text, font);
        text_ = text;
        font_ = font;
        rendered_ = true;
    }
    BlendOverlay(picture, stamp_, x, y, 256, TBlendStyle::Alpha);
}

}  // namespace kolmo
