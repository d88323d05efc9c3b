// The file list lvFiles: one checkable row per input file, each owning its
// job record. Columns: Source, Length, Trimmed Length, Destination File,
// Progress. Files and folders dropped on it are announced for adding.
#pragma once

#include <QTreeWidget>

#include "app/ExpectedSize.h"
#include "app/JobRecord.h"

namespace kolmo {

enum TFileColumn { colSource, colLength, colTrimmed, colDestination, colProgress, colSize };

// A row and the record it owns (freed with the row). Its Id stays the same
// while the row lives and is never given to another row, so work that
// outlives a moment (a batch, a dialog) finds its row again, or learns that
// it is gone.
class TFileRow : public QTreeWidgetItem {
public:
    explicit TFileRow(TlvFilesRecord record);
    TlvFilesRecord Record;
    const quint64 Id;
    bool Checked() const { return checkState(colSource) == Qt::Checked; }
    void SetChecked(bool on) { setCheckState(colSource, on ? Qt::Checked : Qt::Unchecked); }
    void SetProgress(const QString& text) { setText(colProgress, text); }
    // "Failed" in the Progress cell, the reason as its tooltip.
    void SetFailed(const QString& reason) {
        SetProgress(QObject::tr("Failed"));
        setToolTip(colProgress, reason);
    }
};

class TFileList : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFileList(QWidget* parent = nullptr);

    void BuildColumns();
    int RowCount() const { return topLevelItemCount(); }
    TFileRow* Row(int index) const;
    TFileRow* SelectedRow() const;
    // The row with that Id; nullptr when it was removed.
    TFileRow* RowById(quint64 id) const;
    int SelectedIndex() const;
    bool Contains(const QString& path) const;  // exact, case-sensitive
    // Stripes of odd rows in the skin's colour (skins 0 to 6).
    void SetSkin(int skinIndex);
    static QColor StripeColour(int skinIndex);
    // Fills the Length, Trimmed Length and Destination File cells from the record.
    static void ShowRecord(TFileRow& row);
    // The profile's rates the Expected Size cells follow; shows every row's size.
    void SetSizeRates(const TSizeRates& rates);
    void ShowExpectedSize(TFileRow& row) const;

signals:
    // Local files and folders dropped on the list.
    void pathsDropped(const QStringList& paths);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TSizeRates sizeRates_;
};

}  // namespace kolmo
