// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/RectTracker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <utility>

namespace kolmo {

namespace {

// Draws and edits the crop rectangle, which is kept as margins in source pixels and turned into
// widget coordinates for painting and hit tests. A press settles what is dragged and remembers the
// mouse position, the margins and the source point under the mouse; moves compute new margins from
// these and not from the move before, so rounding errors do not add up. Mouse and keys both end in
// change(), which repaints and emits marginsChanged only when the margins differ, while SetSource
// and SetMargins repaint without a signal.
constexpr double kHandle = 7;     // drawn size of a handle
// Measured along each axis from the handle's centre, so it reaches 2.5 pixels beyond the drawn
// square (6 against 7 / 2).
constexpr double kGrabRange = 6;  // how near a handle the mouse must be

// Grips are flags, a corner being two sides joined, and opposite corners share a cursor. gripNone
// gets the cross, the sign for drawing a new rectangle.
Qt::CursorShape cursorFor(int grip) {
    switch (grip) {
    case gripLeft: case gripRight: return Qt::SizeHorCursor;
    case gripTop: case gripBottom: return Qt::SizeVerCursor;
    case gripTop | gripRight: case gripBottom | gripLeft: return Qt::SizeBDiagCursor;
    case gripTop | gripLeft: case gripBottom | gripRight: return Qt::SizeFDiagCursor;
    case gripMove: return Qt::SizeAllCursor;
    default: return Qt::CrossCursor;
    }
}

// The eight handles and what each holds, in the order they are tried.
std::array<std::pair<QPointF, int>, 8> handles(const QRectF& r) {
    const QPointF c = r.center();
    // Corners come before middles, which decides when handles crowd together: on a rectangle 8
    // pixels wide, a mouse on the top middle is only 4 from the top left corner and takes the
    // corner.
    return {{{r.topLeft(), gripTop | gripLeft},
             {r.bottomRight(), gripBottom | gripRight},
             {r.bottomLeft(), gripBottom | gripLeft},
             {r.topRight(), gripTop | gripRight},
             {QPointF(r.left(), c.y()), gripLeft},
             {QPointF(r.right(), c.y()), gripRight},
             {QPointF(c.x(), r.top()), gripTop},
             {QPointF(c.x(), r.bottom()), gripBottom}}};
}

}  // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
    setObjectName("RectTracker");
    // Moves must arrive without a pressed button too, as they set the cursor.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(tr("Drag to draw the part to keep; drag its handles to resize it, its inside to move it.\n"
                  "Arrow keys move it, Shift+arrow keys resize it."));
}

void TRectTracker::SetSource(QSize source) {
    source_ = source;
    // Margins made for another picture may not fit the new one; no signal tells of the change.
    margins_ = Limited(margins_, source_);
    update();
}

void TRectTracker::SetMargins(const TCropMargins& margins) {
    margins_ = Limited(margins, source_);
    update();
}

QRectF TRectTracker::KeptArea() const {
    const QRect v = VideoRect(), kept = KeptRect(margins_, source_);
    if (v.isEmpty()) return {};
    // With a source 1920 wide shown 960 wide, sx is 0.5 and a kept left of 100 lies 50 pixels into
    // the picture.
    const double sx = double(v.width()) / source_.width(), sy = double(v.height()) / source_.height();
    return QRectF(v.left() + kept.left() * sx, v.top() + kept.top() * sy, kept.width() * sx, kept.height() * sy);
}

// The reverse of KeptArea's scaling, rounded to the nearest source pixel. The result is not
// limited: a mouse beside the picture gives a point outside the source.
QPoint TRectTracker::toSource(QPointF pos) const {
    const QRect v = VideoRect();
    if (v.isEmpty()) return {};
    return QPoint(static_cast<int>(std::lround((pos.x() - v.left()) * source_.width() / v.width())),
                  static_cast<int>(std::lround((pos.y() - v.top()) * source_.height() / v.height())));
}

int TRectTracker::gripAt(QPointF pos) const {
    const QRectF kept = KeptArea();
    for (const auto& [point, grip] : handles(kept))
        if (std::abs(pos.x() - point.x()) <= kGrabRange && std::abs(pos.y() - point.y()) <= kGrabRange) return grip;
    return kept.contains(pos) ? gripMove : gripNone;
}

void TRectTracker::change(const TCropMargins& margins) {
    if (margins == margins_) return;
    margins_ = margins;
    update();
    emit marginsChanged(margins_);
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || source_.isEmpty() || !isEnabled()) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    grip_ = gripAt(event->position());
    // A rectangle that covers the whole picture cannot move: dragging inside
    // it draws a new one.
    if (grip_ == gripMove && margins_ == TCropMargins{}) grip_ = gripNone;
    // A press beside the picture that grabs no handle starts nothing.
    drawing_ = grip_ == gripNone && VideoRect().contains(event->position().toPoint());
    pressedAt_ = event->position();
    pressedMargins_ = margins_;
    anchor_ = toSource(event->position());
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
    // Also true for a held button whose press grabbed nothing: only the cursor is updated.
    if (!(event->buttons() & Qt::LeftButton) || (grip_ == gripNone && !drawing_)) {
        setCursor(source_.isEmpty() ? Qt::ArrowCursor : cursorFor(gripAt(event->position())));
        return;
    }
    if (drawing_) return change(MarginsBetween(anchor_, toSource(event->position()), source_));
    const QRect v = VideoRect();
    const QPointF d = event->position() - pressedAt_;
    // The whole way since the press is scaled: 15.5 widget pixels on a picture shown at half size
    // are 31 source pixels.
    const int dx = static_cast<int>(std::lround(d.x() * source_.width() / v.width()));
    const int dy = static_cast<int>(std::lround(d.y() * source_.height() / v.height()));
    change(DragMargins(pressedMargins_, grip_, dx, dy, source_));
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        grip_ = gripNone;
        drawing_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void TRectTracker::keyPressEvent(QKeyEvent* event) {
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -2; break;
    case Qt::Key_Right: dx = 2; break;
    case Qt::Key_Up: dy = -2; break;
    case Qt::Key_Down: dy = 2; break;
    default: return QWidget::keyPressEvent(event);
    }
    if (source_.isEmpty()) return;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    change(DragMargins(margins_, resize ? gripRight | gripBottom : gripMove, dx, dy, source_));
}

void TRectTracker::paintEvent(QPaintEvent*) {
    if (source_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF kept = KeptArea();
    // What the crop cuts off, darkened.
    QPainterPath outside;
    // The path's default odd-even filling leaves the kept part, covered by both rectangles,
    // unpainted.
    outside.addRect(VideoRect());
    outside.addRect(kept);
    p.fillPath(outside, QColor(0, 0, 0, 130));
    // The border: dashes in white over a black line, visible on any picture.
    const QRectF border = kept.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(border);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawRect(border);
    p.setPen(QPen(Qt::white, 1));
    // Set only after the border is drawn; with a brush, drawRect would fill the kept part.
    p.setBrush(Qt::black);
    for (const auto& [point, grip] : handles(kept))
        p.drawRect(QRectF(point.x() - kHandle / 2, point.y() - kHandle / 2, kHandle, kHandle));
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // The handles' black brush would otherwise cover the whole picture here.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(VideoRect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

}  // namespace kolmo
