// SPDX-License-Identifier: GPL-2.0-or-later
// The splash window shown while the program starts: borderless, centred, the
// cover picture from the data folder's skin folder (a painted one when there
// is none) with the title and version over it. It closes itself at the first
// one-second tick at which the main window is showing.
#pragma once

#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

namespace kolmo {

class TfrmCover : public QWidget {
    Q_OBJECT
public:
    TfrmCover(const QString& title, const QString& version, const QString& dataDir, QWidget* mainWindow);

    // The picture in dataDir: the general edition's when it is there, else
    // the handheld edition's, else none (empty).
    static QString CoverPicture(const QString& dataDir);
    bool HasPicture() const { return cover_.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_, version_;
    QSvgRenderer cover_;
    QWidget* mainWindow_;
    QTimer timer_;
};

}  // namespace kolmo
