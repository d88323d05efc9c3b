#include "widgets/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <utility>

namespace kolmo {

namespace {

struct Badge {
    const char* text;
    QColor colour;
};

// Families: Apple grey-blue, Sony navy, phones green, players teal, consoles
// purple, discs red, formats blue, audio orange.
Badge badgeFor(const QString& name) {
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
    };
    for (const auto& [category, badge] : kBadges)
        if (name == category) return badge;
    return {"?", QColor(120, 120, 120)};
}

QPixmap badge(const Badge& b, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(b.colour);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.22, size * 0.22);
    QFont font;
    font.setBold(true);
    const QString text = QString::fromUtf8(b.text);
    font.setPixelSize(static_cast<int>(size * (text.size() >= 3 ? 0.36 : 0.5)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
    return pixmap;
}

}  // namespace

QIcon ToolIcon(const char* name) { return QIcon(QString(":/icons/%1.svg").arg(name)); }

QToolButton* IconButton(QWidget* parent, const char* name, const char* icon, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(ToolIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QIcon CategoryIcon(const QString& categoryName) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) icon.addPixmap(badge(badgeFor(categoryName), size));
    return icon;
}

QIcon ExpanderIcon(bool collapsed) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 90, 110));
        const double s = size;
        QPainterPath path;
        if (collapsed) {
            path.moveTo(s * 0.35, s * 0.22);
            path.lineTo(s * 0.72, s * 0.5);
            path.lineTo(s * 0.35, s * 0.78);
        } else {
            path.moveTo(s * 0.22, s * 0.35);
            path.lineTo(s * 0.78, s * 0.35);
            path.lineTo(s * 0.5, s * 0.72);
        }
        path.closeSubpath();
        p.drawPath(path);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace kolmo
