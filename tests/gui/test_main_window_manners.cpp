// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as a user of today expects it: it comes back as it was
// left, names what the next Start will write, undoes a removal, opens Add
// where files were added last, finds a profile as you type, says what an
// empty list is for and marks rows that have edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>

#include <filesystem>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "gui/window/FileList.h"
#include "gui/window/ProfileChooser.h"
#include "gui/window/RowMarks.h"
#include "gui/window/TfrmMain.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/WindowGeometry.h"
#include "widgets/QtVideoSurface.h"
#include "widgets/TimeText.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

class Manners : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override { make(); }
    void TearDown() override {
        messages.answer = true;
        window.reset();
    }
    void make() {
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        QApplication::processEvents();
    }
    QString clip(const std::string& name, double seconds = 1.0) { return QString::fromStdString(Clip(name, seconds)); }
    QString destination(int row) const { return window->lvFiles->Row(row)->text(colDestination); }
    // Chooses a profile the way a user does: open the list, type, Enter.
    void chooseProfile(const char* typed) {
        window->chooser->Toggle();
        QTest::keyClicks(window->chooser->List(), typed);
        QTest::keyClick(window->chooser->List(), Qt::Key_Return);
    }

    std::unique_ptr<TfrmMain> window;
};

}  // namespace

// A first start fits a 1366x768 screen; size, place, column widths and the
// split between list and preview come back after a restart.
TEST_F(Manners, TheWindowComesBackAsItWasLeft) {
    const QSize first = DefaultWindowSize(QRect(0, 0, 1366, 738));
    EXPECT_LE(first.width(), 1366);
    EXPECT_LE(first.height() + 48, 738) << "with its title bar on a 1366x768 screen less a panel";
    EXPECT_GE(first.width(), 1100) << "room for the list, the preview and the options";
    EXPECT_GE(first.height(), 640);

    window->resize(1040, 700);
    window->move(40, 30);
    QApplication::processEvents();
    window->splitter->setSizes({600, 400});  // a narrow list: the numbers' columns give up width
    QApplication::processEvents();
    window->lvFiles->header()->resizeSection(colLength, 131);  // and the user widens one again
    const QList<int> split = window->splitter->sizes();
    const QRect placed = window->geometry();
    ASSERT_TRUE(window->close());
    make();
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_EQ(window->lvFiles->header()->sectionSize(colLength), 131);
    EXPECT_EQ(window->splitter->sizes(), split);
}

// At the size a first start opens at, every column caption shows whole.
TEST_F(Manners, ColumnCaptionsAreNotCutAtTheFirstSize) {
    window->resize(DefaultWindowSize(QRect(0, 0, 1366, 738)));
    QApplication::processEvents();
    QHeaderView& header = *window->lvFiles->header();
    for (int c = 0; c < header.count(); ++c)
        EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c))
            << window->lvFiles->headerItem()->text(c).toStdString();
}

// In a narrow window the names stay readable: the numbers' columns give up
// width (the trimmed length goes), and come back when the window widens.
TEST_F(Manners, ANarrowWindowKeepsTheNamesReadable) {
    AddAndWait(*window, {clip("evening walk.mp4")});
    window->resize(900, 560);
    QApplication::processEvents();
    QHeaderView& header = *window->lvFiles->header();
    const int name = window->lvFiles->fontMetrics().horizontalAdvance("evening walk.mp4");
    EXPECT_TRUE(header.isSectionHidden(colTrimmed));
    EXPECT_GE(header.sectionSize(colSource), name) << "the whole name shows";
    EXPECT_GE(header.sectionSize(colDestination), name * 3 / 4);
    const int figures = window->lvFiles->fontMetrics().horizontalAdvance("0:00:00");
    EXPECT_GE(header.sectionSize(colLength), figures) << "the figures still show whole";

    window->resize(DefaultWindowSize(QRect(0, 0, 1366, 738)));
    QApplication::processEvents();
    EXPECT_FALSE(header.isSectionHidden(colTrimmed));
    for (int c = 0; c < header.count(); ++c)
        EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c)) << c;
}

// The status line is there from the start: its first message moves nothing.
TEST_F(Manners, TheFirstStatusMessageMovesNothing) {
    ASSERT_NE(window->findChild<QStatusBar*>(), nullptr);
    EXPECT_TRUE(window->statusBar()->isVisible());
    const QRect list = window->lvFiles->geometry();
    window->statusBar()->showMessage("Converting");
    QApplication::processEvents();
    EXPECT_EQ(window->lvFiles->geometry(), list);
}

// Destination File names what the next Start writes: the chosen profile's
// extension at once, the next free name after a batch, and two sources of
// one name in the folder get the names the batch gives them.
TEST_F(Manners, DestinationFollowsTheProfileAndTheBatch) {
    fs::create_directories(dir.path() / "x");
    fs::create_directories(dir.path() / "y");
    AddAndWait(*window, {clip("x/clip.mp4"), clip("y/clip.mp4"), clip("other.mp4")});
    ASSERT_EQ(window->lvFiles->RowCount(), 3);
    EXPECT_EQ(destination(0), "clip_(new).mp4");
    EXPECT_EQ(destination(1), "clip_(new_1).mp4") << "the first row takes the plain name";
    chooseProfile("avi video");
    EXPECT_EQ(window->chooser->CurrentName(), "AVI Video (*.avi)");
    EXPECT_EQ(destination(0), "clip_(new).avi") << "the profile chosen now";
    EXPECT_EQ(destination(2), "other_(new).avi");

    window->lvFiles->Row(2)->SetChecked(false);
    ASSERT_TRUE(ConvertAll(*window));
    EXPECT_TRUE(fs::exists(OutDir() / "clip_(new).avi"));
    EXPECT_TRUE(fs::exists(OutDir() / "clip_(new_1).avi")) << "the batch wrote the names the rows showed";
    EXPECT_FALSE(fs::exists(OutDir() / "other_(new).avi"));
    EXPECT_EQ(destination(0), "clip_(new_2).avi") << "after the batch: the next free names";
    EXPECT_EQ(destination(1), "clip_(new_3).avi");
    EXPECT_EQ(destination(2), "other_(new).avi");
    EXPECT_EQ(window->lvFiles->Row(0)->Record.DestFile, (OutDir() / "clip_(new_2).avi").string());
}

// A check mark moves the names of the rows after it: an unchecked file
// writes nothing, so the next one of its name takes the plain name. Many
// marks changed at once (Check All) settle to one set of names.
TEST_F(Manners, CheckMarksMoveTheNamesOfTheRowsAfterThem) {
    fs::create_directories(dir.path() / "x");
    fs::create_directories(dir.path() / "y");
    AddAndWait(*window, {clip("x/clip.mp4"), clip("y/clip.mp4")});
    ASSERT_EQ(window->lvFiles->RowCount(), 2);
    EXPECT_EQ(destination(1), "clip_(new_1).mp4");
    window->lvFiles->Row(0)->SetChecked(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return destination(1) == "clip_(new).mp4"; }, 5000))
        << destination(1).toStdString();
    window->CheckAll(Qt::Unchecked);
    window->CheckAll(Qt::Checked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return destination(1) == "clip_(new_1).mp4"; }, 5000))
        << destination(1).toStdString();
    EXPECT_EQ(destination(0), "clip_(new).mp4");
}

// Ctrl+Z brings back what Remove and Clear took, last first, at the places
// the rows had, with their edits and check marks.
TEST_F(Manners, RemoveAndClearCanBeUndone) {
    AddAndWait(*window, {clip("a.mp4"), clip("b.mp4"), clip("c.mp4")});
    TFileList& list = *window->lvFiles;
    EXPECT_FALSE(window->actUndo->isEnabled());
    list.Row(1)->Record.CropTop = 20;
    list.Row(1)->SetChecked(false);
    list.setCurrentItem(list.Row(1));
    window->btnRemoveClick();
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_TRUE(window->actUndo->isEnabled());
    window->btnClearClick();
    ASSERT_EQ(list.RowCount(), 0);
    EXPECT_EQ(window->actUndo->shortcut(), QKeySequence(QKeySequence::Undo));
    window->actUndo->trigger();
    ASSERT_EQ(list.RowCount(), 2) << "the Clear first";
    window->actUndo->trigger();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Row(1)->text(colSource), "b.mp4") << "back at its place";
    EXPECT_EQ(list.Row(1)->Record.CropTop, 20);
    EXPECT_FALSE(list.Row(1)->Checked());
    EXPECT_FALSE(window->actUndo->isEnabled());
}

// Add opens where files were added last (the Videos folder at first) and
// its first filter takes every video and sound kind at once.
TEST_F(Manners, AddOpensWhereFilesWereAddedLast) {
    fs::create_directories(dir.path() / "Videos");
    fs::create_directories(dir.path() / "holiday");
    QStringList asked;
    const QString picked = clip("holiday/day1.mp4");
    window->AskForFiles = [&](const QString& folder, TAnswered<QStringList> answered) {
        asked << folder;
        answered(QStringList{picked});
    };
    window->btnAddClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Adding(); }, 10000));
    window->btnAddClick();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].toStdString(), (dir.path() / "Videos").string());
    EXPECT_EQ(asked[1].toStdString(), (dir.path() / "holiday").string());

    const QStringList filters = AddDialogFilters().split(";;");
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].startsWith("All Supported Video and Audio Files")) << filters[0].toStdString();
    for (const char* pattern : {"*.mp4", "*.MKV", "*.mp3", "*.flac", "*.webm"})
        EXPECT_TRUE(filters[0].contains(pattern)) << pattern;
}

// Typing in the open list keeps the profiles whose names hold every word;
// Escape clears the typing before it closes the list; each profile shows a
// line of what it makes.
TEST_F(Manners, TheProfileListFindsAsYouTypeAndSumsEachProfileUp) {
    TProfileChooser& chooser = *window->chooser;
    chooser.Toggle();
    QListWidget* list = chooser.List();
    QTest::keyClicks(list, "MPEG-4 video");
    const auto& rows = chooser.ShownRows();
    ASSERT_GE(rows.size(), 3u);
    for (const TItemInfo& row : rows) {
        if (row.ItemIsCategory) continue;
        EXPECT_NE(row.Text.find("MPEG-4"), std::string::npos) << row.Text;
    }
    EXPECT_TRUE(rows[0].ItemIsCategory) << "under their categories";
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(chooser.ListVisible()) << "Escape clears the typing first";
    EXPECT_EQ(list->count(), 5) << "the whole catalogue again, categories closed as they were";
    QTest::keyClicks(list, "mp3");
    ASSERT_EQ(chooser.ShownRows().size(), 2u);
    EXPECT_EQ(chooser.Summary(1), "MP3 \u00b7 MP3 \u00b7 128 kbit/s");
    EXPECT_EQ(chooser.Summary(0), "") << "a category has none";
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(chooser.CurrentCode(), 300);
    EXPECT_FALSE(chooser.ListVisible());
}

// Before Play the preview shows the selected file's first picture, not a
// black box; another row shows its own; the player's pictures take over.
TEST_F(Manners, ThePreviewShowsTheSelectedFilesFirstPicture) {
    const std::string first = Clip("first.mp4", 2.0, 160, 120);
    AddAndWait(*window, {QString::fromStdString(first), clip("second.mp4", 2.0)});
    TQtVideoSurface& pane = *window->preview->pan1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Still().isNull(); }, 10000));
    EXPECT_TRUE(window->preview->Stopped()) << "nothing plays";
    EXPECT_EQ(pane.Still().size(), QSize(160, 120));
    EXPECT_EQ(NearestPicture(pane.Still(), first, {0.0, 0.5, 1.0}), 0.0) << "the file's first picture";
    EXPECT_GT(MeanGrey(pane.Shown()), 20) << "not a black box";
    // Rows chosen as a user does: a click (the row becomes current before it
    // is selected), then the arrow key back.
    TFileList& list = *window->lvFiles;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.Row(1)).center());
    ASSERT_EQ(list.SelectedRow(), list.Row(1));
    EXPECT_TRUE(pane.Still().isNull()) << "the first file's picture is not shown for the second";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.Still().size() == QSize(64, 48); }, 10000));
    QTest::keyClick(list.viewport(), Qt::Key_Up);
    ASSERT_EQ(list.SelectedRow(), list.Row(0));
    EXPECT_EQ(pane.Still().size(), QSize(160, 120)) << "kept: shown at once";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.Row(1)).center());
    EXPECT_EQ(pane.Still().size(), QSize(64, 48)) << "the clicked row's own, also when it is kept";
    EXPECT_EQ(window->preview->lblPTS->text(), DurationText(2000000)) << "its length, before Play";
}

// At start the list has the keys, its first row current; an empty list says
// how to fill it; rows with a trim, a crop or effects are marked.
TEST_F(Manners, FocusHintAndMarks) {
    EXPECT_EQ(window->focusWidget(), window->lvFiles) << "Space, Delete and the arrows work at once";
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "nothing stays said";
    const QImage empty = window->lvFiles->viewport()->grab().toImage();
    const QColor ground = empty.pixelColor(2, 2);
    bool hint = false;
    for (int y = 0; y < empty.height() && !hint; ++y)
        for (int x = 0; x < empty.width() && !hint; ++x) hint = empty.pixelColor(x, y) != ground;
    EXPECT_TRUE(hint) << "the empty list shows its hint";
    EXPECT_TRUE(TFileList::EmptyHint().contains("drop")) << TFileList::EmptyHint().toStdString();

    AddAndWait(*window, {clip("plain.mp4"), clip("edited.mp4")});
    EXPECT_EQ(window->lvFiles->currentItem(), window->lvFiles->Row(0));
    TFileRow& edited = *window->lvFiles->Row(1);
    edited.Record.TrimStart = 500000;
    edited.Record.CropLeft = 8;
    edited.Record.Brightness = 300;
    TFileList::ShowRecord(edited);
    EXPECT_EQ(window->lvFiles->Row(0)->data(colSource, kRowMarksRole).toInt(), 0);
    EXPECT_EQ(edited.data(colSource, kRowMarksRole).toInt(), markTrim | markCrop | markEffects);
    const QStringList tip = edited.toolTip(colSource).split('\n');
    ASSERT_EQ(tip.size(), 4);
    EXPECT_TRUE(tip[1].startsWith("Trimmed: 0:00.5 from 0:00.5")) << tip[1].toStdString();
    EXPECT_TRUE(tip[2].startsWith("Cropped:"));
    QApplication::processEvents();
    const QRect cell = window->lvFiles->visualItemRect(&edited);
    const QRect source(cell.left(), cell.top(), window->lvFiles->header()->sectionSize(colSource), cell.height());
    const QImage shot = window->lvFiles->viewport()->grab().toImage();
    for (const QRect& mark : TRowMarksDelegate::MarkRects(source, markTrim | markCrop | markEffects)) {
        bool drawn = false;
        for (int y = mark.top(); y <= mark.bottom() && !drawn; ++y)
            for (int x = mark.left(); x <= mark.right() && !drawn; ++x)
                drawn = shot.pixelColor(x, y).saturation() > 80;  // the marks are coloured, rows are not
        EXPECT_TRUE(drawn) << mark.x();
    }
}
