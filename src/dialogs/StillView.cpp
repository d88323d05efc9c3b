// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/StillView.h"

#include <QPainter>

#include "dialogs/CropGeometry.h"

namespace kolmo {

// Paints a dark ground and over it the picture, scaled into the rectangle FitRect gives; the
// setters just store their value and ask for a repaint.
TStillView::TStillView(QWidget* parent) : QWidget(parent) {
    setObjectName("imgPreview");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 135);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TStillView::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TStillView::SetFrameSize(QSize size) {
    frameSize_ = size;
    update();
}

void TStillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Covers the whole widget, as WA_OpaquePaintEvent promises; otherwise old pixels could remain
    // beside the picture.
    p.fillRect(rect(), QColor(24, 24, 28));
    if (picture_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(FitRect(frameSize_.isEmpty() ? picture_.size() : frameSize_, size()), picture_);
}

}  // namespace kolmo
