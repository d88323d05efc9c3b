// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/FileList.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "app/settings/SavedList.h"
#include "app/batch/TrimmedLength.h"
#include "gui/window/RowMarks.h"
#include "gui/shell/Skins.h"

namespace kolmo {

namespace {
// Shows the input files as checkable rows, each holding its own job record, and keeps the columns,
// the colours and a count of sources in step with them. ShowRecord fills a row's cells from its
// record; on joining the list, rowsInserted counts its source and fills the size cell, and
// rowsAboutToBeRemoved or reset corrects the count later. Resizing switches between a wide and a
// narrow layout, remembered in narrow_. Cells are copies, so code that changes a record has to
// call ShowRecord and ShowExpectedSize again. Dropped files are only announced by signal.
quint64 nextRowId() {
    static quint64 last = 0;  // rows are made on the GUI thread only
    // Counting up before returning makes the first Id 1, so 0 never names a row.
    return ++last;
}
}  // namespace

TFileRow::TFileRow(TlvFilesRecord record) : Record(std::move(record)), Id(nextRowId()) {
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    setText(colSource, QFileInfo(Source()).fileName());
    setToolTip(colSource, Source());
    setTextAlignment(colLength, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colTrimmed, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colProgress, Qt::AlignRight | Qt::AlignVCenter);
    setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
    SetChecked(true);
}

TFileRow::~TFileRow() {
    // The Record member is destroyed before the base class would take the item out, and
    // rowsAboutToBeRemoved reads the source from it. A row in no list has nothing to leave.
    if (QTreeWidget* list = treeWidget(); list && !parent())
        list->takeTopLevelItem(list->indexOfTopLevelItem(this));
}

void TFileRow::SetCancelled(const QString& partialOutput) {
    SetProgress(QObject::tr("Cancelled"));
    setToolTip(colProgress, partialOutput.isEmpty()
                                ? QObject::tr("Stopped before anything was written")
                                : QObject::tr("Stopped; the part converted so far: %1").arg(partialOutput));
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
    setItemDelegateForColumn(colSource, new TRowMarksDelegate(this));
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    BuildColumns();
    // The names share the room left; the user sizes the numbers' columns.
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // These two follow the call for all columns, which would otherwise set them back to
    // Interactive.
    header()->setSectionResizeMode(colSource, QHeaderView::Stretch);
    header()->setSectionResizeMode(colDestination, QHeaderView::Stretch);
    header()->setMinimumSectionSize(40);
    // The numbers' columns start as narrow as they can be (later fits only
    // widen them, so a width the user chose stays).
    for (int c : {colLength, colTrimmed, colProgress, colSize}) header()->resizeSection(c, 0);
    FitColumnsToCaptions();
    SetSkin(0);
}

void TFileList::BuildColumns() {
    // Labels are matched by position, so their order has to be that of TFileColumn.
    setHeaderLabels({tr("Source"), tr("Length"), tr("Trimmed Length"), tr("Destination File"), tr("Progress"),
                     tr("Size")});
    headerItem()->setToolTip(colSize, tr("The size each file is expected to come to with the current choices"));
}

// A length or a percentage fits in nine digits' width, a size such as
// "88.8 MB" (or "varies") whole; no column is narrower than its caption.
int TFileList::captionWidth(int column) const {
    const QFontMetrics metrics = fontMetrics();
    if (column != colSize)
        return std::max(header()->sectionSizeHint(column), 9 * metrics.horizontalAdvance(QLatin1Char('0')));
    // With a focus margin of 2 this is 3 * 2 + 8 = 14 pixels; if "88.8 MB" takes 50 and "varies"
    // 36, the cell needs 64, or the caption's width if that is larger.
    const int cellMargins = 3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    return std::max(header()->sectionSizeHint(colSize),
                    cellMargins + std::max(metrics.horizontalAdvance(QStringLiteral("88.8 MB")),
                                           metrics.horizontalAdvance(tr("varies"))));
}

void TFileList::FitColumnsToCaptions() {
    if (narrow_) return;  // the widths the narrow list took, or the user chose since, stay
    for (int c : {colLength, colTrimmed, colProgress})
        header()->resizeSection(c, std::max(header()->sectionSize(c), captionWidth(c)));
    header()->resizeSection(colSize, captionWidth(colSize));
}

void TFileList::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    giveRoomToNames();
}

void TFileList::giveRoomToNames() {
    // Two names of about twenty-four characters each: readable, not "p...4".
    const int namesNeed = 2 * 24 * fontMetrics().averageCharWidth();
    int wide = 0;
    for (int c : {colLength, colTrimmed, colProgress, colSize}) wide += captionWidth(c);
    // If an average character is 7 pixels wide, the names need 2 * 24 * 7 = 336; with 310 for the
    // four other columns, a viewport of 645 is narrow and one of 646 is not.
    const bool narrow = viewport()->width() < wide + namesNeed;
    // Nothing is touched until the layout changes, so widths the user sets in between survive
    // further resizing.
    if (narrow == narrow_) return;
    // Set before the calls below, since FitColumnsToCaptions returns at once while narrow_ is
    // true.
    narrow_ = narrow;
    setColumnHidden(colTrimmed, narrow);
    if (narrow) fitFigures();
    else FitColumnsToCaptions();
}

void TFileList::fitFigures() {
    const QFontMetrics metrics = fontMetrics();
    const int margins = 3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    const int figures = margins + metrics.horizontalAdvance(QStringLiteral("0:00:00"));
    // A column the user made wider than its caption keeps that width.
    const auto shrink = [this](int c, int width) {
        // With a caption width of 70, a column at 70 shrinks to its figures and one at 90 stays.
        if (header()->sectionSize(c) <= captionWidth(c)) header()->resizeSection(c, width);
    };
    // Trimmed Length is not among them because giveRoomToNames has just hidden it.
    for (int c : {colLength, colProgress}) shrink(c, figures);
    shrink(colSize, margins + metrics.horizontalAdvance(QStringLiteral("88.8 MB")));
}

void TFileList::SetSizeRates(const TSizeRates& rates) {
    // Stored first, as ShowExpectedSize reads the rates from the member; rows added later use them
    // too.
    sizeRates_ = rates;
    for (int i = 0; i < RowCount(); ++i) ShowExpectedSize(*Row(i));
}

void TFileList::ShowExpectedSize(TFileRow& row) const {
    const std::int64_t bytes = ExpectedOutputBytes(row.Record, sizeRates_, row.MeasuredSize);
    // A negative number of bytes means that no single size can be given.
    row.setText(colSize, bytes >= 0 ? QString::fromStdString(ExpectedSizeText(bytes)) : tr("varies"));
}

void TFileList::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeWidget::rowsInserted(parent, start, end);
    if (parent.isValid()) return;
    for (int i = start; i <= end && i < RowCount(); ++i) {
        // The source is counted as it reads now and uncounted as it reads at removal, so
        // Record.SourceFile has to stay the same while the row is listed.
        ++sources_[Row(i)->Source()];
        ShowExpectedSize(*Row(i));
    }
}

void TFileList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Done while the rows are still in place, so that their sources can be read.
    if (!parent.isValid())
        for (int i = start; i <= end && i < RowCount(); ++i) forgetSource(Row(i)->Source());
    QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
}

// After clear(): the rows left, if any, are counted afresh.
void TFileList::reset() {
    QTreeWidget::reset();
    // A reset does not announce its rows one by one, so the counts start from nothing; adding to
    // the old ones would count rows twice.
    sources_.clear();
    for (int i = 0; i < RowCount(); ++i) ++sources_[Row(i)->Source()];
}

void TFileList::forgetSource(const QString& source) {
    const auto it = sources_.find(source);
    // With two rows of one source the count drops from 2 to 1 and the key stays; at 0 the key must
    // go, because Contains looks only for the key.
    if (it != sources_.end() && --*it <= 0) sources_.erase(it);
}

// Null when the index is out of range. The cast relies on every top-level item being a TFileRow,
// so no plain item may be added.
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

bool TFileList::Contains(const QString& path) const { return sources_.contains(path); }

QColor TFileList::StripeColour(int skinIndex) { return SkinColours(skinIndex).stripe; }

void TFileList::SetSkin(int skinIndex) {
    const TSkinColours& c = SkinColours(skinIndex);
    QPalette p = palette();
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.stripe);
    p.setColor(QPalette::Text, c.text);
    // paintEvent takes the colour of the empty list's hint from this role.
    p.setColor(QPalette::PlaceholderText, c.secondaryText);
    setPalette(p);
    // The style sheet carries the colours too: a window's skin sheet
    // re-polishes the list, which would bring back the palette it first saw.
    const auto selected = [&c](const char* state, const QColor& fill, const QColor& frame) {
        return QString("QTreeView::item:selected:%1 { background: %2; color: %3;"
                       " border-top: 1px solid %4; border-bottom: 1px solid %4; }")
            .arg(state, fill.name(), c.text.name(), frame.name());
    };
    setStyleSheet(QString("QTreeView { alternate-background-color: %1; background: %2; color: %3; }")
                      .arg(c.stripe.name(), c.base.name(), c.text.name()) +
                  selected("active", c.select, c.selectFrame) + selected("!active", c.selectIdle, c.selectIdleFrame));
}

namespace {

QString clock(std::int64_t us) { return QString::fromStdString(ClockLength(us)); }

QString seconds(std::int64_t us) {
    // Zero or less gives an empty text, and so no tooltip on the cell.
    return us > 0 ? QObject::tr("%1 seconds").arg(QString::fromStdString(SecondsWithFraction(us))) : QString();
}

// The path, then what the marks stand for.
QString sourceTip(const TlvFilesRecord& r, int marks) {
    QStringList lines{QString::fromStdString(r.SourceFile)};
    // The marks are separate bits, so one file can get several of the lines below.
    if (marks & markTrim) {
        const QString start = r.TrimStart > 0 ? clock(r.TrimStart) : QStringLiteral("0:00");
        lines << QObject::tr("Trimmed: %1 from %2").arg(clock(TrimmedLength(r)), start);
    }
    if (marks & markCrop)
        lines << QObject::tr("Cropped: %1 top, %2 bottom, %3 left, %4 right (pixels)")
                     .arg(r.CropTop)
                     .arg(r.CropBottom)
                     .arg(r.CropLeft)
                     .arg(r.CropRight);
    if (marks & markEffects) lines << QObject::tr("Picture effects or watermarks");
    return lines.join('\n');
}

}  // namespace

void TFileList::ShowRecord(TFileRow& row) {
    const TlvFilesRecord& r = row.Record;
    const int marks = RowMarksOf(r);
    // The marks are worked out once for both the cell's data and the tooltip, so the two agree.
    // The Size and Progress cells are not touched here.
    row.setData(colSource, kRowMarksRole, marks);
    row.setToolTip(colSource, sourceTip(r, marks));
    row.setText(colLength, clock(FileLength(r)));
    row.setToolTip(colLength, seconds(FileLength(r)));
    row.setText(colTrimmed, clock(TrimmedLength(r)));
    row.setToolTip(colTrimmed, seconds(TrimmedLength(r)));
    row.setText(colDestination, QFileInfo(QString::fromStdString(r.DestFile)).fileName());
    row.setToolTip(colDestination, QString::fromStdString(r.DestFile));
}

QString TFileList::EmptyHint() {
    return tr("No files yet.\nAdd video or audio files with Add (Ctrl+O),\nor drop them here from the file manager.");
}

void TFileList::paintEvent(QPaintEvent* event) {
    // The base class paints first, so that the hint lies on top of the empty background.
    QTreeWidget::paintEvent(event);
    if (RowCount() > 0) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, EmptyHint());
}

namespace {

QStringList localPaths(const QMimeData* data) {
    // Addresses that are not local files are skipped: two files dropped with a web link give two
    // paths, while a link alone gives none and the handlers below refuse it.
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

// Answers by the same test as dragEnterEvent, in place of the base class's check of what its model
// accepts.
void TFileList::dragMoveEvent(QDragMoveEvent* event) {
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void TFileList::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    // The list adds no row itself; that is left to whoever receives the signal.
    emit pathsDropped(paths);
}

}  // namespace kolmo
