/*
 * Turns the outcomes of a batch into a summary dialog. SummaryLines reduces each outcome to a
 * source, a kind and perhaps an output or a reason; ShowLines takes those lines, writes the
 * headline counts and has addLine build one grid row for each. Rows are addressed by index, so
 * states_, plays_ and shows_ grow in step with lines_. Opening an output is left to the Play and
 * ShowInFolder callbacks.
 */
#include "gui/BatchSummary.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kolmo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString stateText(TSummaryLine::Kind kind) {
    switch (kind) {
        case TSummaryLine::Converted: return QObject::tr("Converted");
        case TSummaryLine::Failed: return QObject::tr("Failed");
        default: return QObject::tr("Cancelled");
    }
}

}  // namespace

std::vector<TSummaryLine> SummaryLines(const std::vector<TTaskOutcome>& outcomes) {
    std::vector<TSummaryLine> lines;
    for (const TTaskOutcome& o : outcomes) {
        // A line begins as Cancelled and changes only for Converted or Failed, so an outcome with
        // any other result counts as cancelled.
        TSummaryLine line{q(o.Source), {}, TSummaryLine::Cancelled, {}};
        if (o.Result == TTaskOutcome::Converted) line.State = TSummaryLine::Converted;
        if (o.Result == TTaskOutcome::Failed) {
            line.State = TSummaryLine::Failed;
            line.Reason = q(o.Message);
        }
        // The disk is asked at this moment, and a failed line never gets an output. A cancelled
        // one does if a file is there; a line without an output gets no buttons later.
        if (line.State != TSummaryLine::Failed && QFileInfo(q(o.Output)).isFile()) line.Output = q(o.Output);
        lines.push_back(line);
    }
    return lines;
}

QString SummaryHeadline(const std::vector<TSummaryLine>& lines) {
    int count[3] = {0, 0, 0};
    // The kind is the array index, so the kinds must stay within 0 to 2; a fourth would need a
    // larger array.
    for (const TSummaryLine& l : lines) ++count[l.State];
    QStringList parts;
    // Kinds with a zero count are left out: counts of 2, 0 and 1 read "2 converted, 1 cancelled".
    if (count[TSummaryLine::Converted]) parts << QObject::tr("%n converted", nullptr, count[TSummaryLine::Converted]);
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
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(area);
    grid_ = new QGridLayout(rows_);
    grid_->setHorizontalSpacing(12);
    grid_->setColumnStretch(1, 1);
    area->setWidget(rows_);
    layout->addWidget(area, 1);
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(620, 320);
}

void TfrmSummary::ShowLines(std::vector<TSummaryLine> lines) {
    // Only direct children are deleted, since each takes its own children along. grid_ is no
    // widget and survives for the new rows. The stored label and button pointers dangle until the
    // vectors are cleared.
    for (QWidget* w : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    states_.clear();
    plays_.clear();
    shows_.clear();
    lines_ = std::move(lines);
    lblHeadline->setText(SummaryHeadline(lines_));
    for (int i = 0; i < RowCount(); ++i) addLine(i, lines_[static_cast<std::size_t>(i)]);
    grid_->setRowStretch(RowCount(), 1);
}

// State | the file's name (and where it went, or why not) | Play | Show in folder
void TfrmSummary::addLine(int row, const TSummaryLine& line) {
    auto* state = new QLabel(stateText(line.State), rows_);
    QFont font = state->font();
    font.setBold(true);
    state->setFont(font);
    auto* name = new QLabel(rows_);
    QString detail = line.State == TSummaryLine::Failed ? line.Reason : QFileInfo(line.Output).fileName();
    if (line.State == TSummaryLine::Cancelled)
        detail = line.Output.isEmpty() ? tr("nothing was written") : tr("the part converted: %1").arg(detail);
    // Escaping keeps a name such as a<b.mp4 from being read as markup. The two-argument arg fills
    // both places in one pass, so a %2 inside a file name stays as it is.
    name->setText(QString("%1<br><span style=\"font-size:small\">%2</span>")
                      .arg(QFileInfo(line.Source).fileName().toHtmlEscaped(), detail.toHtmlEscaped()));
    name->setToolTip(line.Output.isEmpty() ? line.Source : line.Output);
    name->setWordWrap(true);
    grid_->addWidget(state, row, 0, Qt::AlignTop);
    grid_->addWidget(name, row, 1);
    states_.push_back(state);
    QPushButton *play = nullptr, *show = nullptr;
    if (!line.Output.isEmpty()) {
        play = new QPushButton(tr("Play"), rows_);
        show = new QPushButton(tr("Show in folder"), rows_);
        // The buttons need their own copy, as line refers to an element of lines_ that the next
        // ShowLines replaces.
        const QString output = line.Output;
        connect(play, &QPushButton::clicked, this, [this, output] { if (Play) Play(output); });
        connect(show, &QPushButton::clicked, this, [this, output] { if (ShowInFolder) ShowInFolder(output); });
        grid_->addWidget(play, row, 2, Qt::AlignTop);
        grid_->addWidget(show, row, 3, Qt::AlignTop);
    }
    // A null holds the place of missing buttons so that the index still equals the row.
    plays_.push_back(play);
    shows_.push_back(show);
}

QString TfrmSummary::StateText(int row) const { return states_.at(static_cast<std::size_t>(row))->text(); }
QPushButton* TfrmSummary::PlayButton(int row) const { return plays_.at(static_cast<std::size_t>(row)); }
QPushButton* TfrmSummary::ShowButton(int row) const { return shows_.at(static_cast<std::size_t>(row)); }

}  // namespace kolmo
