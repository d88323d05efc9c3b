// SPDX-License-Identifier: GPL-2.0-or-later
// The arithmetic of the crop dialog: fitting the picture into the preview,
// and the crop margins (in source pixels) as the rectangle control moves
// and resizes them.
#pragma once

#include <QRect>
#include <QSize>

namespace kolmo {

// Margins cut off each side of the picture, in source pixels.
struct TCropMargins {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    bool operator==(const TCropMargins&) const = default;
};

// The part of the picture the rectangle keeps never gets smaller than this.
constexpr int kMinKept = 16;

// Where a picture of size picture is drawn inside an area of size area: as
// large as fits at its own aspect, centred on the narrower axis.
QRect FitRect(QSize picture, QSize area);

// Which part of the rectangle a drag holds: any of the four edges (two for
// a corner), or all four (moving it).
enum TGrip { gripNone = 0, gripLeft = 1, gripTop = 2, gripRight = 4, gripBottom = 8,
             gripMove = gripLeft | gripTop | gripRight | gripBottom };

// The margins after the held edges moved by (dx, dy) source pixels; a move
// keeps the size, and the kept part stays inside the picture and at least
// kMinKept on each axis.
TCropMargins DragMargins(const TCropMargins& start, int grip, int dx, int dy, QSize source);
// The margins of the rectangle spanned by two points of the picture, kept
// inside it and at least kMinKept.
TCropMargins MarginsBetween(QPoint a, QPoint b, QSize source);
// Margins limited to what the picture allows (negative ones become 0).
TCropMargins Limited(const TCropMargins& m, QSize source);
// The kept part as a rectangle of the picture.
QRect KeptRect(const TCropMargins& m, QSize source);
// A margin as stored for the conversion: even, rounded toward zero.
int EvenMargin(int value);

}  // namespace kolmo
