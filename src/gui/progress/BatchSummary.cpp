// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/BatchSummary.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace kolmo {

namespace {

// Turns a batch's outcomes into rows and shows them in a dialog. SummaryLines maps each outcome to
// a state, an output and a reason, SummaryHeadline counts the states, and ShowLines fills the
// list. Row n of the list and lines_[n] describe the same file, and chosenOutput relies on this to
// find the current row's output. That output decides whether the Play and Show buttons are
// enabled, and it is what they pass to the callbacks.
QString q(const std::string& text) { return QString::fromStdString(text); }

QString stateText(TSummaryLine::Kind kind) {
    switch (kind) {
        case TSummaryLine::Converted: return QObject::tr("Converted");
        case TSummaryLine::Failed: return QObject::tr("Failed");
        case TSummaryLine::Partial: return QObject::tr("Partial");
        default: return QObject::tr("Cancelled");
    }
}

}  // namespace

std::vector<TSummaryLine> SummaryLines(const std::vector<TTaskOutcome>& outcomes) {
    std::vector<TSummaryLine> lines;
    for (const TTaskOutcome& o : outcomes) {
        // The line starts as cancelled, so a result that is neither converted nor failed keeps
        // that state.
        TSummaryLine line{q(o.Source), {}, TSummaryLine::Cancelled, {}};
        if (o.Result == TTaskOutcome::Converted) line.State = TSummaryLine::Converted;
        if (o.Result == TTaskOutcome::Converted && o.Partial) line.State = TSummaryLine::Partial;
        // A converted file has a reason only when it missed its target size or is partial;
        // otherwise the message is left out.
        if (o.OverTarget || o.Partial) line.Reason = q(o.Message);
        if (o.Result == TTaskOutcome::Failed) {
            line.State = TSummaryLine::Failed;
            line.Reason = q(o.Message);
        }
        // The disk is asked at this moment: a path whose file is gone leaves Output empty, which
        // later disables the row's buttons. A failed file gets no output even if something was
        // written.
        if (line.State != TSummaryLine::Failed && QFileInfo(q(o.Output)).isFile()) line.Output = q(o.Output);
        lines.push_back(line);
    }
    return lines;
}

QString SummaryHeadline(const std::vector<TSummaryLine>& lines) {
    // Indexed by the Kind value, so a new kind needs a larger array as well as its own part below.
    int count[4] = {0, 0, 0, 0};
    for (const TSummaryLine& l : lines) ++count[l.State];
    QStringList parts;
    if (count[TSummaryLine::Converted]) parts << QObject::tr("%n converted", nullptr, count[TSummaryLine::Converted]);
    if (count[TSummaryLine::Partial]) parts << QObject::tr("%n partial", nullptr, count[TSummaryLine::Partial]);
    if (count[TSummaryLine::Failed]) parts << QObject::tr("%n failed", nullptr, count[TSummaryLine::Failed]);
    if (count[TSummaryLine::Cancelled]) parts << QObject::tr("%n cancelled", nullptr, count[TSummaryLine::Cancelled]);
    return parts.isEmpty() ? QObject::tr("Nothing was converted") : parts.join(", ");
}

TfrmSummary::TfrmSummary(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSummary");
    setWindowTitle(tr("Conversion Summary"));
    auto* layout = new QVBoxLayout(this);
    lblHeadline = new QLabel(this);
    lblHeadline->setObjectName("lblHeadline");
    QFont bold = lblHeadline->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    lblHeadline->setFont(bold);
    layout->addWidget(lblHeadline);
    lvLines = new QTreeWidget(this);
    lvLines->setObjectName("lvLines");
    lvLines->setHeaderLabels({tr("Result"), tr("File"), tr("Output or reason")});
    lvLines->setRootIsDecorated(false);
    // Equal heights spare the view from measuring each row, which matters for long lists.
    lvLines->setUniformRowHeights(true);
    lvLines->setAlternatingRowColors(true);
    lvLines->header()->setStretchLastSection(true);
    layout->addWidget(lvLines, 1);
    btnPlay = new QPushButton(tr("Play"), this);
    btnPlay->setObjectName("btnPlay");
    btnShow = new QPushButton(tr("Show in folder"), this);
    btnShow->setObjectName("btnShow");
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPlay);
    buttons->addWidget(btnShow);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnPlay, &QPushButton::clicked, this, [this] { if (Play && !chosenOutput().isEmpty()) Play(chosenOutput()); });
    connect(btnShow, &QPushButton::clicked, this,
            [this] { if (ShowInFolder && !chosenOutput().isEmpty()) ShowInFolder(chosenOutput()); });
    // click() does nothing on a disabled button, so a double click on a row without output is
    // ignored.
    connect(lvLines, &QTreeWidget::itemDoubleClicked, btnPlay, &QPushButton::click);
    connect(lvLines, &QTreeWidget::currentItemChanged, this, &TfrmSummary::updateButtons);
    resize(680, 360);
    updateButtons();
}

void TfrmSummary::ShowLines(std::vector<TSummaryLine> lines) {
    // Stored before the list is rebuilt, because changing the current item runs updateButtons,
    // which reads lines_.
    lines_ = std::move(lines);
    lblHeadline->setText(SummaryHeadline(lines_));
    QList<QTreeWidgetItem*> items;
    for (const TSummaryLine& line : lines_) {
        QString detail = line.State == TSummaryLine::Failed ? line.Reason : line.Output;
        // A converted file over its target size shows its path followed by the reason in brackets.
        if ((line.State == TSummaryLine::Converted || line.State == TSummaryLine::Partial) && !line.Reason.isEmpty()) detail += "  (" + line.Reason + ")";
        if (line.State == TSummaryLine::Cancelled)
            detail = line.Output.isEmpty() ? tr("nothing was written") : tr("the part converted: %1").arg(line.Output);
        auto* item = new QTreeWidgetItem({stateText(line.State), QFileInfo(line.Source).fileName(), detail});
        item->setToolTip(1, line.Source);
        item->setToolTip(2, detail);
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        items << item;
    }
    lvLines->clear();
    // The rows are added in one call instead of one by one, so the view handles a single
    // insertion.
    lvLines->addTopLevelItems(items);
    lvLines->resizeColumnToContents(0);
    lvLines->resizeColumnToContents(1);
    // Long names are cut at 260 pixels to leave room for the last column; the tooltip holds the
    // full path.
    lvLines->setColumnWidth(1, std::min(lvLines->columnWidth(1), 260));
    if (!items.isEmpty()) lvLines->setCurrentItem(items.front());
    // An empty list has no row to make current, so the buttons are brought up to date here in any
    // case.
    updateButtons();
}

QString TfrmSummary::chosenOutput() const {
    const int row = lvLines->currentItem() ? lvLines->indexOfTopLevelItem(lvLines->currentItem()) : -1;
    // Without a current item the row is -1 and the result is an empty string.
    return row >= 0 && row < RowCount() ? lines_[static_cast<std::size_t>(row)].Output : QString();
}

void TfrmSummary::updateButtons() {
    const bool output = !chosenOutput().isEmpty();
    btnPlay->setEnabled(output);
    btnShow->setEnabled(output);
}

QString TfrmSummary::StateText(int row) const {
    // A row out of range yields a null item, hence an empty text.
    const QTreeWidgetItem* item = lvLines->topLevelItem(row);
    return item ? item->text(0) : QString();
}

QPushButton* TfrmSummary::PlayButton(int row) {
    // The change of current item runs updateButtons before this call returns, so the enabled state
    // read next belongs to this row. A row out of range leaves no current item and gives nullptr.
    lvLines->setCurrentItem(lvLines->topLevelItem(row));
    return btnPlay->isEnabled() ? btnPlay : nullptr;
}

QPushButton* TfrmSummary::ShowButton(int row) {
    // Selects the row for the same reason as PlayButton, and the selection stays changed
    // afterwards.
    lvLines->setCurrentItem(lvLines->topLevelItem(row));
    return btnShow->isEnabled() ? btnShow : nullptr;
}

}  // namespace kolmo
