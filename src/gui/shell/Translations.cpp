// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kolmo {

TTranslations::~TTranslations() {
    QCoreApplication::removeTranslator(&texts_);
    QCoreApplication::removeTranslator(&qtTexts_);
}

bool TTranslations::Install(const QLocale& locale) {
    if (qtTexts_.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts_);
    // The windows' source texts are English with some spelling of their own
    // (kept, since stored files carry them): a language without its own
    // translation gets the English one, which puts the spelling right.
    if (!texts_.load(locale, "kolmo", "_", ":/i18n") && !texts_.load(":/i18n/kolmo_en.qm")) return false;
    QCoreApplication::installTranslator(&texts_);
    return true;
}

}  // namespace kolmo
