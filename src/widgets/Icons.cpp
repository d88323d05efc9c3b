// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

#include "app/profiles/MyProfiles.h"

namespace kolmo {

namespace {

// Supplies the program's icons: tool icons come from SVG resources, while category badges and
// expander arrows are drawn in code. A category name is looked up in a fixed table for its short
// text and colour, and the resulting badge is copied into a drawing function. An icon engine holds
// that function and runs it whenever Qt asks for a size, so the drawing code works in fractions of
// the given rectangle.
struct Badge {
    const char* text;
    QColor colour;
};

// Families: Apple grey-blue, Sony navy, phones green, players teal, consoles
// purple, discs red, formats blue, audio orange.
Badge badgeFor(const QString& name) {
    // Built once, on the first call. The keys are the catalogue's own spellings, such as "Nitendeo
    // WII", so look up the raw name and not its translated form.
    static const std::pair<const char*, Badge> kBadges[] = {
        {"Apple iPod", {"iP", QColor(90, 110, 140)}},      {"Apple iPhone", {"iPh", QColor(90, 110, 140)}},
        {"Apple TV", {"TV", QColor(90, 110, 140)}},        {"GPhone", {"G", QColor(46, 157, 79)}},
        {"Sony PSP", {"PSP", QColor(30, 60, 130)}},        {"Sony PS3", {"PS3", QColor(30, 60, 130)}},
        {"Microsoft Zune", {"Z", QColor(0, 140, 140)}},    {"Sony Walkman", {"W", QColor(0, 140, 140)}},
        {"Archos", {"Ar", QColor(0, 140, 140)}},           {"Creative Zen", {"Zen", QColor(0, 140, 140)}},
        {"iRiver", {"iR", QColor(0, 140, 140)}},           {"Sandisk Sansa", {"S", QColor(0, 140, 140)}},
        {"Microsoft xbox 360", {"X", QColor(120, 70, 160)}}, {"Nitendeo WII", {"Wii", QColor(120, 70, 160)}},
        {"Mobile Phone", {"3G", QColor(46, 157, 79)}},     {"BlackBerry", {"BB", QColor(46, 157, 79)}},
        {"Nokia", {"N", QColor(46, 157, 79)}},             {"Windows Mobile", {"WM", QColor(46, 157, 79)}},
        {"Quick Time Video - MOV", {"MOV", QColor(59, 111, 182)}}, {"Flash Video", {"FLV", QColor(59, 111, 182)}},
        {"Toshiba Gigabeat", {"T", QColor(0, 140, 140)}},  {"HD Video", {"HD", QColor(59, 111, 182)}},
        {"DVD Video", {"DVD", QColor(185, 60, 60)}},       {"SVCD Video", {"SV", QColor(185, 60, 60)}},
        {"VCD Video", {"VCD", QColor(185, 60, 60)}},       {"Matroska Video - MKV", {"MKV", QColor(59, 111, 182)}},
        {"General Video formates", {"AV", QColor(59, 111, 182)}},
        {"General Audio formates", {"\xe2\x99\xaa", QColor(214, 120, 30)}},
        {"Modern devices and web", {"Web", QColor(0, 120, 110)}},
        {kMyProfilesCategory, {"\xe2\x98\x85", QColor(176, 120, 0)}},  // a star: the user's own
    };
    for (const auto& [category, badge] : kBadges)
        if (name == category) return badge;
    // Unknown categories get a grey question mark.
    return {"?", QColor(120, 120, 120)};
}

void paintBadge(QPainter& p, const Badge& b, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(b.colour);
    const double size = std::min(r.width(), r.height());
    // The half-pixel inset keeps the smoothed edge inside the rectangle. The corner radius is 22 %
    // of the shorter side, 4.4 pixels at 20.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.22, size * 0.22);
    QFont font;
    font.setBold(true);
    const QString text = QString::fromUtf8(b.text);
    // Longer texts get a smaller font: at 20 pixels "PSP" is drawn at 7 and "TV" at 10. The length
    // is counted after UTF-8 decoding, so the star counts as one character, not three bytes. The
    // lower bound is needed because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, static_cast<int>(size * (text.size() >= 3 ? 0.36 : 0.5))));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

void paintExpander(QPainter& p, bool collapsed, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 136, 150));
    // The arrow is scaled by the shorter side and placed from the top left corner. Collapsed at 16
    // pixels, its corners are about (5.6, 3.5), (11.5, 8) and (5.6, 12.5), pointing right;
    // expanded, it points down.
    const double s = std::min(r.width(), r.height()), x = r.left(), y = r.top();
    QPainterPath path;
    if (collapsed) {
        path.moveTo(x + s * 0.35, y + s * 0.22);
        path.lineTo(x + s * 0.72, y + s * 0.5);
        path.lineTo(x + s * 0.35, y + s * 0.78);
    } else {
        path.moveTo(x + s * 0.22, y + s * 0.35);
        path.lineTo(x + s * 0.78, y + s * 0.35);
        path.lineTo(x + s * 0.5, y + s * 0.72);
    }
    path.closeSubpath();
    p.drawPath(path);
}

// An icon drawn at whatever size it is asked for, so that it stays sharp at
// any screen scale (a pixmap made for 16 pixels would be blown up at 200 %).
class TPaintedIcon : public QIconEngine {
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;
    explicit TPaintedIcon(Painter paint) : paint_(std::move(paint)) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // The painter belongs to the caller, and the drawing functions change its pen, brush, font
        // and hints. Mode and state are ignored, so a disabled icon looks the same.
        p->save();
        paint_(*p, QRectF(rect));
        p->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show around the shape.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        // Drawing must end before the image is converted.
        p.end();
        return QPixmap::fromImage(image);
    }
    // QIcon calls this when a shared icon needs its own engine; the caller owns the copy.
    QIconEngine* clone() const override { return new TPaintedIcon(paint_); }

private:
    Painter paint_;
};

}  // namespace

QIcon ToolIcon(const char* name) { return QIcon(QString(":/icons/%1.svg").arg(name)); }

QToolButton* IconButton(QWidget* parent, const char* name, const char* icon, const QString& hint) {
    // The parent owns the button, so callers must not delete it.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(ToolIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QIcon CategoryIcon(const QString& categoryName) {
    const Badge b = badgeFor(categoryName);
    // QIcon takes ownership of the engine. The badge is captured by value because the local one is
    // gone when painting happens; its text pointer stays valid, as it refers to a string literal.
    return QIcon(new TPaintedIcon([b](QPainter& p, const QRectF& r) { paintBadge(p, b, r); }));
}

QIcon ExpanderIcon(bool collapsed) {
    return QIcon(new TPaintedIcon([collapsed](QPainter& p, const QRectF& r) { paintExpander(p, collapsed, r); }));
}

}  // namespace kolmo
