// SPDX-License-Identifier: GPL-2.0-or-later
// The file list lvFiles: one checkable row per input file, each owning its
// job record. Columns: Source (the file's name, its path in the tooltip,
// marks for a trim, a crop and effects), Length, Trimmed Length (as a clock
// shows them), Destination File, Progress. Files and folders dropped on it
// are announced for adding; an empty list says how to fill it.
#pragma once

#include <QHash>
#include <optional>
#include <QTreeWidget>

#include "app/sizes/ExpectedSize.h"
#include "app/batch/JobRecord.h"

namespace kolmo {

enum TFileColumn { colSource, colLength, colTrimmed, colDestination, colProgress, colSize };

// A row and the record it owns (freed with the row). Its Id stays the same
// while the row lives and is never given to another row, so work that
// outlives a moment (a batch, a dialog) finds its row again, or learns that
// it is gone.
class TFileRow : public QTreeWidgetItem {
public:
    explicit TFileRow(TlvFilesRecord record);
    // A row deleted while in the list leaves it first, so that the list
    // still sees a whole row (its source) when it is told of the removal.
    ~TFileRow() override;
    TFileRow(const TFileRow&) = delete;
    TFileRow& operator=(const TFileRow&) = delete;
    TlvFilesRecord Record;
    const quint64 Id;
    // What its output weighs, measured with the current choices.
    std::optional<TSizeMeasure> MeasuredSize;
    QString Source() const { return QString::fromStdString(Record.SourceFile); }
    bool Checked() const { return checkState(colSource) == Qt::Checked; }
    void SetChecked(bool on) { setCheckState(colSource, on ? Qt::Checked : Qt::Unchecked); }
    void SetProgress(const QString& text) { setText(colProgress, text); }
    // "Failed" in the Progress cell, the reason as its tooltip.
    void SetFailed(const QString& reason) {
        SetProgress(QObject::tr("Failed"));
        setToolTip(colProgress, reason);
    }
    // "Cancelled" in the Progress cell; the tooltip names the part that was
    // kept (empty: nothing was written).
    void SetCancelled(const QString& partialOutput);
};

class TFileList : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFileList(QWidget* parent = nullptr);

    // The column captions (the widths stay as they are).
    void BuildColumns();
    // Widens the columns the user sizes so that no caption is cut.
    void FitColumnsToCaptions();
    // The columns came back as the user left them: narrow or wide as they
    // were, so that the widths chosen then stay.
    void ColumnsRestored() { narrow_ = isColumnHidden(colTrimmed); }
    int RowCount() const { return topLevelItemCount(); }
    TFileRow* Row(int index) const;
    TFileRow* SelectedRow() const;
    // The row with that Id; nullptr when it was removed.
    TFileRow* RowById(quint64 id) const;
    int SelectedIndex() const;
    bool Contains(const QString& path) const;  // the source path, exact, case-sensitive
    // Stripes of odd rows and the selection in the skin's colours.
    void SetSkin(int skinIndex);
    static QColor StripeColour(int skinIndex);
    // Fills the cells that show the record: Source's marks and tooltip,
    // Length, Trimmed Length and Destination File.
    static void ShowRecord(TFileRow& row);
    // The profile's rates now, for the rows' expected sizes.
    const TSizeRates& SizeRates() const { return sizeRates_; }
    // The profile's rates the Expected Size cells follow; shows every row's size.
    void SetSizeRates(const TSizeRates& rates);
    void ShowExpectedSize(TFileRow& row) const;
    // What an empty list says.
    static QString EmptyHint();
    void reset() override;

signals:
    // Local files and folders dropped on the list.
    void pathsDropped(const QStringList& paths);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void forgetSource(const QString& source);
    // In a narrow list the numbers' columns give up width to the names:
    // down to what their figures need, then the trimmed length goes (it is
    // also in the Edit dialog); a wider list has them back.
    void giveRoomToNames();
    // The numbers' columns as narrow as their figures (a narrow list).
    void fitFigures();
    // A numbers' column as wide as its caption and its widest figure.
    int captionWidth(int column) const;

    bool narrow_ = false;

    TSizeRates sizeRates_;
    // How many rows list each source: Contains answers without a walk
    // through the rows, which adding a thousand files to a thousand rows
    // would make a million string comparisons.
    QHash<QString, int> sources_;
};

}  // namespace kolmo
