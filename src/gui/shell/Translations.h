// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' texts in the user's language: the program's own translation
// (built into it) and Qt's, installed while the object lives.
#pragma once

#include <QLocale>
#include <QTranslator>

namespace kolmo {

class TTranslations {
public:
    TTranslations() = default;
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // True when the program's own translation for the locale, or the English
    // one that stands in for a language without its own, was installed.
    bool Install(const QLocale& locale);

private:
    QTranslator texts_, qtTexts_;
};

}  // namespace kolmo
