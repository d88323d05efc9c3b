// The seven built-in skins: colour themes as Qt style sheets. A window takes
// a skin with ApplySkin; the dialogs it owns inherit it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace kolmo {

inline constexpr int kSkinCount = 7;

// A skin's colours: the window ground, the panels and bars, the accent
// (selection, pressed buttons, progress) and its darker border, which also
// colours group titles, and the text on the accent. Text is near-black.
struct TSkinColours {
    QColor ground, panel, accent, border, onAccent;
};
inline const QColor kSkinText{30, 30, 30};

const TSkinColours& SkinColours(int index);

// "Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue".
const QStringList& SkinNames();
// The style sheet of skin index (0 to 6); an index out of range gives skin 0.
QString SkinStyleSheet(int index);
// The skin number a stored value stands for: values out of range give 0.
int ValidSkin(int index);
void ApplySkin(QWidget* window, int index);

}  // namespace kolmo
