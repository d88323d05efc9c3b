/*
 * Draws the start-up window by hand and takes it away once the main window is up. The constructor
 * places the window and starts a repeating timer; each tick looks at the main window, and closing
 * also deletes the object. It must therefore be created with new, and the main window must outlive
 * it.
 */
#include "gui/TfrmCover.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "gui/Icons.h"

namespace kolmo {

TfrmCover::TfrmCover(const QString& title, const QString& version, QWidget* mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), title_(title), version_(version),
      mainWindow_(mainWindow) {
    setObjectName("frmCover");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(440, 240);
    // Both centres are in pixels: an available area of 1920x1080 at the origin has centre (959,
    // 539), less (219, 119) gives (740, 420).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (mainWindow_ && mainWindow_->isVisible()) close();
    });
    timer_.start(1000);
}

void TfrmCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(43, 79, 140));
    background.setColorAt(1, QColor(22, 40, 74));
    p.fillRect(rect(), background);
    ToolIcon("app").paint(&p, QRect(28, 64, 96, 96));
    QFont font = p.font();
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text starts 140 pixels in, right of the icon, and width() - 160 leaves a margin of 20.
    p.drawText(QRect(140, 70, width() - 160, 40), Qt::AlignLeft | Qt::AlignVCenter, title_);
    font.setPixelSize(15);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(201, 216, 242));
    p.drawText(QRect(140, 112, width() - 160, 24), Qt::AlignLeft | Qt::AlignVCenter,
               tr("Version") + version_);
    p.drawText(QRect(140, 140, width() - 160, 24), Qt::AlignLeft | Qt::AlignVCenter, tr("Starting..."));
}

}  // namespace kolmo
