// SPDX-License-Identifier: GPL-2.0-or-later
// A position slider for playback: a click on the groove puts the handle
// there, and the player is asked to seek once the handle is let go, a key or
// the wheel moved it, never while it is being dragged.
#pragma once

#include <QSlider>

#include <utility>

namespace kolmo {

class TSeekSlider : public QSlider {
    Q_OBJECT
public:
    explicit TSeekSlider(QWidget* parent = nullptr);

    // Where the handle's centre stands for value, in the slider's coordinates.
    int PositionOf(int value) const;

signals:
    // The user chose this value.
    void seekRequested(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The groove's stretch the handle's centre travels along.
    std::pair<int, int> travel() const;
};

}  // namespace kolmo
