// SPDX-License-Identifier: GPL-2.0-or-later
// Small pictures at the right end of a row's Source cell that say the file
// has a trim, a crop or picture effects and watermarks; the file name gives
// way to them. The row keeps which marks it has in a data role.
#pragma once

#include <QStyledItemDelegate>

#include "app/batch/JobRecord.h"

namespace kolmo {

enum TRowMark { markTrim = 1, markCrop = 2, markEffects = 4 };
inline constexpr int kRowMarksRole = Qt::UserRole + 20;

// The marks a record calls for (an OR of TRowMark).
int RowMarksOf(const TlvFilesRecord& record);

class TRowMarksDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where each mark is drawn in a cell of that rectangle, in TRowMark order.
    static QList<QRect> MarkRects(const QRect& cell, int marks);
};

}  // namespace kolmo
