// SPDX-License-Identifier: GPL-2.0-or-later
// The window at the end of a batch: every file it took, converted, failed
// (with the reason) or cancelled (with the part kept, if any), one row each in
// a list, and "Play" and "Show in folder" for the chosen row's output (a
// double click plays it). A list of a thousand files shows at once.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "app/batch/BatchTypes.h"

namespace kolmo {

// What one line of the summary says.
struct TSummaryLine {
    QString Source;  // the source's path
    QString Output;  // the output's path; empty when nothing was kept
    // Partial: converted from a damaged source as far as it went.
    enum Kind { Converted, Failed, Cancelled, Partial } State = Converted;
    // Why it failed, how far a partial one went, or (converted) how far it
    // went over its target size.
    QString Reason;
};
// The lines for a batch's outcomes (every checked file); a stopped file's
// output counts only while the file is there.
std::vector<TSummaryLine> SummaryLines(const std::vector<TTaskOutcome>& outcomes);
// "2 converted, 1 partial, 1 failed, 1 cancelled" (the parts that are 0 left out).
QString SummaryHeadline(const std::vector<TSummaryLine>& lines);

class TfrmSummary : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSummary(QWidget* parent = nullptr);

    void ShowLines(std::vector<TSummaryLine> lines);
    const std::vector<TSummaryLine>& Lines() const { return lines_; }
    int RowCount() const { return static_cast<int>(lines_.size()); }
    // The row's state as shown ("Converted", "Failed", "Cancelled").
    QString StateText(int row) const;
    // Chooses the row; its output's buttons, nullptr when it has no output.
    QPushButton* PlayButton(int row);
    QPushButton* ShowButton(int row);

    // Opening a file with its player and showing it in the file manager
    // (the main window's; tests replace them).
    std::function<void(const QString& path)> Play, ShowInFolder;

    QLabel* lblHeadline;
    QTreeWidget* lvLines;
    QPushButton *btnPlay, *btnShow, *btnClose;

private:
    // The chosen row's output; empty when none.
    QString chosenOutput() const;
    void updateButtons();

    std::vector<TSummaryLine> lines_;
};

}  // namespace kolmo
