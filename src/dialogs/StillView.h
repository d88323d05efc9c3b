// SPDX-License-Identifier: GPL-2.0-or-later
// A still picture drawn as large as fits at the aspect of a given frame size
// (the crop dialog's view of the current picture, under its rectangle).
#pragma once

#include <QImage>
#include <QWidget>

namespace kolmo {

class TStillView : public QWidget {
public:
    explicit TStillView(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    // The size the picture stands for (the source's); empty: the picture's own.
    void SetFrameSize(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QSize frameSize_;
};

}  // namespace kolmo
