// SPDX-License-Identifier: GPL-2.0-or-later
// The crop rectangle control: laid over the crop dialog's still picture, it
// shows the part of the picture the crop keeps and lets the user change it.
// Drag inside the rectangle to move it, drag a handle (corners and middles
// of the sides) to resize it, drag outside it (or anywhere while it still
// covers the whole picture) to draw a new one. Arrow keys move it by 2
// source pixels (Shift: resize from the right and bottom).
// Everything it reports is in source pixels.
#pragma once

#include <QWidget>

#include "dialogs/CropGeometry.h"

namespace kolmo {

class TRectTracker : public QWidget {
    Q_OBJECT
public:
    explicit TRectTracker(QWidget* parent = nullptr);

    // The picture's size in source pixels; empty: nothing to crop.
    void SetSource(QSize source);
    QSize Source() const { return source_; }
    // Shown as given (limited to the picture); no signal.
    void SetMargins(const TCropMargins& margins);
    TCropMargins Margins() const { return margins_; }
    // Where the picture is drawn in this widget.
    QRect VideoRect() const { return FitRect(source_, size()); }
    // The kept part in widget coordinates.
    QRectF KeptArea() const;

signals:
    // The user changed the rectangle.
    void marginsChanged(const TCropMargins& margins);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int gripAt(QPointF pos) const;
    QPoint toSource(QPointF pos) const;
    void change(const TCropMargins& margins);

    QSize source_;
    TCropMargins margins_;
    // The drag under way.
    int grip_ = gripNone;
    bool drawing_ = false;
    QPointF pressedAt_;
    QPoint anchor_;  // drawing: the first corner, in source pixels
    TCropMargins pressedMargins_;
};

}  // namespace kolmo
