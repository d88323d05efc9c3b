// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/ShutdownCountdown.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kolmo {

// Counts the seconds down in a dialog that accepts itself at zero, while Cancel rejects it, so the
// go-ahead hangs on the accepted signal alone. The constructor writes the first text through the
// same tick() that the timer calls afterwards.
TShutdownCountdown::TShutdownCountdown(QWidget* parent, int seconds) : QDialog(parent), left_(seconds) {
    setObjectName("frmShutdown");
    setWindowTitle(tr("Shut down"));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&timer_, &QTimer::timeout, this, &TShutdownCountdown::tick);
    timer_.start(1000);
    // Makes up for the one tick() takes off at once: 60 becomes 61, the first text says 60, and
    // the 60th timeout accepts.
    left_ += 1;
    tick();
}

void TShutdownCountdown::tick() {
    if (--left_ <= 0) {
        timer_.stop();
        accept();
        return;
    }
    text_->setText(tr("The conversion has finished.\nThe computer shuts down in %1 seconds.").arg(left_));
}

void ConfirmShutdown(QWidget* parent, std::function<void()> goAhead) {
    auto* countdown = new TShutdownCountdown(parent);
    // Nobody keeps the pointer, so the dialog frees itself after either answer.
    countdown->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(countdown, &QDialog::accepted, countdown, [goAhead = std::move(goAhead)] { goAhead(); });
    countdown->open();
}

}  // namespace kolmo
