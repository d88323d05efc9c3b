// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/RowMarks.h"

#include <QApplication>
#include <QPainter>

#include "app/options/EffectSettings.h"
#include "widgets/Icons.h"

namespace kolmo {

namespace {

// Turns a job record into a bit mask and paints one icon per set bit at the right end of a cell.
// RowMarksOf builds the mask, and paint reads one from kRowMarksRole. MarkRects places the icons,
// and its first rectangle also limits how far the text may run.
constexpr int kGap = 2;
const char* const kMarkIcons[] = {"trim", "crop", "effects"};

// Leaves 4 pixels of the height free, within 8 and 16: a cell 18 high gives 14, one 10 high gives
// 8.
int markSize(const QRect& cell) { return std::max(8, std::min(16, cell.height() - 4)); }

}  // namespace

int RowMarksOf(const TlvFilesRecord& r) {
    int marks = 0;
    if (r.TrimStart > 0 || r.TrimLength > 0) marks |= markTrim;
    if (r.HasCrop()) marks |= markCrop;
    if (!TEffectSettings::FromRecord(r).IsNeutral()) marks |= markEffects;
    return marks;
}

QList<QRect> TRowMarksDelegate::MarkRects(const QRect& cell, int marks) {
    QList<QRect> rects;
    const int size = markSize(cell);
    int count = 0;
    for (int bit = 0; bit < 3; ++bit) count += (marks >> bit) & 1;
    // right() is the last pixel inside the cell, hence the + 1. With right() 99, size 16 and two
    // marks, x is 99 - 2 - 36 + 2 + 1 = 64: the icons cover 64 to 79 and 82 to 97.
    int x = cell.right() - kGap - count * (size + kGap) + kGap + 1;
    const int y = cell.top() + (cell.height() - size) / 2;
    for (int bit = 0; bit < 3; ++bit) {
        if (!(marks & (1 << bit))) continue;
        rects << QRect(x, y, size, size);
        x += size + kGap;
    }
    return rects;
}

// The cell is drawn as usual with its text cut short enough to leave room,
// then the marks over its right end.
void TRowMarksDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int marks = index.data(kRowMarksRole).toInt();
    if (marks == 0) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QList<QRect> rects = MarkRects(opt.rect, marks);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int room = std::max(0, rects.first().left() - kGap - text.left());
    opt.text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, room);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    int k = 0;
    // k moves on only at a set bit, which keeps it in step with MarkRects.
    for (int bit = 0; bit < 3; ++bit)
        if (marks & (1 << bit)) ToolIcon(kMarkIcons[bit]).paint(painter, rects[k++]);
}

}  // namespace kolmo
