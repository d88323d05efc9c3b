// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/SliderField.h"

#include <QHBoxLayout>

namespace kolmo {

// Ties a slider and a number field together so that either moves the other, and reports through
// the slider alone. The circle ends by itself, as neither signals when set to the value it already
// has.
TSliderField::TSliderField(const QString& name, int minimum, int maximum, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(name + "Slider");
    slider->setRange(minimum, maximum);
    // At least 1: a range of 10 divided by 20 gives 0.
    slider->setPageStep(std::max(1, (maximum - minimum) / 20));
    field = new QSpinBox(this);
    field->setObjectName(name + "Field");
    field->setRange(minimum, maximum);
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance("-0000") + 28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(slider, 1);
    row->addWidget(field);
    connect(slider, &QSlider::valueChanged, field, &QSpinBox::setValue);
    connect(field, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    // Connected last, so listeners find the field already updated.
    connect(slider, &QSlider::valueChanged, this, &TSliderField::valueChanged);
}

}  // namespace kolmo
