// SPDX-License-Identifier: GPL-2.0-or-later
// How the window treats a batch the user lives with: closing while files
// convert asks first, cancelled and failed files say so, a summary lists
// every file at the end, several files at once are each shown, and the
// progress window keeps its parts apart whatever it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "gui/progress/BatchSummary.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

class BatchManners : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->OpenUrl = [this](const QUrl& url) { opened << url.toLocalFile(); };
        window->ShowInFolder = [this](const QString& path) { shown << path; };
        window->PowerOff = [] {};
        window->SetReportInterval(100);
        window->show();
        IniFile(window->Global().SettingsIniPath()).WriteString("settings", "OutPutDir", outDir().string());
        window->edDirectory->setText(outDir().c_str());
        QApplication::processEvents();
    }
    void TearDown() override {
        messages.answer = true;
        window.reset();
    }
    fs::path outDir() const { return dir.path() / "out"; }
    QString clip(const char* name, double seconds = 1.0) { return QString::fromStdString(Clip(name, seconds)); }
    bool waitForTheBatch(int ms = 60000) { return QTest::qWaitFor([this] { return !window->Converting(); }, ms); }
    bool waitForProgressOf(int row) {
        return QTest::qWaitFor([&] { return !window->lvFiles->Row(row)->text(colProgress).isEmpty(); }, 30000);
    }

    std::unique_ptr<TfrmMain> window;
    QStringList opened, shown;
};

// Whether a layout or one of the layouts inside it places the widget.
bool places(QLayout* layout, QWidget* w) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || places(item->layout(), w)) return true;
    }
    return false;
}

bool laidOut(QWidget* w) { return w->parentWidget() && places(w->parentWidget()->layout(), w); }

// The widgets the window's own layouts place, each with its rectangle in
// the window (what lies inside them, a task row's bar, goes with them).
std::vector<std::pair<QWidget*, QRect>> laidOutWidgets(QWidget* window) {
    std::vector<std::pair<QWidget*, QRect>> placed;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->parentWidget() != window || !laidOut(w)) continue;
        placed.emplace_back(w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    }
    return placed;
}

void expectNothingOverlaps(QWidget* window) {
    const auto placed = laidOutWidgets(window);
    ASSERT_GT(placed.size(), 15u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const auto& [a, ra] = placed[i];
        EXPECT_TRUE(window->rect().contains(ra)) << a->objectName().toStdString() << " lies outside the window";
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const auto& [b, rb] = placed[j];
            EXPECT_FALSE(ra.intersects(rb)) << a->metaObject()->className() << " '" << a->objectName().toStdString()
                                            << "' overlaps " << b->metaObject()->className() << " '"
                                            << b->objectName().toStdString() << "'";
        }
    }
}

}  // namespace

// The window's close button or Exit while files convert: the question is
// about stopping them; no keeps everything going, yes stops the batch, ends
// the window and the program with it.
TEST_F(BatchManners, ClosingDuringABatchAsksAndYesStopsAndQuits) {
    AddAndWait(*window, {clip("long.mp4", 300.0)});
    window->btnStartClick();
    ASSERT_TRUE(waitForProgressOf(0));
    window->Progress()->btnPause->click();  // held there while the question is answered
    EXPECT_FALSE(window->Progress()->isModal()) << "the main window's close button can be reached";

    messages.answer = false;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages.said.value(0), "Warning|Files are still being converted. Stop the conversions and exit?");
    EXPECT_TRUE(window->Converting()) << "no: the files go on converting";
    EXPECT_TRUE(window->isVisible());

    messages.answer = true;
    QAction* exit = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) exit = a;
    ASSERT_NE(exit, nullptr);
    exit->trigger();  // Exit asks the same
    EXPECT_EQ(messages.said.size(), 2);
    EXPECT_FALSE(window->Converting()) << "the batch was stopped and waited for";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Progress()->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString() << ": the last window went, the program ends";
    EXPECT_EQ(window->StuckBatches(), 0);
}

// A batch of four: one converts, one fails, one is cancelled part way (its
// part kept and named), one never starts. The rows and the summary say so;
// the summary plays and shows each output that is there. The progress
// window's own close button asked first.
TEST_F(BatchManners, CancelledAndFailedRowsAndASummaryOfEveryFile) {
    const QString broken = clip("broken.mp4");
    AddAndWait(*window, {clip("good.mp4"), broken, clip("long.mp4", 300.0), clip("never.mp4")});
    ASSERT_EQ(window->lvFiles->RowCount(), 4);
    std::ofstream(broken.toStdString(), std::ios::trunc) << "damaged after it was added";
    window->Progress()->ckOpen->setChecked(false);
    window->btnStartClick();
    window->Progress()->ckOpen->setChecked(false);
    ASSERT_TRUE(waitForProgressOf(2));
    window->Progress()->btnPause->click();  // held there while the questions are answered

    messages.answer = false;
    window->Progress()->close();
    EXPECT_EQ(messages.said.value(0), "Warning|Stop converting the files?");
    EXPECT_TRUE(window->Progress()->isVisible()) << "no: the window stays and the batch goes on";
    EXPECT_TRUE(window->Converting());
    messages.answer = true;
    window->Progress()->close();
    ASSERT_TRUE(waitForTheBatch(20000));

    TFileList& list = *window->lvFiles;
    EXPECT_EQ(list.Row(0)->text(colProgress), "100%");
    EXPECT_EQ(list.Row(1)->text(colProgress), "Failed");
    EXPECT_EQ(list.Row(2)->text(colProgress), "Cancelled");
    const QString part = QString::fromStdString((outDir() / "long_(new).mp4").string());
    EXPECT_TRUE(list.Row(2)->toolTip(colProgress).contains(part)) << list.Row(2)->toolTip(colProgress).toStdString();
    EXPECT_EQ(list.Row(3)->text(colProgress), "Cancelled") << "never started";
    EXPECT_FALSE(list.Row(3)->toolTip(colProgress).contains(QString::fromStdString(outDir().string())));

    TfrmSummary* summary = window->Summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    ASSERT_EQ(summary->RowCount(), 4) << "every file of the batch";
    const QStringList states{"Converted", "Failed", "Cancelled", "Cancelled"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(summary->StateText(i), states[i]) << i;
        EXPECT_EQ(summary->Lines()[i].Source, list.Row(i)->Source()) << i;
    }
    EXPECT_EQ(summary->lblHeadline->text(), "1 converted, 1 failed, 2 cancelled");
    EXPECT_FALSE(summary->Lines()[1].Reason.isEmpty());
    ASSERT_NE(summary->PlayButton(0), nullptr);
    ASSERT_NE(summary->PlayButton(2), nullptr) << "the part kept plays too";
    EXPECT_EQ(summary->PlayButton(1), nullptr);
    EXPECT_EQ(summary->PlayButton(3), nullptr) << "nothing was written";
    summary->PlayButton(0)->click();
    summary->ShowButton(2)->click();
    EXPECT_EQ(opened, QStringList{QString::fromStdString((outDir() / "good_(new).mp4").string())});
    EXPECT_EQ(shown, QStringList{part});
    EXPECT_EQ(messages.said.size(), 2) << "the two questions alone: " << messages.said.join("\n").toStdString();
}

// The rows stand in the order the files started, whichever reports first,
// and a row that ends leaves the others in place.
TEST(TaskRows, RowsStandInTheOrderTheFilesStarted) {
    TTaskRows rows;
    rows.Show(4, "fifth.mp4", 10, {});
    rows.Show(2, "third.mp4", -1, {});
    rows.Show(3, "fourth.mp4", 50, "2x real time");
    EXPECT_EQ(rows.Tasks(), (std::vector<int>{2, 3, 4}));
    rows.Ended(3);
    rows.Show(5, "sixth.mp4", 0, {});
    EXPECT_EQ(rows.Tasks(), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(rows.Name(4)->toolTip(), "fifth.mp4");
}

// Two files at once: the progress window has a row with its own bar for
// each running file, named after it; a row goes when its file is done.
TEST_F(BatchManners, TwoFilesAtOnceAreBothShown) {
    IniFile(window->Global().SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
    AddAndWait(*window, {clip("first.mp4", 300.0), clip("second.mp4", 300.0), clip("third.mp4", 2.0)});
    window->Progress()->ckOpen->setChecked(false);
    window->btnStartClick();
    TfrmProgress& progress = *window->Progress();
    EXPECT_TRUE(progress.taskRowsArea->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.taskRows->RowCount() == 2; }, 30000));
    const std::vector<int> tasks = progress.taskRows->Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(progress.taskRows->Name(tasks[0])->toolTip(), "first.mp4");
    EXPECT_EQ(progress.taskRows->Name(tasks[1])->toolTip(), "second.mp4");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return progress.taskRows->RowCount() == 2 && progress.taskRows->Bar(tasks[0])->value() > 0 &&
               progress.taskRows->Bar(tasks[1])->value() > 0;
    }, 30000)) << "each bar follows its own file";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return progress.taskRows->RowCount() == 2 && progress.taskRows->Detail(tasks[0])->text().contains("real time");
    }, 10000)) << "its speed";
    expectNothingOverlaps(&progress);
    QApplication::processEvents();
    const QRect room = progress.taskRowsArea->viewport()->rect();
    for (int task : tasks) {
        const QWidget* row = progress.taskRows->Detail(task)->parentWidget();
        EXPECT_TRUE(room.contains(QRect(row->mapTo(progress.taskRowsArea->viewport(), QPoint(0, 0)), row->size())))
            << "both rows whole, without scrolling";
    }
    progress.btnCancelClick();
    ASSERT_TRUE(waitForTheBatch(20000));
    EXPECT_EQ(progress.taskRows->RowCount(), 0);
    EXPECT_TRUE(messages.said.isEmpty()) << "Cancel asks nothing: " << messages.said.join("\n").toStdString();
}

// A news line of three lines, long names and every value shown, with a row
// for each of three files: no two parts of the window overlap, at its usual
// size and at the smallest it lets itself be made.
TEST_F(BatchManners, TheProgressWindowKeepsItsPartsApart) {
    TNews news;
    news.Items.push_back({"Our new player plays every file you convert here, on every device you own, at home and on "
                          "the road.\nIt remembers where you stopped watching.\nTry it free for thirty days.",
                          "https://example.org/player"});
    TfrmProgress progress(window->Global(), window->ConversionPreview(), window.get());
    progress.SetNews(&news, {});
    TBatchSession idle(window->Global());
    progress.ShowForBatch(idle, 3);
    TProgressView view;
    view.Percent = 42;
    view.TimeText = "84 Second";
    view.LengthText = "200 Second";
    view.SizeText = "12345 kb";
    view.ProgressText = "[2/3]";
    view.OutputText = "/home/someone/Videos/a rather long name of a holiday film.mkv";
    view.SpeedText = "61 fps, 2.4x real time";
    view.RemainingText = "0:48";
    view.ExpectedSizeText = "about 29.4 MB";
    progress.ShowProgress(view);
    progress.ShowOverall(1, 3, 55);
    for (int task = 0; task < 3; ++task)
        progress.ShowTask(task, QString("holiday part %1 with a long name.mp4").arg(task + 1), view);
    QApplication::processEvents();
    EXPECT_EQ(progress.mem1->text().count('\n'), 2);
    EXPECT_TRUE(progress.mem1->isVisible());
    expectNothingOverlaps(&progress);
    progress.resize(progress.minimumSizeHint());
    QApplication::processEvents();
    SCOPED_TRACE("at its smallest");
    expectNothingOverlaps(&progress);
    progress.BatchEnded();
}
