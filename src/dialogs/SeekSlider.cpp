// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/SeekSlider.h"

#include <QMouseEvent>
#include <QStyleOptionSlider>

#include <algorithm>

namespace kolmo {

TSeekSlider::TSeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::sliderReleased, this, [this] { emit seekRequested(value()); });
    // Keys, the wheel and page steps; a drag reports once, when let go.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        if (action != SliderMove && !isSliderDown()) emit seekRequested(sliderPosition());
    });
}

std::pair<int, int> TSeekSlider::travel() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return {groove.left() + handle.width() / 2, std::max(1, groove.width() - handle.width())};
}

int TSeekSlider::PositionOf(int value) const {
    const auto [left, span] = travel();
    return left + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
}

// The handle jumps under the mouse first, so the press grabs it: a click
// seeks where it was made, and holding on drags from there.
void TSeekSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        const auto [left, span] = travel();
        const int x = static_cast<int>(event->position().x()) - left;
        setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x, 0, span), span));
    }
    QSlider::mousePressEvent(event);
}

}  // namespace kolmo
