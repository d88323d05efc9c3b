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
    if (!texts_.load(locale, "kolmo", "_", ":/i18n")) return false;
    QCoreApplication::installTranslator(&texts_);
    return true;
}

}  // namespace kolmo
