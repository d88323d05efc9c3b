// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/MediaPaths.h"

#include <QCollator>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include "app/settings/AppPaths.h"
#include "app/profiles/MediaTypes.h"

namespace kolmo {

QStringList SupportedNamePatterns() {
    static const QStringList patterns = [] {
        QStringList all;
        for (const std::string& ext : SupportedExtensions())
            all << "*." + QString::fromStdString(ext) << "*." + QString::fromStdString(ext).toUpper();
        return all;
    }();
    return patterns;
}

namespace {

// The supported files under a folder, in the order a person reads them
// (clip2 before clip10, letter case aside), the same on every system.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, SupportedNamePatterns(), QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(files.begin(), files.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return files;
}

}  // namespace

QStringList ExpandMediaPaths(const QStringList& given) {
    QStringList files;
    for (const QString& each : given) {
        const QString path = QString::fromStdString(AbsoluteNormalPath(each.toStdString()));
        if (QFileInfo(path).isDir()) files << filesUnder(path);
        else files << path;
    }
    return files;
}

}  // namespace kolmo
