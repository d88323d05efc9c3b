// SPDX-License-Identifier: GPL-2.0-or-later
// The shape of a picture's pixels (its sample aspect): width over height of
// one pixel as the picture is shown. DVD, camcorder and broadcast pictures
// are stored narrower or wider than they are shown (720x576 shown as 16:9
// has pixels of 64:45); what a picture looks like is its width times its
// pixel shape, against its height.
#pragma once

namespace kolmo {

struct TRatio {
    int Num = 1, Den = 1;

    double Value() const { return static_cast<double>(Num) / Den; }
    bool Square() const { return Num == Den; }
    TRatio Inverse() const { return {Den, Num}; }
    bool operator==(const TRatio&) const = default;
};

// num / den in lowest terms; 1:1 when either is not above 0.
TRatio Reduced(long long num, long long den);

// The simplest fraction within a millionth of value (pixel shapes are small
// fractions such as 64:45, 16:15, 8:9; a float from a probe is never exact);
// 1:1 when value is not above 0.
TRatio NearestRatio(double value);

// The pixel shape that shows a frame of width x height as width:height
// display (e.g. 16:9 on 720x576 gives 64:45).
TRatio PixelShapeFor(TRatio display, int width, int height);

}  // namespace kolmo
