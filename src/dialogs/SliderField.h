// SPDX-License-Identifier: GPL-2.0-or-later
// A slider with a number field beside it that mirrors it: one setting of the
// watermark dialog (a position, the image's weight, a picture adjustment).
#pragma once

#include <QSlider>
#include <QSpinBox>
#include <QWidget>

namespace kolmo {

class TSliderField : public QWidget {
    Q_OBJECT
public:
    TSliderField(const QString& name, int minimum, int maximum, QWidget* parent = nullptr);

    int Value() const { return slider->value(); }
    void SetValue(int value) { slider->setValue(value); }

    QSlider* slider;
    QSpinBox* field;

signals:
    void valueChanged(int value);
};

}  // namespace kolmo
