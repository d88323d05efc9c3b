/*
 * Shows the input files as checkable rows, each holding its job record, and derives the cell texts
 * from that record. A row gets its source and check mark on construction; rowsInserted fills the
 * Size cell once it enters the list, ShowRecord fills lengths and destination when called, and
 * SetSizeRates redoes the sizes with new rates. Dropped paths are only announced through
 * pathsDropped, so adding rows is left to the receiver.
 */
#include "gui/FileList.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>

#include "app/SavedList.h"
#include "app/TrimmedLength.h"

namespace kolmo {

namespace {
quint64 nextRowId() {
    static quint64 last = 0;  // rows are made on the GUI thread only
    // Counting starts at 1, so 0 never names a row.
    return ++last;
}
}  // namespace

TFileRow::TFileRow(TlvFilesRecord record) : Record(std::move(record)), Id(nextRowId()) {
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // The parameter has been moved from by now, so the texts are read from the member.
    setText(colSource, QString::fromStdString(Record.SourceFile));
    setToolTip(colSource, QString::fromStdString(Record.SourceFile));
    setTextAlignment(colLength, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colTrimmed, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colProgress, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    SetChecked(true);
}

TFileList::TFileList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("lvFiles");
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTextElideMode(Qt::ElideMiddle);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    BuildColumns();
    SetSkin(0);
}

void TFileList::BuildColumns() {
    // The labels must stand in the order of TFileColumn, whose values serve as column numbers.
    setHeaderLabels({tr("Source"), tr("Length"), tr("Trimmed Length"), tr("Destination File"), tr("Progress"),
                     tr("Size")});
    headerItem()->setToolTip(colSize, tr("The size each file is expected to come to with the current choices"));
    // The names share the room; the numbers take what they need.
    header()->setSectionResizeMode(colSource, QHeaderView::Stretch);
    header()->setSectionResizeMode(colDestination, QHeaderView::Stretch);
    for (int c : {colLength, colTrimmed, colProgress, colSize})
        header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header()->setMinimumSectionSize(40);
}

void TFileList::SetSizeRates(const TSizeRates& rates) {
    sizeRates_ = rates;
    for (int i = 0; i < RowCount(); ++i) ShowExpectedSize(*Row(i));
}

void TFileList::ShowExpectedSize(TFileRow& row) const {
    const std::int64_t bytes = ExpectedOutputBytes(row.Record, sizeRates_);
    // A negative result stands for a size that cannot be given; zero is still shown as a size.
    row.setText(colSize, bytes >= 0 ? QString::fromStdString(ExpectedSizeText(bytes)) : tr("varies"));
}

void TFileList::rowsInserted(const QModelIndex& parent, int start, int end) {
    // The base class goes first so that the view knows the rows before their cells change. Nested
    // rows are skipped, because Row looks up top-level items only.
    QTreeWidget::rowsInserted(parent, start, end);
    if (parent.isValid()) return;
    for (int i = start; i <= end && i < RowCount(); ++i) ShowExpectedSize(*Row(i));
}

// The cast is unchecked, so every top-level item has to be a TFileRow; an index out of range gives
// nullptr.
TFileRow* TFileList::Row(int index) const { return static_cast<TFileRow*>(topLevelItem(index)); }

TFileRow* TFileList::RowById(quint64 id) const {
    for (int i = 0; i < RowCount(); ++i)
        if (Row(i)->Id == id) return Row(i);
    return nullptr;
}

TFileRow* TFileList::SelectedRow() const {
    const auto items = selectedItems();
    return items.isEmpty() ? nullptr : static_cast<TFileRow*>(items.first());
}

int TFileList::SelectedIndex() const {
    TFileRow* row = SelectedRow();
    return row ? indexOfTopLevelItem(row) : -1;
}

bool TFileList::Contains(const QString& path) const {
    for (int i = 0; i < RowCount(); ++i)
        if (Row(i)->text(colSource) == path) return true;
    return false;
}

QColor TFileList::StripeColour(int skinIndex) {
    static const QColor kStripes[] = {{226, 230, 246}, {236, 236, 236}, {248, 242, 224}, {246, 230, 241},
                                      {247, 225, 225}, {226, 247, 225}, {225, 240, 247}};
    // An index outside 0 to 6 falls back to the first colour.
    return kStripes[skinIndex >= 0 && skinIndex < 7 ? skinIndex : 0];
}

void TFileList::SetSkin(int skinIndex) {
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    // The stripe reaches the list twice, as this palette role and as a #rrggbb name in the style
    // sheet below: skin 0's 226, 230, 246 becomes #e2e6f6. Both have to change together.
    p.setColor(QPalette::AlternateBase, StripeColour(skinIndex));
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    // The style sheet carries the stripe too: a window's skin sheet re-polishes
    // the list, which would bring back the palette it first saw.
    setStyleSheet(
        QString("QTreeView { alternate-background-color: %1; background: white; color: black; }")
            .arg(StripeColour(skinIndex).name()) +
        "QTreeView::item:selected:active { background: rgb(185,204,236); color: black;"
        " border-top: 1px solid rgb(122,160,218); border-bottom: 1px solid rgb(122,160,218); }"
        "QTreeView::item:selected:!active { background: rgb(229,236,248); color: black;"
        " border-top: 1px solid rgb(152,181,226); border-bottom: 1px solid rgb(152,181,226); }");
}

// The Size cell also depends on the record but is left alone here, so a change that affects it
// needs ShowExpectedSize too.
void TFileList::ShowRecord(TFileRow& row) {
    const TlvFilesRecord& r = row.Record;
    row.setText(colLength, QString::fromStdString(SecondsWithFraction(FileLength(r))));
    row.setText(colTrimmed, QString::fromStdString(SecondsWithFraction(TrimmedLength(r))));
    row.setText(colDestination, QFileInfo(QString::fromStdString(r.DestFile)).fileName());
}

namespace {

QStringList localPaths(const QMimeData* data) {
    // Other URLs are left out silently: a drag of one file and one web link yields one path and is
    // accepted, while web links alone yield none and are refused.
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

void TFileList::dragEnterEvent(QDragEnterEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void TFileList::dragMoveEvent(QDragMoveEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void TFileList::dropEvent(QDropEvent* event) {
    // The base class is not called, so Qt inserts no items of its own.
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit pathsDropped(paths);
}

}  // namespace kolmo
