// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/QtVideoSurface.h"

#include <QMetaObject>
#include <QPainter>

namespace kolmo {

// Keeps the last converted picture, its rectangle and a copy of the widget's size behind one
// mutex, so that the player's thread can deliver pictures and ask for the size while the GUI
// thread paints. ShowPicture and Clear change that state and then queue a repaint, and paintEvent
// reads it back under the same lock. With no picture to draw, the still is painted, or plain black
// if there is none.
TQtVideoSurface::TQtVideoSurface(QWidget* parent) : QWidget(parent) {
    setObjectName("pan1");
    // paintEvent fills the whole widget itself, so Qt can skip erasing the background before each
    // picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 100);  // grows with the window
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Copies for the player's thread, which must not query the widget directly; resizeEvent keeps
    // them current.
    width_ = width();
    height_ = height();
}

bool TQtVideoSurface::SetMode(int, int) {
    // The widget keeps its own size; the player fits the picture into it.
    std::lock_guard<std::mutex> guard(lock_);
    return width_ > 0 && height_ > 0;
}

int TQtVideoSurface::Width() const {
    std::lock_guard<std::mutex> guard(lock_);
    return width_;
}

int TQtVideoSurface::Height() const {
    std::lock_guard<std::mutex> guard(lock_);
    return height_;
}

void TQtVideoSurface::ShowPicture(const SurfacePicture& picture, const SurfaceRect& rect) {
    if (picture.Width <= 0 || picture.Height <= 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A failed conversion leaves the rectangle, the flag and the count as they were and asks
        // for no repaint.
        if (!converter_.Convert(picture.Data, picture.Linesize, picture.Format, picture.Height, picture.Width)) return;
        rect_ = rect;
        hasPicture_ = true;
        ++shown_;
    }
    // Widgets may be repainted only from the GUI thread, so the update is queued there.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void TQtVideoSurface::Clear() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        hasPicture_ = false;
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage TQtVideoSurface::Picture() {
    std::lock_guard<std::mutex> guard(lock_);
    const Bitmap24* bitmap = converter_.Bitmap();
    if (!hasPicture_ || !bitmap || bitmap->Empty()) return {};
    // A deep copy, because the view only points into the converter's memory, which a later
    // ShowPicture may change once the lock is released.
    return BitmapView(*bitmap).copy();
}

int TQtVideoSurface::PicturesShown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

void TQtVideoSurface::SetStill(const QImage& still) {
    still_ = still;
    update();
}

void TQtVideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    std::lock_guard<std::mutex> guard(lock_);
    const Bitmap24* bitmap = converter_.Bitmap();
    if (!hasPicture_ || !bitmap || bitmap->Empty()) {
        if (still_.isNull()) return;
        // Centred with bars on the spare sides: a 640x480 still in a 400x400 widget becomes
        // 400x300, drawn at (0, 50).
        const QSize fitted = still_.size().scaled(size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), still_);
        return;
    }
    // A view on the bitmap's memory: drawn while the lock keeps it still.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(rect_.X, rect_.Y, rect_.Width, rect_.Height), BitmapView(*bitmap));
}

void TQtVideoSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    {
        std::lock_guard<std::mutex> guard(lock_);
        width_ = width();
        height_ = height();
    }
    // Called after the lock is released: a handler that reads Width() or Height() locks the same
    // non-recursive mutex again.
    if (OnResized) OnResized(width(), height());
}

QImage TQtVideoSurface::Shown() const { return const_cast<TQtVideoSurface*>(this)->grab().toImage(); }

}  // namespace kolmo
