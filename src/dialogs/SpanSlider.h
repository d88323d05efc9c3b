// SPDX-License-Identifier: GPL-2.0-or-later
// The editing dialogs' position slider: a seek slider that can also show a
// span of the file (the trim selection) as a band under its groove.
#pragma once

#include "dialogs/SeekSlider.h"

namespace kolmo {

class TSpanSlider : public TSeekSlider {
    Q_OBJECT
public:
    explicit TSpanSlider(QWidget* parent = nullptr);

    // The span as fractions of the whole (0..1); an empty span shows nothing.
    void SetSpan(double from, double to);
    void ClearSpan() { SetSpan(0, 0); }
    double SpanFrom() const { return from_; }
    double SpanTo() const { return to_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double from_ = 0, to_ = 0;
};

}  // namespace kolmo
