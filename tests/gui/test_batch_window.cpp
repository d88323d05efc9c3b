// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "GuiTestSupport.h"
#include "app/batch/BatchSession.h"
#include "app/batch/ConversionLog.h"
#include "app/settings/IniFile.h"
#include "dialogs/TfrmPreference.h"
#include "gui/progress/BatchSummary.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

// Runs real conversions through the main window and checks what a user would see: progress text in
// the rows, output files, the summary, the opened folder and the shut-down question. The fixture
// swaps the window's outward actions (opening a URL, confirming a shutdown, powering off) for
// recorders, so a test can count them. A test writes its settings first, adds clips with
// AddAndWait, presses Start, and then waits in the event loop until Converting() turns false.
// Results are read only after that wait, except in tests that look at a batch under way or
// interrupt it.
class Batch : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->OpenUrl = [this](const QUrl& url) { opened.push_back(url.toLocalFile()); };
        // Plays a user who agrees at once: the question is counted first and then goAhead runs
        // inside the same call. A test can therefore tell a question that was never asked (both
        // counters 0) from one that was asked and led to the power-off (both 1).
        window->ConfirmShutdown = [this](std::function<void()> goAhead) {
            ++shutdownQuestions;
            goAhead();
        };
        window->PowerOff = [this] { ++powerOffs; };
        window->show();
        // The folder goes into the settings file as well as into the edit field, so both name the
        // same place before a batch starts. The events processed afterwards let the window react
        // to the new text first.
        IniFile(window->Global().SettingsIniPath()).WriteString("settings", "OutPutDir", outDir().string());
        window->edDirectory->setText(outDir().c_str());
        QApplication::processEvents();
    }
    // Members are destroyed in reverse order of declaration, so without this the window would
    // outlive `opened`, which its OpenUrl callback writes to.
    void TearDown() override { window.reset(); }

    fs::path outDir() const { return dir.path() / "out"; }
    // qWaitFor keeps processing events while it polls, which lets progress and end notices reach
    // the window; a plain sleep would hold them back. It returns false when the time runs out, and
    // true at once if no batch is running, so a batch must have been started before the call.
    bool waitForTheBatch(int ms = 60000) {
        return QTest::qWaitFor([this] { return !window->Converting(); }, ms);
    }
    // Directory iteration has no fixed order, hence the sort before names are compared. A folder
    // that does not exist gives an empty list, so a batch that wrote nothing can be checked the
    // same way as any other.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        if (fs::exists(outDir()))
            for (const auto& e : fs::directory_iterator(outDir())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TfrmMain> window;
    std::vector<QString> opened;
    int shutdownQuestions = 0, powerOffs = 0;
};

}  // namespace

TEST_F(Batch, CheckedRowsConvertAndTheEndActsOnce) {
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4")), QString::fromStdString(Clip("b.mp4")),
                      QString::fromStdString(Clip("c.mp4"))});
    window->lvFiles->Row(1)->SetChecked(false);
    window->Progress()->ckShutDown->setChecked(false);
    // With row 1 unchecked, task numbers and row numbers part: the batch has tasks 0 and 1, and
    // task 1 belongs to row 2. Counting the changes of row 2's progress cell shows that the
    // reports are mapped through the checked rows and not used as row numbers.
    int reportsForRow2 = 0;
    QObject::connect(window->lvFiles, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
        if (column == colProgress && item == window->lvFiles->Row(2)) ++reportsForRow2;
    });
    // The state must change within this call: Converting() is true, the progress window is up and
    // Add is disabled before any event has been processed.
    window->btnStartClick();
    ASSERT_TRUE(window->Converting());
    EXPECT_TRUE(window->Progress()->isVisible());
    EXPECT_FALSE(window->btnAdd->isEnabled());
    ASSERT_TRUE(waitForTheBatch());
    EXPECT_EQ(window->lvFiles->Row(0)->text(colProgress), "100%");
    EXPECT_EQ(window->lvFiles->Row(1)->text(colProgress), "") << "unchecked rows are not converted";
    EXPECT_EQ(window->lvFiles->Row(2)->text(colProgress), "100%");
    EXPECT_GT(reportsForRow2, 0) << "task 1's progress reaches row 2";
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a_(new).mp4", "c_(new).mp4"}));
    EXPECT_EQ(opened.size(), 1u) << "the output folder opens once, after the last file";
    EXPECT_FALSE(window->Progress()->isVisible());
    EXPECT_TRUE(window->btnAdd->isEnabled());
    EXPECT_EQ(powerOffs, 0);
    EXPECT_TRUE(messages.said.isEmpty()) << messages.said.join("\n").toStdString();
}

TEST_F(Batch, ShowLogOpensTheRowsOwnConversionLog) {
    const std::string converted = Clip("logged.mp4");
    AddAndWait(*window, {QString::fromStdString(converted), QString::fromStdString(Clip("skipped.mp4"))});
    window->lvFiles->Row(1)->SetChecked(false);
    window->Progress()->ckShutDown->setChecked(false);
    window->btnStartClick();
    ASSERT_TRUE(waitForTheBatch());
    // The batch has just opened its output folder, so that entry is dropped; what is counted below
    // comes from the menu action alone.
    opened.clear();

    window->lvFiles->setCurrentItem(window->lvFiles->Row(1));
    // The menu works out which actions apply to the current row when it is about to show. Emitting
    // the signal by hand triggers that step without opening a popup, which would wait for input.
    // It has to be repeated after each change of the current row.
    emit window->popupMenu->aboutToShow();
    EXPECT_FALSE(window->actShowLog->isEnabled()) << "a row never converted has no log";
    window->lvFiles->setCurrentItem(window->lvFiles->Row(0));
    emit window->popupMenu->aboutToShow();
    ASSERT_TRUE(window->actShowLog->isEnabled());
    window->actShowLog->trigger();
    ASSERT_EQ(opened.size(), 1u);
    const fs::path log = opened[0].toStdString();
    EXPECT_EQ(log.parent_path(), fs::path(ConversionLogDir()));
    std::ifstream in(log);
    // Reads the whole file. The extra parentheses around the first iterator keep the line from
    // being parsed as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Source: " + converted), std::string::npos) << text;
    EXPECT_NE(text.find("Stream mapping:"), std::string::npos) << "the engine's own messages:\n" << text;
}

TEST_F(Batch, AFailedFileIsShownAndNamed) {
    const std::string broken = Clip("broken.mp4");
    AddAndWait(*window, {QString::fromStdString(Clip("good.mp4")), QString::fromStdString(broken)});
    ASSERT_EQ(window->lvFiles->RowCount(), 2);
    // The clip is overwritten only after its row was accepted, so the error arises in the
    // conversion itself. Damaged any earlier, the file would put the adding to the test instead,
    // and the row count of 2 above would no longer be certain.
    std::ofstream(broken, std::ios::trunc) << "the file was damaged after it was added";
    // Shutting down is switched on here to show that one failed file among the two does not hold
    // back the question at the end of the batch.
    window->Progress()->ckShutDown->setChecked(true);
    window->btnStartClick();
    ASSERT_TRUE(waitForTheBatch());
    EXPECT_EQ(window->lvFiles->Row(0)->text(colProgress), "100%");
    EXPECT_EQ(window->lvFiles->Row(1)->text(colProgress), "Failed");
    EXPECT_FALSE(window->lvFiles->Row(1)->toolTip(colProgress).isEmpty()) << "the reason is at hand";
    EXPECT_TRUE(messages.said.isEmpty()) << "the summary names the failure: " << messages.said.join("\n").toStdString();
    ASSERT_NE(window->Summary(), nullptr);
    ASSERT_EQ(window->Summary()->RowCount(), 2);
    EXPECT_EQ(window->Summary()->StateText(1), "Failed");
    EXPECT_TRUE(window->Summary()->Lines()[1].Source.endsWith("broken.mp4"));
    // The summary and the row's tool tip must give the same reason, so a change to the wording has
    // to reach both places.
    EXPECT_EQ(window->Summary()->Lines()[1].Reason, window->lvFiles->Row(1)->toolTip(colProgress));
    EXPECT_EQ(outputs(), std::vector<std::string>{"good_(new).mp4"});
    EXPECT_EQ(shutdownQuestions, 1);
    EXPECT_EQ(powerOffs, 1) << "the power-off is asked for once, after the batch";
}

// A download cut off at half its length fails by default. With "Keep what
// can be converted from damaged files" chosen in the preferences, the same
// row converts as far as the file goes and says so: Partial, and how far.
TEST_F(Batch, AFileCutShortFailsUnlessThePreferencesKeepItsPart) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = 2.0;
    spec.muxerOptions = {{"movflags", "+faststart"}};  // the stated length comes first
    const fs::path cut = dir.file("half.mp4");
    testsupport::makeClip(cut, spec);
    // With the index at the front, the remaining half can still be opened and still states the
    // full 2 seconds, so the row is added normally and the loss shows only while converting. With
    // the index at the end, the cut would remove it and there would be no row to test.
    fs::resize_file(cut, fs::file_size(cut) / 2);
    AddAndWait(*window, {QString::fromStdString(cut.string())});
    ASSERT_EQ(window->lvFiles->RowCount(), 1) << messages.said.join("\n").toStdString();
    window->Progress()->ckShutDown->setChecked(false);

    window->btnStartClick();
    ASSERT_TRUE(waitForTheBatch());
    EXPECT_EQ(window->lvFiles->Row(0)->text(colProgress), "Failed");
    EXPECT_TRUE(window->lvFiles->Row(0)->toolTip(colProgress).contains("cut short"))
        << window->lvFiles->Row(0)->toolTip(colProgress).toStdString();
    EXPECT_TRUE(outputs().empty());

    window->ShowPreferences();
    TfrmPreference* preferences = window->Preferences();
    ASSERT_FALSE(preferences->ckSalvage->isChecked()) << "off unless chosen";
    preferences->ckSalvage->click();
    preferences->btnOk->click();
    // The same row is started again without being added anew: a failed row stays checked, and the
    // preference just saved applies to the next batch.
    window->btnStartClick();
    ASSERT_TRUE(waitForTheBatch());
    const QString shown = window->lvFiles->Row(0)->text(colProgress);
    const QString lead = "Partial: source ends at ";
    ASSERT_TRUE(shown.startsWith(lead)) << shown.toStdString();
    // Takes the number out of the text: for "Partial: source ends at 48 %", mid() leaves "48 %"
    // and section() its first word, "48". toInt() gives 0 for anything that is not a number, so a
    // changed wording fails the range check below instead of passing unnoticed.
    const int percent = shown.mid(lead.size()).section(' ', 0, 0).toInt();
    // Half of the bytes is only roughly half of the playing time, because the index takes up room
    // at the front and the data is not spread evenly. Hence a range around 50 and no exact value.
    EXPECT_GE(percent, 30) << shown.toStdString();
    EXPECT_LE(percent, 70) << shown.toStdString();
    ASSERT_EQ(outputs(), std::vector<std::string>{"half_(new).mp4"});
    EXPECT_GT(fs::file_size(outDir() / "half_(new).mp4"), 0u);
    ASSERT_NE(window->Summary(), nullptr);
    EXPECT_EQ(window->Summary()->StateText(0), "Partial");
}

TEST_F(Batch, CancelStopsTheBatchAndKeepsAPlayablePart) {
    // Long enough to be still converting when the first report comes.
    AddAndWait(*window, {QString::fromStdString(Clip("long.mp4", 300.0)), QString::fromStdString(Clip("next.mp4"))});
    // Left on deliberately: with the box unchecked, the count of zero questions below would prove
    // nothing about cancelling.
    window->Progress()->ckShutDown->setChecked(true);
    window->btnStartClick();
    // The time label fills with the first report, so a text in it means that the first file is
    // really being converted. Cancelling sooner could leave no pictures in the part that is kept.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Progress()->lblTime->text().isEmpty(); }, 30000));
    window->Progress()->btnCancel->click();
    ASSERT_TRUE(waitForTheBatch(20000));
    EXPECT_TRUE(window->Progress()->Cancelled());
    EXPECT_EQ(shutdownQuestions, 0) << "a cancelled batch never shuts the computer down";
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(outputs(), std::vector<std::string>{"long_(new).mp4"}) << "the next file never started";
    // The part is read back and decoded, since a file that merely exists could still lack its
    // closing data. At least one picture and no decoding errors show that cancelling finishes the
    // output properly.
    const testsupport::ClipInfo part = testsupport::readClip(outDir() / "long_(new).mp4");
    ASSERT_NE(part.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_GT(part.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, 0);
    EXPECT_EQ(part.firstStream(AVMEDIA_TYPE_VIDEO)->decodeErrors, 0);
}

// The batch ends while a question about stopping it is open, and the answer
// (yes) comes after the end: the answer acts on no batch that is gone, and
// the batch's end is shown once. Asked by the progress window and by the
// main window.
TEST_F(Batch, TheBatchEndsWhileTheStopQuestionIsOpen) {
    for (const bool mainWindow : {false, true}) {
        SCOPED_TRACE(mainWindow ? "closing the main window" : "closing the progress window");
        // The first round uses the window made by the fixture. Each round ends by destroying its
        // window, so the second one has to build a new one here.
        if (!window) SetUp();
        AddAndWait(*window, {QString::fromStdString(Clip("a.mp4")), QString::fromStdString(Clip("b.mp4")),
                          QString::fromStdString(Clip("c.mp4"))});
        window->Progress()->ckShutDown->setChecked(false);
        messages.said.clear();
        // The hook runs while the question is open and returns only once the batch has ended, or
        // after a minute. The yes is therefore always given to a batch that is already over, which
        // an unaided run would hit only by chance.
        messages.whileAsking = [this] { static_cast<void>(QTest::qWaitFor([this] { return !window->Converting(); }, 60000)); };
        window->btnStartClick();
        ASSERT_TRUE(window->Converting());
        if (mainWindow) EXPECT_TRUE(window->close());
        else window->Progress()->close();
        // Removed before anything else is checked, so that a later message does not start the wait
        // again.
        messages.whileAsking = nullptr;
        EXPECT_FALSE(window->Converting());
        // One message is the stop question itself. A second one would mean that the end of the
        // batch was announced separately, on top of the summary.
        EXPECT_EQ(messages.said.size(), 1) << messages.said.join("\n").toStdString();
        EXPECT_FALSE(window->Progress()->Cancelled()) << "the batch had ended before the answer";
        EXPECT_FALSE(window->Progress()->isVisible());
        ASSERT_NE(window->Summary(), nullptr);
        EXPECT_EQ(window->Summary()->RowCount(), 3) << "one summary of the three files";
        for (int row = 0; row < 3; ++row) EXPECT_EQ(window->lvFiles->Row(row)->text(colProgress), "100%");
        window.reset();
    }
}

TEST_F(Batch, ClosingTheMainWindowDuringABatchStopsIt) {
    AddAndWait(*window, {QString::fromStdString(Clip("long.mp4", 300.0))});  // still converting when closed
    window->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Progress()->lblTime->text().isEmpty(); }, 30000));
    EXPECT_TRUE(window->close());
    // The recorder stores the kind of message and its text with a bar between them. value(0)
    // yields an empty string when nothing was said, so a missing question fails this comparison
    // instead of reading past the end of the list.
    EXPECT_EQ(messages.said.value(0), "Warning|Files are still being converted. Stop the conversions and exit?");
    EXPECT_FALSE(window->Converting()) << "the close waited for the batch to end";
    EXPECT_EQ(window->StuckBatches(), 0);
    EXPECT_TRUE(opened.empty()) << "a window that is going opens nothing";
    window.reset();  // returns: nothing hangs
}

TEST_F(Batch, ProgressLabels) {
    TfrmProgress& progress = *window->Progress();
    TTaskProgress info;
    info.Task = 0;
    // Times are in microseconds: 5,000,000 of 20,000,000 is 5 s of 20 s, which gives the 25 in the
    // bar. Task counts from 0 but is shown from 1, so task 0 of two reads "[1/2]".
    info.CurrentDuration = 5000000;
    info.TotalDuration = 20000000;
    // A kb is 1000 bytes here and the rest is dropped: 123456 gives 123, where dividing by 1024
    // would give 120.
    info.CurrentSize = 123456;
    const std::string path = "/home/someone/Videos/" + std::string(35, 'v') + ".mkv";
    ASSERT_EQ(path.size(), 60u);
    progress.ShowProgress(DescribeTaskProgress(info, 2, path));
    EXPECT_EQ(progress.progbarFile->value(), 25);
    EXPECT_EQ(progress.lblTime->text(), "5 Second");
    EXPECT_EQ(progress.lblLength->text(), "20 Second");
    EXPECT_EQ(progress.lblSize->text(), "123 kb");
    EXPECT_EQ(progress.lblProgress->text(), "[1/2]");
    // The 60 characters are shortened to 50: the first 44, three dots, and the extension without
    // its own dot.
    EXPECT_EQ(progress.lblOutput->text().toStdString(), path.substr(0, 44) + "...mkv");
    EXPECT_EQ(ShortCaption(path), path.substr(0, 44) + "...mkv");

    // A file fitted to a size: its two passes make one run from 0 to 100 %.
    info.Pass = 2;
    info.Passes = 2;
    progress.ShowProgress(DescribeTaskProgress(info, 2, path));
    // The finished first pass counts as 1 and the second stands at 0.25, so (1 + 0.25) / 2 = 62.5
    // %, cut to 62.
    EXPECT_EQ(progress.progbarFile->value(), 62) << "half done, then a quarter of the second half";
    EXPECT_EQ(progress.lblProgress->text(), "[1/2] pass 2 of 2");

    info.TotalDuration = 0;
    progress.ShowProgress(DescribeTaskProgress(info, 2, path));
    EXPECT_EQ(progress.progbarFile->maximum(), 0) << "no length: a busy bar, no percentage";
    EXPECT_EQ(progress.lblTime->text(), "5 Second");
}

TEST(PreviewRect, PicturesKeepTheirShapeCentred) {
    // At full height the picture would be 210 * 640 / 480 = 280 wide, leaving 54.5 on each side.
    // The bar is cut to 54 and the picture takes the rest, 389 - 2 * 54 = 281. The wide picture
    // below works the same way: bars of 50 and 210 - 2 * 50 = 110 lines. An empty picture gives an
    // empty rectangle, with no division by zero.
    EXPECT_EQ(PreviewRect({389, 210}, {640, 480}), QRect(54, 0, 281, 210)) << "54-pixel bars left and right";
    EXPECT_EQ(PreviewRect({389, 210}, {1280, 360}), QRect(0, 50, 389, 110));
    EXPECT_EQ(PreviewRect({389, 210}, {0, 0}), QRect());
}

TEST_F(Batch, SnapshotsNeverReplaceEarlierOnes) {
    IniFile settings(window->Global().SettingsIniPath());
    settings.WriteString("settings", "SnapOutPutDir", (dir.path() / "snaps").string());
    // With full size and JPEG both off, snapshots are small bitmaps, which is where the names
    // expected at the end come from.
    settings.WriteInteger("settings", "snapFullSize", 0);
    settings.WriteInteger("settings", "snapJpg", 0);
    AddAndWait(*window, {QString::fromStdString(Clip("long.mp4", 300.0))});
    window->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Progress()->lblTime->text().isEmpty(); }, 30000));
    QTest::qWait(700);  // a preview picture arrives
    window->Progress()->imgbtnSnapClick();
    // The second click meets the name taken by the first and must move on to "_1" instead of
    // overwriting it.
    window->Progress()->imgbtnSnapClick();
    window->Progress()->btnCancel->click();
    ASSERT_TRUE(waitForTheBatch(20000));
    std::vector<std::string> snaps;
    // This test does not create the folder itself. directory_iterator throws when the folder is
    // missing, so reaching the comparison also shows that taking a snapshot made it.
    for (const auto& e : fs::directory_iterator(dir.path() / "snaps")) snaps.push_back(e.path().filename().string());
    std::sort(snaps.begin(), snaps.end());
    EXPECT_EQ(snaps, (std::vector<std::string>{"Snapshot_small.bmp", "Snapshot_small_1.bmp"}));
}

// Two files at once: every row reaches 100% on its own, the progress window
// counts the ended files of all three, and each output plays to its end.
TEST_F(Batch, TwoFilesConvertAtOnce) {
    IniFile(window->Global().SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
    window->SetReportInterval(100);  // several reports while the files convert
    // Large enough pictures that each file takes a few of the window's looks.
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 60.0, 320, 240)),
                      QString::fromStdString(Clip("b.mp4", 60.0, 320, 240)),
                      QString::fromStdString(Clip("c.mp4", 60.0, 320, 240))});
    window->Progress()->ckShutDown->setChecked(false);
    // Holds the rows under way right now. A row joins with its first progress text and leaves when
    // the cell is empty, "100%" or "Failed"; the largest size the set ever had is kept. Other
    // final texts, such as the one for a partial file, would count as still running and do not
    // occur with these clips.
    std::set<int> running;
    std::size_t mostAtOnce = 0;
    QObject::connect(window->lvFiles, &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int column) {
        if (column != colProgress) return;
        const int row = window->lvFiles->indexOfTopLevelItem(item);
        const QString text = item->text(colProgress);
        if (text.isEmpty() || text == "100%" || text == "Failed")
            running.erase(row);
        else
            running.insert(row);
        mostAtOnce = std::max(mostAtOnce, running.size());
    });
    window->btnStartClick();
    ASSERT_TRUE(waitForTheBatch());
    // Equality checks both directions: 1 would mean that the files ran one after another, 3 that
    // the limit from ThreadCount was ignored.
    EXPECT_EQ(mostAtOnce, 2u) << "two rows were under way together, never three";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window->lvFiles->Row(i)->text(colProgress), "100%") << i;
    EXPECT_EQ(window->Progress()->lblDone->text(), "3 of 3");
    EXPECT_EQ(window->Progress()->progbarTotal->value(), 100);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a_(new).mp4", "b_(new).mp4", "c_(new).mp4"}));
    for (const std::string& name : outputs()) {
        const testsupport::ClipInfo clip = testsupport::readClip(outDir() / name);
        const testsupport::StreamInfo* video = clip.firstStream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << name;
        EXPECT_EQ(video->decodeErrors, 0) << name;
        EXPECT_NEAR(clip.durationSeconds(), 60.0, 0.3) << name;
        EXPECT_GE(video->decodedFrames, 598) << name;
    }
    EXPECT_TRUE(messages.said.isEmpty()) << messages.said.join("\n").toStdString();
}

// Pause holds both running files (and keeps the third from starting), and
// the progress window says "Paused" with its time left standing still;
// Resume lets both go on.
TEST_F(Batch, PauseAndResumeActOnEveryRunningFile) {
    IniFile(window->Global().SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
    window->SetReportInterval(100);
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 120.0)), QString::fromStdString(Clip("b.mp4", 120.0)),
                      QString::fromStdString(Clip("c.mp4", 120.0))});
    window->Progress()->ckShutDown->setChecked(false);
    const auto progressOf = [this](int row) { return window->lvFiles->Row(row)->text(colProgress); };
    window->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progressOf(0).isEmpty() && !progressOf(1).isEmpty(); }, 30000));
    window->Progress()->btnPause->click();
    // Four times the report interval of 100 ms, so reports sent just before the pause have been
    // delivered before the texts are noted. Noted earlier, they could still change and look like
    // progress during the pause.
    QTest::qWait(400);  // reports already on their way arrive
    const QString a = progressOf(0), b = progressOf(1);
    QTest::qWait(700);
    EXPECT_EQ(progressOf(0), a);
    EXPECT_EQ(progressOf(1), b);
    // A finished file would also stand still, so the two texts prove a pause only if neither file
    // had reached its end.
    EXPECT_NE(a, "100%");
    EXPECT_NE(b, "100%");
    EXPECT_EQ(progressOf(2), "") << "nothing new starts while paused";
    TfrmProgress& progress = *window->Progress();
    const auto* state = progress.findChild<QLabel*>("lblState");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(progress.lblSpeed->text(), "Paused");
    const QString left = progress.lblRemaining->text();
    // More than a second, so that a remaining time counted down in seconds would have changed by
    // now.
    QTest::qWait(1200);
    EXPECT_EQ(progress.lblRemaining->text(), left) << "the time left stands still";
    EXPECT_EQ(progress.lblSpeed->text(), "Paused");
    window->Progress()->btnResume->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return progressOf(0) != a && progressOf(1) != b; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.lblSpeed->text() != "Paused"; }, 5000));
    EXPECT_FALSE(state->isVisible());
    // Nothing is left to check in the conversions, so the batch is cancelled instead of waiting
    // for the rest of six minutes of video.
    window->Progress()->btnCancel->click();
    ASSERT_TRUE(waitForTheBatch(20000));
}

namespace {

// Makes the GUI thread slow: a few milliseconds of work for every event.
class SlowEvents : public QObject {
protected:
    // Returning false passes the event on, so the window behaves as usual and only falls behind.
    // With reports every 100 ms from two files, notices then queue up and arrive after the state
    // they speak of has changed.
    bool eventFilter(QObject*, QEvent*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return false;
    }
};

}  // namespace

// Cancel, closing the window and rows removed while two files convert, with
// a slow GUI thread, round after round: the conversions never wait for the
// window and nothing is freed under a wait (AddressSanitizer watches in the
// sanitizer build). Each way ends the batch within seconds.
TEST_F(Batch, CancelCloseAndRemoveDuringABatchWithASlowWindow) {
    SlowEvents slow;
    // A filter on the application object sees the events of every object in the GUI thread, so one
    // filter slows the whole window.
    qApp->installEventFilter(&slow);
    const QStringList files{QString::fromStdString(Clip("s1.mp4", 30.0)), QString::fromStdString(Clip("s2.mp4", 30.0)),
                            QString::fromStdString(Clip("s3.mp4", 30.0))};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        IniFile(window->Global().SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
        window->SetReportInterval(100);
        window->lvFiles->clear();
        AddAndWait(*window, files);
        ASSERT_EQ(window->lvFiles->RowCount(), 3);
        window->Progress()->ckShutDown->setChecked(false);
        window->Progress()->ckOpen->setChecked(false);
        window->btnStartClick();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->lvFiles->Row(0)->text(colProgress).isEmpty(); }, 30000));
        // Six rounds modulo three run each way of ending twice: rounds 0 and 3 cancel, 1 and 4
        // close the window, 2 and 5 remove rows and then cancel.
        switch (round % 3) {
            case 0:
                window->Progress()->btnCancel->click();
                ASSERT_TRUE(waitForTheBatch(20000));
                break;
            case 1:
                EXPECT_TRUE(window->close());
                EXPECT_FALSE(window->Converting());
                break;
            default:
                delete window->lvFiles->takeTopLevelItem(0);  // its news finds no row
                // Index 0 again: once the first row is gone, the second has moved up into its
                // place. Both files being converted have now lost their rows, while their reports
                // keep coming.
                delete window->lvFiles->takeTopLevelItem(0);
                window->Progress()->btnCancel->click();
                ASSERT_TRUE(waitForTheBatch(20000));
                break;
        }
        EXPECT_EQ(window->StuckBatches(), 0);
        // Every round gets a fresh window, as the closed one cannot serve again. Destroying the
        // old one right after the batch is also where a notice still on its way would touch freed
        // memory. The window made in the last round is left to TearDown.
        window.reset();
        SetUp();
    }
    qApp->removeEventFilter(&slow);
}
