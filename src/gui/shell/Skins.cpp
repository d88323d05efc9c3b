// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/Skins.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kolmo {

namespace {

// The result is share parts of a and the rest of b, per channel, so share 1 gives a and 0 gives b.
// Alpha is not carried over: the result is opaque.
QColor mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// A light skin: white fields, near-black text; its selection is the accent
// thinned on white (the blue skin keeps the list's own blues).
TSkinColours light(QColor ground, QColor panel, QColor accent, QColor border, QColor stripe) {
    // The values fill TSkinColours by position, and all its fields are QColor, so reordering the
    // struct would shift colours without a compile error. The four empty braces are select,
    // selectFrame, selectIdle and selectIdleFrame, which stay invalid colours until the mixes
    // below set them.
    TSkinColours c{ground, panel, accent, border, Qt::white, Qt::white, stripe, QColor(30, 30, 30),
                   QColor(84, 90, 100), QColor(0, 0, 128), {}, {}, {}, {}, QColor(246, 247, 248),
                   QColor(0, 0, 238), QColor(154, 154, 154)};
    // The accent's share sets the strength: a frame is stronger than its fill, and a row with
    // focus stronger than one without. For Gray, accent (98, 104, 112) at 0.3 gives 0.3 * 98 + 0.7
    // * 255, about 208, and so roughly (208, 210, 212).
    c.select = mix(accent, Qt::white, 0.3);
    c.selectFrame = mix(accent, Qt::white, 0.65);
    c.selectIdle = mix(accent, Qt::white, 0.12);
    c.selectIdleFrame = mix(accent, Qt::white, 0.45);
    return c;
}

// Sets each field by name rather than through light(), whose white fields and accent thinned on
// white would not suit light text. A field added to TSkinColours must be set here too, or it stays
// an invalid colour in this skin.
TSkinColours dark() {
    TSkinColours c;
    c.ground = QColor(32, 34, 39);
    c.panel = QColor(44, 48, 55);
    c.accent = QColor(53, 104, 196);
    c.border = QColor(138, 173, 232);
    c.onAccent = Qt::white;
    c.base = QColor(24, 26, 30);
    c.stripe = QColor(34, 37, 43);
    c.text = QColor(230, 232, 235);
    c.secondaryText = QColor(170, 176, 186);
    c.emphasis = QColor(160, 190, 250);
    c.select = QColor(40, 70, 122);
    c.selectFrame = QColor(92, 134, 204);
    c.selectIdle = QColor(46, 54, 68);
    c.selectIdleFrame = QColor(78, 96, 128);
    c.readOnlyBase = QColor(38, 41, 47);
    c.link = QColor(138, 180, 248);
    c.disabled = QColor(142, 146, 154);  // 4.5:1 on the ground and on read-only fields
    return c;
}

const TSkinColours* skins() {
    // Built once, on the first call, and kept until the program ends, so references into it stay
    // valid. The position is the skin number: it must match the order of SkinNames(), and dark()
    // must stay at kDarkSkin. If kSkinCount grows without a new entry here, the last skin is left
    // with invalid colours.
    static const TSkinColours kSkins[kSkinCount] = {
        [] {  // Default: blue, with the list's own selection colours
            // light() has already mixed selection colours from the accent, (197, 208, 231) for
            // select, and the four assignments below replace them.
            TSkinColours c = light({238, 241, 250}, {216, 223, 243}, {63, 99, 176}, {44, 72, 135}, {226, 230, 246});
            c.select = QColor(185, 204, 236);
            c.selectFrame = QColor(122, 160, 218);
            c.selectIdle = QColor(229, 236, 248);
            c.selectIdleFrame = QColor(152, 181, 226);
            return c;
        }(),
        light({240, 240, 240}, {222, 222, 222}, {98, 104, 112}, {70, 74, 80}, {236, 236, 236}),   // Gray
        light({252, 247, 236}, {247, 228, 196}, {176, 90, 0}, {130, 64, 0}, {248, 242, 224}),     // Orange
        light({248, 240, 247}, {234, 218, 235}, {128, 64, 140}, {95, 44, 106}, {246, 230, 241}),  // Purple
        light({251, 240, 240}, {242, 214, 214}, {184, 46, 46}, {140, 30, 30}, {247, 225, 225}),   // Red
        light({239, 249, 239}, {214, 238, 214}, {46, 132, 62}, {30, 98, 44}, {226, 247, 225}),    // Green
        light({238, 247, 252}, {212, 234, 246}, {0, 110, 160}, {0, 80, 120}, {225, 240, 247}),    // Light blue
        dark(),
    };
    return kSkins;
}

// Writes "#rrggbb", for example "#ffffff" for white. Alpha is dropped, which is why the
// translucent group wash is written out as rgba text in SkinStyleSheet.
QString css(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

// The index passes through ValidSkin first, so -1 or 8 reads entry 0 instead of running off the
// table.
const TSkinColours& SkinColours(int index) { return skins()[ValidSkin(index)]; }

// Same order as the table in skins(): a name's position is the number the other functions take.
const QStringList& SkinNames() {
    static const QStringList kNames = {"Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue", "Dark"};
    return kNames;
}

// Accepts 0 to kSkinCount - 1. SkinColours relies on this check for its array access, so it must
// follow any change in the table's size.
int ValidSkin(int index) { return index >= 0 && index < kSkinCount ? index : 0; }

// The file list and the profile list draw their own rows (stripes and
// selection follow the skin there); this sheet leaves item views' rows alone.
QString SkinStyleSheet(int index) {
    const TSkinColours& c = SkinColours(index);
    // The @names are placeholders filled in below. Order matters among the rules: where two are
    // equally specific the later one wins, so the :focus rules near the end override the :default
    // button's border and the earlier border colour of focused fields.
    QString sheet = R"(
QMainWindow, QDialog { background: @ground; }
QMenuBar { background: @panel; border-bottom: 1px solid @border; }
QMenuBar::item { padding: 4px 10px; background: transparent; color: @text; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: @accent; color: @onAccent; }
QMenu { background: @base; border: 1px solid @border; padding: 3px; }
QMenu::item { padding: 4px 28px 4px 24px; color: @text; }
QMenu::item:selected { background: @accent; color: @onAccent; }
QMenu::item:disabled { color: @disabled; }
QMenu::separator { height: 1px; background: @panel; margin: 3px 6px; }
QStatusBar { background: @panel; color: @text; }
QGroupBox { border: 1px solid @border; border-radius: 4px; margin-top: 10px; padding: 8px 6px 6px 6px;
            background: @groupWash; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: @border; font-weight: bold; }
QPushButton { background: @base; border: 1px solid @border; border-radius: 4px; padding: 4px 12px;
              min-height: 18px; color: @text; }
QPushButton:hover { background: @panel; }
QPushButton:pressed { background: @accent; color: @onAccent; }
QPushButton:default { border: 2px solid @accent; }
QPushButton:disabled { color: @disabled; border-color: @disabled; background: @readOnly; }
QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 3px 6px; color: @text; }
QToolButton:hover { background: @panel; border-color: @border; }
QToolButton:pressed { background: @accent; color: @onAccent; }
QToolButton:disabled { color: @disabled; }
QLineEdit, QPlainTextEdit { background: @base; border: 1px solid @disabled; border-radius: 3px;
              padding: 2px 4px; selection-background-color: @accent; selection-color: @onAccent; color: @text; }
QLineEdit:focus, QPlainTextEdit:focus { border-color: @accent; }
QLineEdit:read-only { background: @readOnly; }
QHeaderView::section { background: @panel; border: none; border-right: 1px solid @ground;
                       border-bottom: 1px solid @border; padding: 4px 6px; color: @text; }
QProgressBar { border: 1px solid @border; border-radius: 3px; background: @base; text-align: center; color: @text; }
QProgressBar::chunk { background: @accent; }
QSlider::groove:horizontal { height: 4px; background: @panel; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
QSlider::handle:horizontal { background: @base; border: 1px solid @border; width: 12px; margin: -6px 0;
                             border-radius: 6px; }
QCheckBox, QRadioButton, QLabel { color: @text; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: @disabled; }
QLabel[secondary="true"] { color: @secondary; }
QSplitter::handle { background: @ground; }
QCheckBox::indicator, QGroupBox::indicator, QAbstractItemView::indicator {
    width: 12px; height: 12px; border: 1px solid @border; border-radius: 2px; background: @base; }
QCheckBox::indicator:checked, QGroupBox::indicator:checked, QAbstractItemView::indicator:checked {
    background: @accent; border-color: @accent; image: url(:/icons/check.svg); }
QCheckBox::indicator:disabled, QGroupBox::indicator:disabled { border-color: @disabled; background: @readOnly; }
QCheckBox::indicator:checked:disabled { background: @disabled; }
QCheckBox:focus, QRadioButton:focus { color: @focus; }
QCheckBox::indicator:focus { border: 2px solid @focus; }
QPushButton:focus, QToolButton:focus { border: 2px solid @focus; }
QAbstractItemView:focus, QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid @focus; }
QSlider::handle:horizontal:focus { border: 2px solid @focus; }
QToolTip { background: @base; color: @text; border: 1px solid @border; }
)";
    // Plain text replacement, one name after another, so no placeholder may begin with another's
    // whole name: an "@baseAlt" would be broken by the "@base" step. "@onAccent" is not touched by
    // "@accent" because the @ is part of the match.
    return sheet.replace("@ground", css(c.ground))
        .replace("@panel", css(c.panel))
        .replace("@accent", css(c.accent))
        .replace("@border", css(c.border))
        .replace("@onAccent", css(c.onAccent))
        .replace("@base", css(c.base))
        .replace("@text", css(c.text))
        .replace("@readOnly", css(c.readOnlyBase))
        .replace("@disabled", css(c.disabled))
        .replace("@secondary", css(c.secondaryText))
        .replace("@focus", css(c.emphasis))
        .replace("@groupWash", ValidSkin(index) == kDarkSkin ? "rgba(255,255,255,10)" : "rgba(255,255,255,120)");
}

// Covers what the style sheet leaves to the palette, such as item views' rows. Highlight is the
// select colour with ordinary text on it, unlike the sheet's menus, which put onAccent on the
// accent.
QPalette SkinPalette(int index) {
    const TSkinColours& c = SkinColours(index);
    QPalette p;
    // The first element is spelled out as std::pair to give the list its type; the bare braces
    // after it depend on that.
    for (const auto& [role, colour] :
         {std::pair{QPalette::Window, c.ground}, {QPalette::WindowText, c.text}, {QPalette::Base, c.base},
          {QPalette::AlternateBase, c.stripe}, {QPalette::Text, c.text}, {QPalette::Button, c.panel},
          {QPalette::ButtonText, c.text}, {QPalette::Highlight, c.select}, {QPalette::HighlightedText, c.text},
          {QPalette::ToolTipBase, c.base}, {QPalette::ToolTipText, c.text}, {QPalette::Link, c.link},
          {QPalette::PlaceholderText, c.secondaryText}, {QPalette::BrightText, c.onAccent},
          {QPalette::Light, c.panel.lighter(120)}, {QPalette::Midlight, c.panel}, {QPalette::Mid, c.border},
          {QPalette::Dark, c.border.darker(130)}, {QPalette::Shadow, QColor(0, 0, 0)}})
        p.setColor(role, colour);
    // setColor without a group sets the active, inactive and disabled colours together, so the
    // disabled ones must be set after the loop above or it would overwrite them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabled);
    return p;
}

void ApplySkin(QWidget* window, int index) {
    // This replaces the palette of the whole application, so a TThemeWatcher must exist before the
    // first call: its constructor keeps the desktop's own palette for the light or dark fallback.
    QApplication::setPalette(SkinPalette(index));
    window->setStyleSheet(SkinStyleSheet(index));
}

// The order of the arguments does not matter, and alpha is ignored. Black on white gives (1 +
// 0.05) / (0 + 0.05) = 21; two equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB encoding, so that the weights below apply to linear light: a stored 0.5
        // becomes about 0.21. Very dark values use the straight part of the curve.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The weights add up to 1, which keeps luminance between 0 for black and 1 for white.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the ratio is never below 1, and the 0.05 keeps the
    // divisor above zero for black. The dark skin's disabled text on its ground gives about 0.336
    // / 0.066, or 5.1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kolmo
