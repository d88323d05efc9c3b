// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmTrim.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/EditPreview.h"
#include "dialogs/SpanSlider.h"
#include "widgets/QtVideoSurface.h"
#include "widgets/TimeText.h"

namespace kolmo {

namespace {

// Builds one of the three time fields. The fixed-width font keeps the digits in place while the
// time changes; a field that is not editable serves for showing a result and gets no hint about
// the format to type.
QLineEdit* timeField(QWidget* parent, const char* name, bool editable) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(!editable);
    e->setAlignment(Qt::AlignRight);
    e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after setFont, because fontMetrics answers for the font in use at that moment. The
    // sample leaves room for three hour digits and two spaces of margin.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance("000:00:00.000  "));
    if (editable) e->setToolTip(QObject::tr("hours:minutes:seconds.milliseconds"));
    return e;
}

}  // namespace

// The record is held by reference in job_, so it has to outlive the dialog. The order of the steps
// matters: buildControls creates the preview that every later line uses, and Open comes last so
// that the hook and the connection are in place before the file delivers anything.
TfrmTrim::TfrmTrim(TlvFilesRecord& job, QWidget* parent) : QDialog(parent), job_(job), effects_(job) {
    setObjectName("frmTrim");
    setWindowTitle(tr("Trim"));
    buildControls();
    preview->pan1->setObjectName("imgPreview");
    preview->trcPreview->setToolTip(tr("Position; the orange band is the part to convert"));
    preview->SetFrameHook([this](Bitmap24& picture, std::int64_t) { effects_.Draw(picture); });
    connect(preview, &TEditPreview::durationKnown, this, &TfrmTrim::fileOpened);
    fileOpened(0);  // until the file is open: nothing to choose from
    preview->Open(QString::fromStdString(job_.SourceFile));
}

// The frame hook draws through effects_, a member that is destroyed before the child widgets are.
// So the hook is taken out and the player stopped here, while effects_ still exists.
TfrmTrim::~TfrmTrim() {
    preview->SetFrameHook({});
    preview->Stop(true);
}

void TfrmTrim::buildControls() {
    preview = new TEditPreview(this);
    const TDialogButtons buttons = MakeDialogButtons(this, tr("Select the whole file"));
    btnReset = buttons.btnReset;
    btnDefault = buttons.btnDefault;
    btnOk = buttons.btnOk;
    btnCancel = buttons.btnCancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview, 1);
    layout->addWidget(buildSpanBox());
    layout->addLayout(buttons.row);
    setMinimumSize(560, 460);
    resize(720, 560);

    // With a single neutral selection, both buttons do the same: they select the whole file.
    connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::resetSpan);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::resetSpan);
}

QWidget* TfrmTrim::buildSpanBox() {
    auto* box = new QGroupBox(tr("Part to convert"), this);
    edtStart = timeField(box, "edtStart", true);
    edtEnd = timeField(box, "edtEnd", true);
    edtTrimLength = timeField(box, "edtTrimLength", false);
    edtTrimLength->setFocusPolicy(Qt::NoFocus);
    btnOk1 = DialogButton(box, "btnOk1", tr("Set &Start"), tr("Start at the picture on display"));
    btnOk2 = DialogButton(box, "btnOk2", tr("Set &End"), tr("End at the picture on display"));
    lblHint = new QLabel(tr("The end must come after the start."), box);
    lblHint->setObjectName("lblHint");
    lblHint->setStyleSheet("color: #c0392b;");
    lblHint->setVisible(false);

    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(tr("Start:"), box), 0, 0);
    grid->addWidget(edtStart, 0, 1);
    grid->addWidget(btnOk1, 0, 2);
    grid->addWidget(new QLabel(tr("End:"), box), 0, 4);
    grid->addWidget(edtEnd, 0, 5);
    grid->addWidget(btnOk2, 0, 6);
    grid->addWidget(new QLabel(tr("Length:"), box), 0, 8);
    grid->addWidget(edtTrimLength, 0, 9);
    // Columns 3 and 7 hold no widget. They take the spare width, so each label stays next to its
    // field and button when the dialog grows.
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(7, 1);
    grid->addWidget(lblHint, 1, 0, 1, 10);

    // At position 0 the click changes nothing, so a start chosen earlier is kept.
    connect(btnOk1, &QPushButton::clicked, this, [this] {
        if (preview->Position() > 0) SetStart(preview->Position());
    });
    connect(btnOk2, &QPushButton::clicked, this, [this] {
        if (preview->Position() > 0) SetEnd(preview->Position());
    });
    // The signal comes on Enter or when the field loses focus, not at each key, so a half-typed
    // time is not parsed and overwritten.
    connect(edtStart, &QLineEdit::editingFinished, this, [this] { takeTypedTime(edtStart, true); });
    connect(edtEnd, &QLineEdit::editingFinished, this, [this] { takeTypedTime(edtEnd, false); });
    return box;
}

// Replaces the whole selection with the one from the record, fitted to the given length; a
// selection made before the length was known is lost.
void TfrmTrim::fileOpened(std::int64_t duration) {
    span_ = SpanOfRecord(job_, duration);
    showSpan();
}

// Limits the start to the file: in a file of 10,000,000 microseconds, 12,000,000 becomes
// 10,000,000. The end is not moved, so the start may lie behind it; showSpan then judges the pair.
// Duration() must not be negative, as std::clamp needs its lower bound to be no greater than the
// upper.
void TfrmTrim::SetStart(std::int64_t us) {
    span_.Start = std::clamp<std::int64_t>(us, 0, preview->Duration());
    showSpan();
}

void TfrmTrim::SetEnd(std::int64_t us) {
    span_.End = std::clamp<std::int64_t>(us, 0, preview->Duration());
    showSpan();
}

void TfrmTrim::resetSpan() {
    span_ = {0, preview->Duration()};
    showSpan();
}

// A time that cannot be read puts the field back as it was.
void TfrmTrim::takeTypedTime(QLineEdit* field, bool start) {
    const std::optional<std::int64_t> us = ParseTimeText(field->text());
    if (!us) return showSpan();
    // Both setters end in showSpan, which rewrites the typed text in the usual form and after
    // limiting.
    start ? SetStart(*us) : SetEnd(*us);
}

// Brings fields, band, OK button and hint in line with span_; whatever changes span_ has to call
// it. Setting the texts does not raise editingFinished, so this does not lead back to
// takeTypedTime.
void TfrmTrim::showSpan() {
    const std::int64_t duration = preview->Duration();
    const bool storable = CanStore(span_, duration);
    edtStart->setText(PositionText(span_.Start));
    edtEnd->setText(PositionText(span_.End));
    edtTrimLength->setText(storable ? PositionText(span_.End - span_.Start) : QString("--:--:--.---"));
    // The band takes fractions of the length: 4 s to 10 s of a 20 s file gives 0.2 to 0.5. The
    // cast comes before the division, which would otherwise drop the fraction, and a length of 0
    // must not be divided by.
    if (duration > 0)
        preview->trcPreview->SetSpan(double(span_.Start) / duration, double(span_.End) / duration);
    else
        preview->trcPreview->ClearSpan();
    btnOk->setEnabled(storable);
    // While the length is unknown the hint stays hidden, since the user has chosen nothing wrong
    // yet.
    lblHint->setVisible(!storable && duration > 0);
}

// A file the dialog could not play has no known length: its stored span is
// kept rather than cleared.
void TfrmTrim::accept() {
    const std::int64_t duration = preview->Duration();
    if (duration <= 0) return QDialog::accept();
    // The record is filled before QDialog::accept, which goes on to done and closes the dialog, so
    // whoever waits for the result finds the new values.
    const TTrimResult r = StoredTrim(span_, duration);
    job_.TrimStart = r.TrimStart;
    job_.TrimLength = r.TrimLength;
    QDialog::accept();
}

// Accepting and rejecting both pass through here, so the player stops either way. The waiting stop
// is left to the destructor.
void TfrmTrim::done(int result) {
    preview->Stop(false);
    QDialog::done(result);
}

}  // namespace kolmo
