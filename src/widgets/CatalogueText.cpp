// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/CatalogueText.h"

#include <QCoreApplication>

namespace kolmo {

namespace {

// The catalogue texts the English translation corrects; listed here so that
// the translation tools keep them (the catalogues hold them as data).
[[maybe_unused]] const char* const kCorrected[] = {
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "General Video formates"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "General Audio formates"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Nitendeo WII"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Microsoft xbox 360"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Quick Time Video - MOV"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "AAC Advenced Audio Codec (*.aac)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "WMA - Windows Meida Audio (*.wma)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "DVD - NTSC MPEG-2 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "DVD - PAL MPEG-2 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "SVCD - NTSC MPEG-2 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "SVCD - PAL MPEG-2 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "VCD - NTSC MPEG-1 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "VCD - PAL MPEG-1 Moive (*.mpg)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Creative Zen Vison M Video (*.avi)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Creative Zen Vison Video (*.avi)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Creative Zen Vison W Video (*.avi)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Nitendeo Wii AVI Video (*.avi)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "Nitendeo Wii MOV Video (*.mov)"),
    QT_TRANSLATE_NOOP("kolmo::Catalogue", "MOV - Quick Time Video (*.mov)"),
};

}  // namespace

// Looks the text up as a translation key, so it must arrive exactly as the catalogue spells it:
// "Nitendeo WII" is looked up with that spelling, and correcting it beforehand would miss the
// entry. Qt returns the key itself when no translation is found, so other texts come back
// unchanged. The context string must stay equal to the one in kCorrected. The result is for
// display and should not serve as a key again.
QString CatalogueText(const QString& text) {
    // The temporary byte array lives until the full expression ends, so the pointer stays valid
    // throughout the call.
    return QCoreApplication::translate("kolmo::Catalogue", text.toUtf8().constData());
}

// Reads the bytes as UTF-8.
QString CatalogueText(const std::string& text) { return CatalogueText(QString::fromStdString(text)); }

}  // namespace kolmo
