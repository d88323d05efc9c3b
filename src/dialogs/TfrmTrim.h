// SPDX-License-Identifier: GPL-2.0-or-later
// The trim dialog: the file of one list row plays; the user picks a start
// and an end (from the playing position or typed), and OK stores them in
// the row's job record as a start and a length, with the length in seconds
// in the row's "Trimmed Length" column.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/PreviewEffects.h"
#include "dialogs/TrimSpan.h"

#include "app/batch/JobRecord.h"

namespace kolmo {

class TEditPreview;

class TfrmTrim : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTrim(TlvFilesRecord& job, QWidget* parent = nullptr);
    ~TfrmTrim() override;

    // The selection, in microseconds (what Set Start and Set End do with
    // the playing position).
    void SetStart(std::int64_t us);
    void SetEnd(std::int64_t us);
    TTrimSpan Span() const { return span_; }

    TEditPreview* preview;
    QLineEdit *edtStart, *edtEnd, *edtTrimLength;
    QPushButton *btnOk1, *btnOk2, *btnReset, *btnDefault, *btnOk, *btnCancel;
    QLabel* lblHint;

    void accept() override;
    void done(int result) override;

private:
    void buildControls();
    QWidget* buildSpanBox();
    void fileOpened(std::int64_t duration);
    void resetSpan();
    void showSpan();
    void takeTypedTime(QLineEdit* field, bool start);

    TlvFilesRecord& job_;
    TPreviewEffects effects_;
    TTrimSpan span_;
};

}  // namespace kolmo
