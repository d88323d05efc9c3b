// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/TfrmCover.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "app/profiles/Edition.h"
#include "widgets/Icons.h"

namespace kolmo {

// Both editions are tried and a later hit replaces an earlier one, so the order of the list is the
// preference: the last has priority.
QString TfrmCover::CoverPicture(const QString& dataDir) {
    QString chosen;
    for (const TEdition* edition : {&PspEdition(), &GeneralEdition()}) {
        const QString path = QDir(dataDir).filePath(QString::fromStdString(edition->SplashPicture));
        if (QFileInfo::exists(path)) chosen = path;
    }
    return chosen;
}

TfrmCover::TfrmCover(const QString& title, const QString& version, const QString& dataDir, QWidget* mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), title_(title), version_(version),
      mainWindow_(mainWindow) {
    setObjectName("frmCover");
    // close() also deletes the object, so it must be created with new and not be used or deleted
    // by its creator after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString picture = CoverPicture(dataDir);
    if (!picture.isEmpty()) cover_.load(picture);
    // With no picture, or one that does not load, the renderer stays invalid; the fixed size then
    // goes with the ground painted in paintEvent.
    resize(cover_.isValid() ? cover_.defaultSize() : QSize(440, 240));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Polls instead of waiting for a signal. With a null main window the splash does not close
    // itself.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (mainWindow_ && mainWindow_->isVisible()) close();
    });
    timer_.start(1000);
}

void TfrmCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (cover_.isValid()) {
        cover_.render(&p, rect());
    } else {
        QLinearGradient background(0, 0, 0, height());
        background.setColorAt(0, QColor(43, 79, 140));
        background.setColorAt(1, QColor(22, 40, 74));
        p.fillRect(rect(), background);
        ToolIcon("app").paint(&p, QRect(28, 64, 96, 96));
    }
    QFont font = p.font();
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text starts at 150, right of the painted icon, which ends at 28 + 96 = 124, and stops 16
    // short of the right edge. Bottom alignment keeps a one-line title close to the version line.
    p.drawText(QRect(150, 48, width() - 166, 64), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, title_);
    font.setPixelSize(15);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(201, 216, 242));
    p.drawText(QRect(150, 116, width() - 166, 24), Qt::AlignLeft | Qt::AlignVCenter, tr("Version") + version_);
    p.drawText(QRect(150, 142, width() - 166, 24), Qt::AlignLeft | Qt::AlignVCenter, tr("Starting..."));
}

}  // namespace kolmo
