// Running a batch from the main window: Start, and the task component's
// progress and termination events. Several files may convert at once (the
// "Simultaneous conversions" preference): each row shows its own percentage,
// the progress window follows the file started last.
#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>

#include <algorithm>

#include "app/BatchSettings.h"
#include "app/ConversionLog.h"
#include "app/IniFile.h"
#include "gui/FileList.h"
#include "gui/Messages.h"
#include "gui/OptionPanel.h"
#include "gui/PreviewPane.h"
#include "gui/TfrmMain.h"
#include "gui/TfrmProgress.h"
#include "services/MainThread.h"

namespace kolmo {

namespace {

int countOf(const std::vector<TTaskOutcome>& outcomes, TTaskOutcome::State result) {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                          [result](const TTaskOutcome& o) { return o.Result == result; }));
}

}  // namespace

void TfrmMain::bindDravec() {
    Dravec.SetTriggerEventInMainThread(true);
    Dravec.SetPreviewBitmap(true);
    Dravec.SetOnPreviewBitmap([this](TCustomFFmpegVCL&, const TPreviewInfo& info) { DravecPreviewBitmap(info); });
    Dravec.SetOnCustomHook([this](TCustomFFmpegVCL&, PHookInfo info) { DravecCustomHook(*info); });
    Dravec.SetOnProgress([this](TCustomFFmpegVCL&, PProgressInfo info) { dravecProgress(*info); });
    // Arrives on the component's notifier thread: the work is done on the GUI thread.
    Dravec.SetOnTerminate([this](TCustomFFmpegVCL&, const TTerminateInfo& info) {
        MainThread::Call([this, info] { dravecTerminate(info); });
    });
}

void TfrmMain::DravecCustomHook(THookInfo& info) {
    if (info.Bitmap) batchEffects_.Draw(info.TaskIndex, *info.Bitmap);
}

void TfrmMain::DravecPreviewBitmap(const TPreviewInfo& info) {
    if (batchProgress_.Shown() >= 0 && info.TaskIndex != batchProgress_.Shown()) return;
    const Bitmap24& b = *info.Bitmap;
    if (b.Empty()) return;
    conversionPreview_ = QImage(b.Bits(), b.Width(), b.Height(), b.Stride(), QImage::Format_BGR888).copy();
}

void TfrmMain::btnStartClick() {
    if (busy()) return;
    optionPanel->CommitFrameSize();
    preview->Stop();
    SaveFileList();  // a crash or power cut during the batch loses no row
    std::vector<TBatchRow> rows;
    for (int i = 0; i < lvFiles->RowCount(); ++i) {
        TFileRow* row = lvFiles->Row(i);
        rows.push_back({&row->Record, row->Checked(), row->text(colSource).toStdString()});
        if (row->Checked()) row->SetProgress({});
    }
    TBatchCallbacks callbacks;
    callbacks.Warn = [this](const std::string& m) {
        TMessages::Current().Warning(this, tr("Warning"), QString::fromStdString(m));
    };
    callbacks.AskDefaultSize = [this] { return TMessages::Current().Question(this, tr("Warning"), kDefaultSizeQuestion); };
    batchEffects_.Clear();
    callbacks.Pictures = &batchEffects_;
    batch_ = std::make_unique<TBatchRun>(Dravec, global_);
    batch_->SetLogDir(ConversionLogDir());
    setBusy(true);
    TBatchRun::StartResult result = TBatchRun::StartResult::NoTask;
    try {
        result = batch_->Start(rows, SimultaneousConversions(IniFile(global_.SettingsIniPath())), callbacks);
    } catch (...) {
        setBusy(false);
        throw;  // the application shows it
    }
    if (result == TBatchRun::StartResult::Started) {
        // The tasks report through the GUI thread, which is here: none has reported yet.
        batchProgress_ = TBatchProgress(static_cast<int>(batch_->TaskRowMap().size()));
        conversionPreview_ = QImage();
        desktop_.BatchStarted();
        reportUnreadableImages();
        Progress()->ShowForBatch();
        showOverall();
        return;
    }
    setBusy(false);
    if (result == TBatchRun::StartResult::NothingChecked)
        TMessages::Current().Warning(this, tr("Warning"), tr("Please select a file by clicking the check box!"));
    else
        reportFailures(batch_->Outcomes());
}

void TfrmMain::setBusy(bool busy) {
    converting_ = busy;
    updateCommands();
    if (!busy) statusBar()->clearMessage();
}

void TfrmMain::dravecProgress(const TProgressInfo& info) {
    if (!batch_) return;
    const int rowIndex = batch_->RowOfTask(info.TaskIndex);
    TFileRow* row = rowIndex >= 0 ? lvFiles->Row(rowIndex) : nullptr;
    if (!row) return;
    const TProgressView view = TBatchRun::DescribeProgress(info, static_cast<int>(batch_->TaskRowMap().size()),
                                                          row->text(colSource).toStdString());
    // With an unknown length there is no percentage: the time converted so far.
    const QString progress = view.Percent >= 0 ? QString("%1%").arg(view.Percent)
                                               : QString::fromStdString(view.TimeText);
    row->SetProgress(progress);
    // A file that starts while the others are paused waits with them.
    if (!batchProgress_.Started(info.TaskIndex) && Progress()->Paused()) Dravec.Pause();
    const bool shown = batchProgress_.Report(info.TaskIndex, info.CurrentDuration, info.TotalDuration);
    showOverall();
    if (!shown) return;
    Progress()->ShowProgress(view);
    statusBar()->showMessage(QString("%1 %2  %3  %4").arg(QString::fromStdString(view.ProgressText),
                                                           QFileInfo(row->text(colSource)).fileName(), progress,
                                                           QString::fromStdString(view.SizeText)));
}

void TfrmMain::dravecTerminate(const TTerminateInfo& info) {
    if (!batch_) return;
    if (info.TaskIndex < 0) {
        afterBatch();
        return;
    }
    batchProgress_.Ended(info.TaskIndex);
    showOverall();
    const TTaskOutcome* outcome = batch_->TaskEnded(info);
    TFileRow* row = outcome ? lvFiles->Row(outcome->Row) : nullptr;
    if (!row) return;
    if (outcome->Result == TTaskOutcome::Converted) {
        row->SetProgress("100%");
        row->setToolTip(colProgress, QString::fromStdString(outcome->Output));
    } else if (outcome->Result == TTaskOutcome::Failed) {
        row->SetFailed(QString::fromStdString(outcome->Message));
    }
}

void TfrmMain::showOverall() {
    Progress()->ShowOverall(batchProgress_.Finished(), batchProgress_.TaskCount(), batchProgress_.OverallPercent());
}

TfrmProgress* TfrmMain::Progress() {
    if (!progress_) {
        progress_ = new TfrmProgress(Dravec, global_, conversionPreview_, this);
        progress_->SetNews(&News(), [this](const QUrl& url) { OpenUrl(url); });
    }
    return progress_;
}

// The whole batch has ended (also after a stop): buttons back, the progress
// window closed, failures named; unless the user cancelled, the output folder
// is opened and the computer shut down when those were chosen.
void TfrmMain::afterBatch() {
    batch_->MarkUnfinishedStopped();
    Dravec.ClearTasks();
    setBusy(false);
    tellDesktop();
    if (closing_) return;
    const bool cancelled = Progress()->Cancelled();
    const bool openFolder = Progress()->ckOpen->isChecked(), shutDown = Progress()->ckShutDown->isChecked();
    Progress()->BatchEnded();
    reportFailures(batch_->Outcomes());
    if (cancelled) return;
    if (openFolder && countOf(batch_->Outcomes(), TTaskOutcome::Converted) > 0) btnOpenClick();
    if (shutDown && ConfirmShutdown && ConfirmShutdown() && PowerOff) PowerOff();
}

// The inhibitor goes; someone busy in another program hears how it went.
void TfrmMain::tellDesktop() {
    const auto& outcomes = batch_->Outcomes();
    desktop_.BatchEnded(countOf(outcomes, TTaskOutcome::Converted), countOf(outcomes, TTaskOutcome::Failed),
                        closing_ || QApplication::activeWindow() != nullptr);
}

// One message for every watermark image the batch could not read.
void TfrmMain::reportUnreadableImages() {
    if (batchEffects_.Problems().empty()) return;
    QStringList lines;
    for (const std::string& line : batchEffects_.Problems()) lines << QString::fromStdString(line);
    TMessages::Current().Warning(this, tr("Warning"),
                                 tr("These files convert without their watermark image:") + "\n\n" + lines.join("\n"));
}

// One message naming every file that did not convert, and why.
void TfrmMain::reportFailures(const std::vector<TTaskOutcome>& outcomes) {
    QStringList lines;
    for (const TTaskOutcome& o : outcomes) {
        if (o.Result != TTaskOutcome::Failed) continue;
        lines << QString("%1: %2").arg(QFileInfo(QString::fromStdString(o.Source)).fileName(),
                                       QString::fromStdString(o.Message));
        if (TFileRow* row = lvFiles->Row(o.Row)) row->SetFailed(QString::fromStdString(o.Message));
    }
    if (!lines.isEmpty())
        TMessages::Current().Warning(this, tr("Warning"), tr("These files were not converted:") + "\n\n" + lines.join("\n"));
}

}  // namespace kolmo
