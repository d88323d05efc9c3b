// SPDX-License-Identifier: GPL-2.0-or-later
// The last chance before the computer is powered off after a batch: a
// minute's countdown with Cancel, so work left open in other programs is not
// lost to a box ticked by mistake.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>

namespace kolmo {

class TShutdownCountdown : public QDialog {
public:
    explicit TShutdownCountdown(QWidget* parent, int seconds = 60);
    int SecondsLeft() const { return left_; }

private:
    void tick();

    QLabel* text_;
    QTimer timer_;
    int left_;
};

// Opens the countdown (window-modal) and returns; goAhead runs when it has
// run out (power off), not when it is cancelled.
void ConfirmShutdown(QWidget* parent, std::function<void()> goAhead);

}  // namespace kolmo
