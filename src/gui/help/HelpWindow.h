// SPDX-License-Identifier: GPL-2.0-or-later
// The help window: the built-in help with its sections listed beside it.
// Works without a network and without a browser.
#pragma once

#include <QListWidget>
#include <QTextBrowser>
#include <QWidget>

namespace kolmo {

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Shows the section with that heading; false when there is none.
    bool ShowSection(const QString& heading);

private:
    QListWidget* sections_;
    QTextBrowser* text_;
};

}  // namespace kolmo
