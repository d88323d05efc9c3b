// SPDX-License-Identifier: GPL-2.0-or-later
// A one-line label for names and paths that may be longer than its room:
// it keeps its whole text (text() reads it) and draws it shortened in the
// middle, so that the start and the file's extension both show. (Its
// tooltip is the caller's to set.)
#pragma once

#include <QLabel>

namespace kolmo {

class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kolmo
