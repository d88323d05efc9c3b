// The splash window shown while the program starts: borderless, centred, the
// program's own picture. It closes itself at the first one-second tick at
// which the main window is showing.
#pragma once

#include <QTimer>
#include <QWidget>

namespace kolmo {

class TfrmCover : public QWidget {
public:
    TfrmCover(const QString& title, const QString& version, QWidget* mainWindow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_, version_;
    QWidget* mainWindow_;
    QTimer timer_;
};

}  // namespace kolmo
