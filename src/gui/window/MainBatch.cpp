// SPDX-License-Identifier: GPL-2.0-or-later
// Running a batch from the main window: Start, and what the batch reports.
// Several files may convert at once (the "Simultaneous conversions"
// preference): each row shows its own percentage, the progress window has a
// row for each and follows the file started last; at the end a summary
// lists every file with what became of it.
#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>

#include <algorithm>

#include "app/batch/BatchSettings.h"
#include "app/batch/ConversionLog.h"
#include "app/settings/IniFile.h"
#include "app/batch/TaskRate.h"
#include "gui/progress/BatchSummary.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/SizeSampler.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {

int countOf(const std::vector<TTaskOutcome>& outcomes, TTaskOutcome::State result) {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                          [result](const TTaskOutcome& o) { return o.Result == result; }));
}

}  // namespace

namespace {
// How often the window looks at the running batch.
constexpr int kDisplayInterval = 100;  // milliseconds
}  // namespace

// Every row as the batch gets it: a copy of its record (the batch never
// touches the list), and which row it came from.
std::vector<TBatchJob> TfrmMain::batchJobs() {
    std::vector<TBatchJob> jobs;
    jobRows_.clear();
    for (int i = 0; i < lvFiles->RowCount(); ++i) {
        TFileRow* row = lvFiles->Row(i);
        jobs.push_back({row->Record, row->Checked(), row->Record.SourceFile});
        jobRows_.push_back(row->Id);
        if (row->Checked()) row->SetProgress({});
    }
    return jobs;
}

void TfrmMain::btnStartClick() {
    if (busy()) return;
    optionPanel->CommitFrameSize();
    preview->Stop();
    SaveFileList(true);  // a crash or power cut during the batch loses no row
    TBatchCallbacks callbacks;
    callbacks.Warn = [this](const std::string& m) {
        TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(m));
    };
    callbacks.AskDefaultSize = [this] { return TMessages::Current().Question(this, tr("Warning"), kDefaultSizeQuestion); };
    auto session = std::make_unique<TBatchSession>(global_);
    session->SetLogDir(ConversionLogDir());
    session->SetReportInterval(reportInterval_);
    setBusy(true);
    TBatchStart result = TBatchStart::NothingChecked;
    const int simultaneous = SimultaneousConversions(IniFile(global_.SettingsIniPath()));
    try {
        result = session->Start(batchJobs(), simultaneous, callbacks, std::make_shared<TBatchEffects>());
    } catch (...) {
        setBusy(false);
        throw;  // the application shows it
    }
    if (result == TBatchStart::NothingChecked) {
        setBusy(false);
        TMessages::Current().Warning(this, tr("Warning"), tr("Please select a file by clicking the check box!"));
        return;
    }
    session_ = std::move(session);
    std::vector<std::int64_t> lengths;
    for (int task = 0; task < session_->TaskCount(); ++task) lengths.push_back(session_->TaskLength(task));
    batchProgress_ = TBatchProgress(lengths);
    batchWarnings_.clear();
    batchClock_.start();
    pauseClock_.invalidate();
    pausedMs_ = 0;
    conversionPreview_ = QImage();
    desktop_.BatchStarted();
    Progress()->ShowForBatch(*session_, std::min(simultaneous, session_->TaskCount()));
    showOverall();
    batchTimer_.start(kDisplayInterval);
}

void TfrmMain::setBusy(bool busy) {
    converting_ = busy;
    sampler_->Hold(busy);  // the batch has the processors
    updateCommands();
    if (!busy) statusBar()->clearMessage();
}

TFileRow* TfrmMain::rowOfJob(int job) const {
    if (job < 0 || job >= static_cast<int>(jobRows_.size())) return nullptr;
    return lvFiles->RowById(jobRows_[static_cast<std::size_t>(job)]);
}

// What the conversions left since the last look: the newest report of each
// file, the files that ended, the newest picture of the file on show.
void TfrmMain::pollBatch() {
    if (!session_) return;
    const TBatchNews news = session_->TakeNews();
    for (const std::string& warning : news.Warnings) batchWarnings_ << QString::fromStdString(warning);
    for (const TTaskProgress& p : news.Progress) showTaskProgress(p);
    for (std::size_t i = 0; i < news.Ended.size(); ++i) showTaskEnd(news.EndedTasks[i], news.Ended[i]);
    showConversionPicture();
    if (news.BatchEnded) afterBatch();
}

void TfrmMain::showTaskProgress(const TTaskProgress& p) {
    const bool shown = batchProgress_.Report(p.Task, p.CurrentDuration, p.TotalDuration, p.Pass, p.Passes);
    showOverall();
    TFileRow* row = rowOfJob(session_->JobOfTask(p.Task));
    if (!row) return;
    const TProgressView view = DescribeTaskProgress(p, session_->TaskCount(), row->Record.SourceFile);
    // With an unknown length there is no percentage: the time converted so far.
    const QString progress = view.Percent >= 0 ? QString("%1%").arg(view.Percent)
                                               : QString::fromStdString(view.TimeText);
    row->SetProgress(progress);
    Progress()->ShowTask(p.Task, row->text(colSource), view);
    if (!shown) return;
    Progress()->ShowProgress(view);
    statusBar()->showMessage(QString("%1 %2  %3  %4").arg(QString::fromStdString(view.ProgressText),
                                                           row->text(colSource), progress,
                                                           QString::fromStdString(view.SizeText)));
}

void TfrmMain::showTaskEnd(int task, const TTaskOutcome& outcome) {
    batchProgress_.Ended(task);
    Progress()->TaskEnded(task);
    showOverall();
    TFileRow* row = rowOfJob(outcome.Row);
    if (!row) return;  // removed meanwhile
    const TlvFilesRecord& job = session_->Job(outcome.Row);
    row->Record.Zoom = job.Zoom;
    row->Record.LogFile = job.LogFile;
    if (outcome.Result == TTaskOutcome::Converted) {
        row->SetProgress(outcome.Partial      ? tr("Partial: %1").arg(QString::fromStdString(outcome.Message))
                         : outcome.OverTarget ? tr("100%, over target")
                                              : QString("100%"));
        const bool noted = outcome.OverTarget || outcome.Partial;
        row->setToolTip(colProgress, QString::fromStdString(noted ? outcome.Output + "\n" + outcome.Message : outcome.Output));
    } else if (outcome.Result == TTaskOutcome::Failed) {
        row->SetFailed(QString::fromStdString(outcome.Message));
    } else if (outcome.Result == TTaskOutcome::Stopped) {
        showCancelled(*row, outcome);
    }
}

// A stopped conversion keeps the part it converted, when it got that far.
void TfrmMain::showCancelled(TFileRow& row, const TTaskOutcome& outcome) {
    const QString output = QString::fromStdString(outcome.ExistingOutput());
    row.SetCancelled(QFileInfo(output).isFile() ? output : QString());
}

void TfrmMain::showConversionPicture() {
    TBatchPicture picture;
    if (!session_->TakePreview(batchProgress_.Shown(), picture)) return;
    conversionPreview_ = QImage(picture.Bits.data(), picture.Width, picture.Height, picture.Stride,
                                QImage::Format_BGR888)
                             .copy();
}

void TfrmMain::retire(std::unique_ptr<TBatchSession> session) {
    if (!session) return;
    if (!session->Quiet()) {
        retired_.push_back(std::move(session));
        retiredTimer_.start(1000);
    }
    freeQuietBatches();
}

void TfrmMain::freeQuietBatches() {
    std::erase_if(retired_, [](const std::unique_ptr<TBatchSession>& s) { return s->Quiet(); });
    if (retired_.empty()) retiredTimer_.stop();
}

std::int64_t TfrmMain::batchElapsedUs() {
    const bool paused = session_ && session_->Paused();
    if (paused && !pauseClock_.isValid()) pauseClock_.start();
    if (!paused && pauseClock_.isValid()) {
        pausedMs_ += pauseClock_.elapsed();
        pauseClock_.invalidate();
    }
    const std::int64_t pausing = pauseClock_.isValid() ? pauseClock_.elapsed() : 0;
    return (batchClock_.elapsed() - pausedMs_ - pausing) * 1000;
}

// The whole batch: its files' share weighed by their lengths, and the time
// it still needs.
void TfrmMain::showOverall() {
    const std::int64_t remaining = batchProgress_.RemainingUs(batchElapsedUs());
    const int percent = batchProgress_.OverallPercent();
    Progress()->ShowOverall(batchProgress_.Finished(), batchProgress_.TaskCount(), percent,
                            remaining >= 0 ? QString::fromStdString(RemainingText({0, 0, remaining, -1})) : QString());
    // The task bar shows how far the whole batch is while the window is in the back.
    setWindowTitle(QString("%1% - %2").arg(percent).arg(QString::fromStdString(global_.AppTitle())));
}

TfrmProgress* TfrmMain::Progress() {
    if (!progress_) {
        progress_ = new TfrmProgress(global_, conversionPreview_, this);
        progress_->SetNews(&News(), [this](const QUrl& url) { OpenUrl(url); });
    }
    return progress_;
}

// The whole batch has ended (also after a stop): buttons back, the progress
// window closed, the rows' names moved on to the next free ones, a summary
// of every file; unless the user cancelled, the output folder is opened and
// the computer shut down when those were chosen.
void TfrmMain::afterBatch() {
    batchTimer_.stop();
    const std::vector<TTaskOutcome> outcomes = session_->Outcomes();
    retire(std::move(session_));
    setBusy(false);
    setWindowTitle(QString::fromStdString(global_.AppTitle()));
    tellDesktop(outcomes);
    const bool cancelled = Progress()->Cancelled();
    const bool openFolder = Progress()->ckOpen->isChecked(), shutDown = Progress()->ckShutDown->isChecked();
    Progress()->BatchEnded();
    if (closing_) return;
    for (const TTaskOutcome& o : outcomes) {
        TFileRow* row = rowOfJob(o.Row);
        if (!row) continue;
        if (o.Result == TTaskOutcome::Failed) row->SetFailed(QString::fromStdString(o.Message));
        if (o.Result == TTaskOutcome::Stopped) showCancelled(*row, o);
    }
    refreshDestinations();
    showSummary(outcomes);
    reportBatchWarnings();
    if (cancelled) return;
    if (openFolder && countOf(outcomes, TTaskOutcome::Converted) > 0) btnOpenClick();
    if (shutDown && ConfirmShutdown)
        ConfirmShutdown([this] {
            if (PowerOff) PowerOff();
        });
}

// The inhibitor goes; someone busy in another program hears how it went.
void TfrmMain::tellDesktop(const std::vector<TTaskOutcome>& outcomes) {
    desktop_.BatchEnded(countOf(outcomes, TTaskOutcome::Converted), countOf(outcomes, TTaskOutcome::Failed),
                        closing_ || QApplication::activeWindow() != nullptr);
}

// One message, once the batch has ended, for every watermark image it could not read.
void TfrmMain::reportBatchWarnings() {
    if (batchWarnings_.isEmpty() || closing_) return;
    const QString lines = batchWarnings_.join("\n");
    batchWarnings_.clear();
    TMessages::Current().Warning(this, tr("Warning"), tr("These files were converted without their watermark image:") +
                                                          "\n\n" + lines);
}

void TfrmMain::showSummary(const std::vector<TTaskOutcome>& outcomes) {
    if (!summary_) {
        summary_ = new TfrmSummary(this);
        summary_->Play = [this](const QString& path) { OpenUrl(QUrl::fromLocalFile(path)); };
        summary_->ShowInFolder = [this](const QString& path) { ShowInFolder(path); };
    }
    summary_->ShowLines(SummaryLines(outcomes));
    summary_->show();
    summary_->raise();
}

}  // namespace kolmo
