#include "dialogs/SpanSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace kolmo {

TSpanSlider::TSpanSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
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
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels from half a handle inside each end.
    const int left = groove.left() + handle.width() / 2;
    const int travel = std::max(1, groove.width() - handle.width());
    const int x0 = left + static_cast<int>(from_ * travel);
    const int x1 = left + static_cast<int>(to_ * travel);
    QPainter p(this);
    // Its own colour, apart from the groove's fill up to the handle.
    p.fillRect(QRect(x0, height() - 4, std::max(2, x1 - x0), 3), QColor(230, 126, 34));
}

}  // namespace kolmo
