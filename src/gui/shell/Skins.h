// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in skins: colour themes as a palette and a Qt style sheet. The
// seven light ones and "Dark". A window takes a skin with ApplySkin; its
// dialogs inherit the style sheet, every window the palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace kolmo {

inline constexpr int kSkinCount = 8;
inline constexpr int kDarkSkin = 7;

// A skin's colours. ground: the window; panel: menu bar, headers, bars;
// accent (selected menu items, pressed buttons, progress) with onAccent on
// it; border: frames and group titles; base: fields and lists, stripe: their
// odd rows; text on all of these, secondaryText for lines under a name,
// emphasis for names in the profile list; select and selectFrame: the
// selected row with focus, selectIdle and selectIdleFrame without; link:
// news lines and links; disabled: greyed-out text.
struct TSkinColours {
    QColor ground, panel, accent, border, onAccent;
    QColor base, stripe, text, secondaryText, emphasis;
    QColor select, selectFrame, selectIdle, selectIdleFrame;
    QColor readOnlyBase, link, disabled;
};

const TSkinColours& SkinColours(int index);

// "Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue", "Dark".
const QStringList& SkinNames();
// The style sheet of a skin; an index out of range gives skin 0.
QString SkinStyleSheet(int index);
// The palette every window takes under the skin.
QPalette SkinPalette(int index);
// The skin number a stored value stands for: values out of range give 0.
int ValidSkin(int index);
// The skin that follows the desktop's light or dark preference.
inline int DesktopSkin(bool prefersDark) { return prefersDark ? kDarkSkin : 0; }
void ApplySkin(QWidget* window, int index);

// Luminance contrast as the accessibility guidelines define it: 1 to 21;
// text wants 4.5 or more against its ground.
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace kolmo
