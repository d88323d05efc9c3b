/*
 * Turns a skin number into a Qt style sheet and sets it on a window. ApplySkin asks SkinStyleSheet
 * for the text, which takes the colours from SkinColours and writes them over the @ marks of one
 * shared template. Numbers pass through ValidSkin on the way to the colour table, so a stored
 * value can be handed in unchecked. The colour table and the name list are separate and tied by
 * position alone.
 */
#include "gui/Skins.h"

#include <QColor>
#include <QWidget>

namespace kolmo {

// The reference stays valid for the rest of the program, as the table is a function static built
// at the first call. Each row follows the field order of TSkinColours: ground, panel, accent,
// border, onAccent. A row's position is its skin number, so a new skin needs kSkinCount raised and
// a name at the same place in SkinNames; a missing row would leave invalid colours.
const TSkinColours& SkinColours(int index) {
    static const TSkinColours kSkins[kSkinCount] = {
        {{238, 241, 250}, {216, 223, 243}, {63, 99, 176}, {44, 72, 135}, Qt::white},    // Default: blue
        {{240, 240, 240}, {222, 222, 222}, {98, 104, 112}, {70, 74, 80}, Qt::white},    // Gray
        {{252, 247, 236}, {247, 228, 196}, {176, 90, 0}, {130, 64, 0}, Qt::white},      // Orange
        {{248, 240, 247}, {234, 218, 235}, {128, 64, 140}, {95, 44, 106}, Qt::white},   // Purple
        {{251, 240, 240}, {242, 214, 214}, {184, 46, 46}, {140, 30, 30}, Qt::white},    // Red
        {{239, 249, 239}, {214, 238, 214}, {46, 132, 62}, {30, 98, 44}, Qt::white},     // Green
        {{238, 247, 252}, {212, 234, 246}, {0, 110, 160}, {0, 80, 120}, Qt::white},     // Light blue
    };
    return kSkins[ValidSkin(index)];
}

namespace {

// Gives the #rrggbb form that style sheets read: {63, 99, 176} becomes #3f63b0. Alpha is dropped.
QString css(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

// The position in the list is the skin number, in step with the rows of kSkins.
const QStringList& SkinNames() {
    static const QStringList kNames = {"Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"};
    return kNames;
}

// With seven skins 6 stays 6, while 7 and -1 both become 0.
int ValidSkin(int index) { return index >= 0 && index < kSkinCount ? index : 0; }

// The file list draws its own rows (stripes and selection follow the skin
// there); this sheet leaves item views' rows alone.
QString SkinStyleSheet(int index) {
    const TSkinColours& c = SkinColours(index);
    // Words starting with @ are marks of this template, not Qt syntax; each one used here needs a
    // replace call below, or it stays in the sheet as it is.
    QString sheet = R"(
QMainWindow, QDialog { background: @ground; }
QMenuBar { background: @panel; border-bottom: 1px solid @border; }
QMenuBar::item { padding: 4px 10px; background: transparent; color: @text; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: @accent; color: @onAccent; }
QMenu { background: #ffffff; border: 1px solid @border; padding: 3px; }
QMenu::item { padding: 4px 28px 4px 24px; color: @text; }
QMenu::item:selected { background: @accent; color: @onAccent; }
QMenu::item:disabled { color: #9a9a9a; }
QMenu::separator { height: 1px; background: @panel; margin: 3px 6px; }
QStatusBar { background: @panel; color: #2a2a2a; }
QGroupBox { border: 1px solid @border; border-radius: 4px; margin-top: 10px; padding: 8px 6px 6px 6px;
            background: rgba(255,255,255,120); }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: @border; font-weight: bold; }
QPushButton { background: #ffffff; border: 1px solid @border; border-radius: 4px; padding: 4px 12px;
              min-height: 18px; color: @text; }
QPushButton:hover { background: @panel; }
QPushButton:pressed { background: @accent; color: @onAccent; }
QPushButton:default { border: 2px solid @accent; }
QPushButton:disabled { color: #9a9a9a; border-color: #c4c4c4; background: #f4f4f4; }
QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 3px 6px; color: @text; }
QToolButton:hover { background: @panel; border-color: @border; }
QToolButton:pressed { background: @accent; color: @onAccent; }
QToolButton:disabled { color: #9a9a9a; }
QLineEdit, QPlainTextEdit { background: #ffffff; border: 1px solid #b8b8c0; border-radius: 3px;
              padding: 2px 4px; selection-background-color: @accent; selection-color: @onAccent; color: @text; }
QLineEdit:focus, QPlainTextEdit:focus { border-color: @accent; }
QLineEdit:read-only { background: #f6f7f8; }
QHeaderView::section { background: @panel; border: none; border-right: 1px solid @ground;
                       border-bottom: 1px solid @border; padding: 4px 6px; color: @text; }
QProgressBar { border: 1px solid @border; border-radius: 3px; background: #ffffff; text-align: center; color: @text; }
QProgressBar::chunk { background: @accent; }
QSlider::groove:horizontal { height: 4px; background: @panel; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
QSlider::handle:horizontal { background: #ffffff; border: 1px solid @border; width: 12px; margin: -6px 0;
                             border-radius: 6px; }
QCheckBox, QRadioButton, QLabel { color: @text; }
QSplitter::handle { background: @ground; }
)";
    // Each replace changes sheet in place and returns it, which lets the calls chain. No mark is
    // the beginning of another and matching is case-sensitive, so @accent does not touch @onAccent
    // and the order is free.
    return sheet.replace("@ground", css(c.ground))
        .replace("@panel", css(c.panel))
        .replace("@accent", css(c.accent))
        .replace("@border", css(c.border))
        .replace("@onAccent", css(c.onAccent))
        .replace("@text", css(kSkinText));
}

// Setting the sheet replaces the one the window had, so skins do not pile up when the user
// switches.
void ApplySkin(QWidget* window, int index) { window->setStyleSheet(SkinStyleSheet(index)); }

}  // namespace kolmo
