// SPDX-License-Identifier: GPL-2.0-or-later
// The application object: shows any error that reaches the event loop in a
// message box (the application title as caption) and keeps running.
#pragma once

#include <QApplication>

namespace kolmo {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kolmo
