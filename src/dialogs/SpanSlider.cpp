// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/SpanSlider.h"

#include <QPainter>

#include <algorithm>

namespace kolmo {

TSpanSlider::TSpanSlider(QWidget* parent) : TSeekSlider(parent) {
    setMinimumHeight(sizeHint().height() + 6);  // room for the band
}

void TSpanSlider::SetSpan(double from, double to) {
    from_ = std::clamp(from, 0.0, 1.0);
    to_ = std::clamp(to, 0.0, 1.0);
    update();
}

void TSpanSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (to_ <= from_) return;
    // Where the handle's centre stands at those shares of the range.
    const auto at = [this](double share) { return PositionOf(minimum() + static_cast<int>(share * (maximum() - minimum()))); };
    const int x0 = at(from_);
    const int x1 = at(to_);
    QPainter p(this);
    // Its own colour, apart from the groove's fill up to the handle.
    p.fillRect(QRect(x0, height() - 4, std::max(2, x1 - x0), 3), QColor(230, 126, 34));
}

}  // namespace kolmo
