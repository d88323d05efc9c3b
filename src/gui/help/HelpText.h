// SPDX-License-Identifier: GPL-2.0-or-later
// The program's help: the parts of the README a user reads (the desktop
// application and the two command-line programs), without the building,
// installing and development parts.
#pragma once

#include <QString>
#include <QStringList>

namespace kolmo {

// The help's Markdown, taken from the README's text: from the section on the
// desktop application up to the first section about building the program.
QString UserHelpText(const QString& readme);

// The README built into the program.
QString BuiltInReadme();

// The help's section headings ("## ..." and "### ..."), in order, as they
// read on screen (without the heading and code marks).
QStringList HelpHeadings(const QString& markdown);

}  // namespace kolmo
