// SPDX-License-Identifier: GPL-2.0-or-later
// Catalogue texts (categories and profile names) as the windows show them:
// through the program's translation, which also puts right the spelling of
// the texts the catalogues and stored settings keep as they are.
#pragma once

#include <QString>

#include <string>

namespace kolmo {

QString CatalogueText(const std::string& text);
QString CatalogueText(const QString& text);
inline QString CatalogueText(const char* text) { return CatalogueText(QString::fromUtf8(text)); }

}  // namespace kolmo
