// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CropGeometry.h"

#include <algorithm>
#include <cmath>

namespace kolmo {

namespace {

// One axis: the two margins after the held edges moved by d.
void dragAxis(int& low, int& high, bool holdLow, bool holdHigh, int d, int size) {
    const int room = std::max(0, size - kMinKept);  // what both margins may take together
    if (holdLow && holdHigh) {
        // Moving: d is limited so that neither margin goes below 0, and their sum, thus the kept
        // size, stays the same. With low 10, high 4 and d 9, d becomes 4 and the margins 14 and 0.
        d = std::clamp(d, -low, high);
        low += d;
        high -= d;
        return;
    }
    // One edge moves up to the room the other margin leaves: with size 100 and high 20, low stops
    // at 64 and 16 pixels remain.
    if (holdLow) low = std::clamp(low + d, 0, std::max(0, room - high));
    if (holdHigh) high = std::clamp(high - d, 0, std::max(0, room - low));
}

}  // namespace

QRect FitRect(QSize picture, QSize area) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    // Source pixels per area pixel on each axis; the larger ratio decides the scale. A 1600x800
    // picture in 400x300 gives 4 and about 2.67, so it is drawn 400x200 with m = 50 above and
    // below.
    const double a = double(picture.width()) / area.width(), b = double(picture.height()) / area.height();
    if (a >= b) {
        const int m = static_cast<int>(std::lround((area.height() - picture.height() / a) / 2));
        return QRect(0, m, area.width(), area.height() - 2 * m);
    }
    const int m = static_cast<int>(std::lround((area.width() - picture.width() / b) / 2));
    return QRect(m, 0, area.width() - 2 * m, area.height());
}

TCropMargins DragMargins(const TCropMargins& start, int grip, int dx, int dy, QSize source) {
    // Limiting first keeps the bounds in dragAxis in order, as std::clamp requires. dx and dy
    // count from start, not from the previous step of the drag.
    TCropMargins m = Limited(start, source);
    dragAxis(m.Left, m.Right, grip & gripLeft, grip & gripRight, dx, source.width());
    dragAxis(m.Top, m.Bottom, grip & gripTop, grip & gripBottom, dy, source.height());
    return m;
}

TCropMargins MarginsBetween(QPoint a, QPoint b, QSize source) {
    const int w = source.width(), h = source.height();
    const int x0 = std::clamp(std::min(a.x(), b.x()), 0, w), x1 = std::clamp(std::max(a.x(), b.x()), 0, w);
    const int y0 = std::clamp(std::min(a.y(), b.y()), 0, h), y1 = std::clamp(std::max(a.y(), b.y()), 0, h);
    // Too small: grown from its first corner's side, inside the picture.
    const int left = std::min(x0, std::max(0, w - kMinKept)), top = std::min(y0, std::max(0, h - kMinKept));
    const int right = std::max(x1, std::min(w, left + kMinKept)), bottom = std::max(y1, std::min(h, top + kMinKept));
    return Limited({top, left, h - bottom, w - right}, source);
}

TCropMargins Limited(const TCropMargins& in, QSize source) {
    TCropMargins m = in;
    const int roomX = std::max(0, source.width() - kMinKept), roomY = std::max(0, source.height() - kMinKept);
    m.Left = std::clamp(m.Left, 0, roomX);
    // Left is served first and Right gets what remains: at width 100, margins of 70 and 50 become
    // 70 and 14.
    m.Right = std::clamp(m.Right, 0, roomX - m.Left);
    m.Top = std::clamp(m.Top, 0, roomY);
    m.Bottom = std::clamp(m.Bottom, 0, roomY - m.Top);
    return m;
}

// Expects margins that went through Limited; larger ones could give a negative size.
QRect KeptRect(const TCropMargins& m, QSize source) {
    return QRect(m.Left, m.Top, source.width() - m.Left - m.Right, source.height() - m.Top - m.Bottom);
}

// Integer division drops the remainder: 7 gives 6, and -3 gives -2.
int EvenMargin(int value) { return value / 2 * 2; }

}  // namespace kolmo
