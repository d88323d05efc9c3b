// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/help/HelpText.h"

#include <QFile>
#include <QRegularExpression>

namespace kolmo {

namespace {

// Where a level-two heading that starts with title begins; -1 when none does.
qsizetype sectionStart(const QString& text, const QString& title, qsizetype from = 0) {
    // The title is escaped to match literally, and the multiline option lets ^ match at each
    // line's start. Only the heading's beginning is compared, so "Building" also finds "##
    // Building on Linux", but not a "###" heading.
    const QRegularExpression heading("^## " + QRegularExpression::escape(title), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = heading.match(text, from);
    return match.hasMatch() ? match.capturedStart() : -1;
}

}  // namespace

QString UserHelpText(const QString& readme) {
    const qsizetype start = sectionStart(readme, "The desktop application");
    if (start < 0) return readme;
    // Searching from start skips a building section that stands before the desktop one.
    const qsizetype end = sectionStart(readme, "Building", start);
    return readme.mid(start, end < 0 ? -1 : end - start);
}

QString BuiltInReadme() {
    QFile file(":/help/README.md");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QStringList HelpHeadings(const QString& markdown) {
    QStringList headings;
    // Two or three marks and a space are required, so "#" and "####" headings are left out; "###
    // The `trim` option" becomes "The trim option".
    static const QRegularExpression heading("^#{2,3} +(.+)$", QRegularExpression::MultilineOption);
    static const QRegularExpression marks("[`*]");
    for (auto it = heading.globalMatch(markdown); it.hasNext();)
        headings << it.next().captured(1).remove(marks).trimmed();
    return headings;
}

}  // namespace kolmo
