// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "GuiTestSupport.h"
#include "app/batch/TrimmedLength.h"
#include "dialogs/EditPreview.h"
#include "dialogs/SpanSlider.h"
#include "dialogs/TfrmTrim.h"
#include "dialogs/TrimSpan.h"
#include "gui/window/FileList.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "support/PictureReader.h"
#include "widgets/QtVideoSurface.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Trimming is checked from the arithmetic up to a converted file, with times in microseconds, so
// this constant is one second. Tables of cases run first over the plain functions that turn a span
// into a stored trim and back. The dialog is then driven on generated clips, and it edits the
// record of the row it was given only when OK is accepted. The dialog tests therefore wait for the
// preview to open, set a span, and read the row's record. The last tests go through the main
// window, one of them on to the batch's output.
constexpr std::int64_t kSecond = 1000000;

TEST(TrimArithmetic, WhatOkStores) {
    const std::int64_t minute = 60 * kSecond;
    struct Case {
        TTrimSpan span;
        std::int64_t duration;
        // The stored result holds the start, the length (0 stands for "to the end") and the whole
        // seconds, rounded down. From 10 s to 999 µs short of the minute gives 0 and 50. One
        // microsecond earlier the end is real: the length is 49999000 µs, which is 49 whole
        // seconds.
        TTrimResult stored;
    } cases[] = {
        {{10 * kSecond, 30 * kSecond}, minute, {10 * kSecond, 20 * kSecond, 20}},
        {{10 * kSecond, minute - 999}, minute, {10 * kSecond, 0, 50}},       // within 1 ms of the end
        {{10 * kSecond, minute - 1000}, minute, {10 * kSecond, minute - 1000 - 10 * kSecond, 49}},
        {{0, minute}, minute, {0, 0, 60}},                                   // the whole file
        {{10 * kSecond, minute + kSecond}, minute, {10 * kSecond, 0, 50}},   // past the end: to the end
        {{0, 0}, 0, {0, 0, 0}},                                              // nothing could be played
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoredTrim(c.span, c.duration), c.stored) << c.span.Start << ".." << c.span.End;
}

// The shortest span that can be stored is 1000 µs; 999 is refused. With a duration of 0 only the
// span 0 to 0 passes.
TEST(TrimArithmetic, WhichSpansCanBeStored) {
    struct Case {
        TTrimSpan span;
        std::int64_t duration;
        bool storable;
    } cases[] = {
        {{30 * kSecond, 10 * kSecond}, 60 * kSecond, false},  // end before start
        {{10 * kSecond, 10 * kSecond}, 60 * kSecond, false},  // empty
        {{10 * kSecond, 10 * kSecond + 999}, 60 * kSecond, false},
        {{10 * kSecond, 10 * kSecond + 1000}, 60 * kSecond, true},
        {{0, 0}, 0, true},  // no file: clears the trim
        {{0, kSecond}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanStore(c.span, c.duration), c.storable) << c.span.Start << ".." << c.span.End;
}

TEST(TrimArithmetic, TheRecordsSpan) {
    struct Case {
        // A length of 0 runs to the end, and a negative start reads as 0. Both ends are held
        // within the duration: 50 s + 20 s would be 70 s and becomes 60 s, and a start of 70 s in
        // a 60 s file leaves an empty span at its end.
        std::int64_t trimStart, trimLength;
        TTrimSpan span;
    } cases[] = {
        {0, 0, {0, 60 * kSecond}},
        {-1, 0, {0, 60 * kSecond}},                                // no trim
        {10 * kSecond, 20 * kSecond, {10 * kSecond, 30 * kSecond}},
        {50 * kSecond, 20 * kSecond, {50 * kSecond, 60 * kSecond}},  // longer than the file
        {70 * kSecond, 0, {60 * kSecond, 60 * kSecond}},           // the file got shorter
    };
    for (const Case& c : cases) {
        TlvFilesRecord job;
        job.TrimStart = c.trimStart;
        job.TrimLength = c.trimLength;
        EXPECT_EQ(SpanOfRecord(job, 60 * kSecond), c.span) << c.trimStart << "+" << c.trimLength;
    }
}

TEST(TrimArithmetic, TypedTimes) {
    // Fields count from the right: seconds, then minutes, then hours, so 01:02:03.456 is 3600 +
    // 120 + 3.456 s. Leading fields may be left out, but a fourth one is refused. Blanks around
    // the text are ignored, and what lies below a millisecond is dropped, so 1.0004 s reads as
    // 1000000. Bad text gives no value rather than 0, which would be a valid time.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"00:00:10.000", 10 * kSecond}, {"01:02:03.456", 3723456000}, {"2:03.5", 123500000},
        {"75", 75 * kSecond},           {" 0:00:01.0004 ", 1000000},  {"1:2:3:4", std::nullopt},
        {"ten", std::nullopt},          {"", std::nullopt},           {"-5", std::nullopt},
    };
    for (const auto& [text, us] : cases) EXPECT_EQ(ParseTimeText(text), us) << text;
    EXPECT_EQ(ParseTimeText(PositionText(3723456000)), 3723456000) << "what the fields show reads back";
}

// The fixture owns the row whose record the dialogs edit, so the record outlives a dialog made in
// the test's body.
class TrimDialog : public ::testing::Test, public TGuiFixture {
protected:
    // A row for a clip of that many seconds, its trim as given.
    TFileRow& rowFor(double seconds, std::int64_t trimStart = 0, std::int64_t trimLength = 0) {
        TlvFilesRecord job;
        job.SourceFile = Clip("clip.mp4", seconds);
        job.Duration = static_cast<int>(seconds);
        job.TrimStart = trimStart;
        job.TrimLength = trimLength;
        // This destroys the row of an earlier call, so references to it and dialogs on its record
        // must be gone by then. The loop over Cancel and Escape keeps to that, as its dialog ends
        // with each pass.
        row = std::make_unique<TFileRow>(job);
        // The cell gets the full duration even when a trim is given; a test that needs the trimmed
        // value there sets it itself.
        row->setText(colTrimmed, QString::number(job.Duration));
        return *row;
    }
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        // Key clicks alone do not finish an entry: a line edit emits this on Enter or when it
        // loses the focus. Enter would also reach the dialog's OK, so the signal is emitted
        // directly.
        emit field->editingFinished();
    }
    std::unique_ptr<TFileRow> row;
};

TEST_F(TrimDialog, TheChosenSpanIsStoredAndListed) {
    TfrmTrim dialog(rowFor(60).Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_EQ(dialog.preview->Duration(), 60 * kSecond);
    EXPECT_EQ(dialog.edtEnd->text(), "00:01:00.000") << "a record without trim selects the whole file";
    type(dialog.edtStart, "00:00:10.000");
    type(dialog.edtEnd, "0:30");
    EXPECT_EQ(dialog.edtTrimLength->text(), "00:00:20.000");
    // The slider marks the span as fractions of the duration, which is why the exact 60 s is
    // asserted first: 10 s is 10/60 and 30 s is 30/60.
    EXPECT_DOUBLE_EQ(dialog.preview->trcPreview->SpanFrom(), 10.0 / 60);
    EXPECT_DOUBLE_EQ(dialog.preview->trcPreview->SpanTo(), 30.0 / 60);
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(row->Record.TrimStart, 10000000);
    EXPECT_EQ(row->Record.TrimLength, 20000000);
    EXPECT_EQ(SecondsWithFraction(TrimmedLength(row->Record)), "20");
}

TEST_F(TrimDialog, AnEndWithinAMillisecondOfTheFilesEndMeansToTheEnd) {
    TfrmTrim dialog(rowFor(6).Record);
    WaitOpened(*dialog.preview);
    dialog.SetStart(2 * kSecond);
    // 500 µs short of the end is inside the millisecond that counts as the end, so the stored
    // length is 0 and the converted part is 6 - 2 = 4 s.
    dialog.SetEnd(dialog.preview->Duration() - 500);
    dialog.btnOk->click();
    EXPECT_EQ(row->Record.TrimStart, 2 * kSecond);
    EXPECT_EQ(row->Record.TrimLength, 0);
    EXPECT_EQ(SecondsWithFraction(TrimmedLength(row->Record)), "4") << "what converts: from the start to the end";
}

TEST_F(TrimDialog, AnEndBeforeTheStartCannotBeStored) {
    TfrmTrim dialog(rowFor(6).Record);
    WaitOpened(*dialog.preview);
    // The dialog has to be shown, because isVisible() is false for a child of a hidden window and
    // the checks on the hint would mean nothing.
    dialog.show();
    // Setting the start past the end is accepted as it stands; crossed values only disable OK and
    // show the hint until a later change puts them in order.
    dialog.SetStart(4 * kSecond);
    dialog.SetEnd(2 * kSecond);
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    EXPECT_TRUE(dialog.lblHint->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Enter does not store a span that cannot convert";
    EXPECT_EQ(row->Record.TrimStart, 0);
    EXPECT_EQ(row->Record.TrimLength, 0);
    dialog.SetEnd(5 * kSecond);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    EXPECT_FALSE(dialog.lblHint->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(row->Record.TrimStart, 4 * kSecond);
    EXPECT_EQ(row->Record.TrimLength, kSecond);
}

TEST_F(TrimDialog, CancelAndEscapeChangeNothing) {
    for (const bool escape : {false, true}) {
        TFileRow& edited = rowFor(20, 5 * kSecond, 10 * kSecond);
        edited.setText(colTrimmed, "10");
        // A copy, not a reference: it is compared with the live record after the dialog was given
        // another span, 1 s to 19 s instead of 5 s to 15 s.
        const TlvFilesRecord before = edited.Record;
        TfrmTrim dialog(edited.Record);
        WaitOpened(*dialog.preview);
        dialog.show();
        EXPECT_EQ(dialog.edtStart->text(), "00:00:05.000") << "the stored span is shown again";
        EXPECT_EQ(dialog.edtEnd->text(), "00:00:15.000");
        dialog.SetStart(kSecond);
        dialog.SetEnd(19 * kSecond);
        escape ? QTest::keyClick(&dialog, Qt::Key_Escape) : dialog.btnCancel->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(edited.Record, before) << (escape ? "Escape" : "Cancel");
        EXPECT_EQ(edited.text(colTrimmed), "10");
    }
}

TEST_F(TrimDialog, AFileThatCannotBePlayedKeepsItsStoredSpan) {
    TFileRow& edited = rowFor(20, 5 * kSecond, 10 * kSecond);
    // The path still exists but its content cannot be decoded. Without a duration, the span 0 to 0
    // counts as storable and clears a trim, so this checks that OK leaves the stored 5 s and 10 s
    // alone.
    std::ofstream(edited.Record.SourceFile, std::ios::trunc) << "no longer a video";
    const TlvFilesRecord before = edited.Record;
    TfrmTrim dialog(edited.Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    QTest::qWait(300);
    dialog.btnOk->click();
    EXPECT_EQ(edited.Record, before);
}

TEST_F(TrimDialog, SetStartAndSetEndTakeThePictureOnDisplay) {
    TfrmTrim dialog(rowFor(6).Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    // Playing past 0.3 s first makes the start differ from the 0 that an untouched dialog already
    // has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.preview->Position() > 3 * kSecond / 10; }, 10000));
    // Paused, the position stands still, so the value read next and the one Set Start takes are
    // the same picture's.
    dialog.preview->imgbtnpause->click();
    const std::int64_t start = dialog.preview->Position();
    dialog.btnOk1->click();
    EXPECT_EQ(dialog.Span().Start, start);
    EXPECT_EQ(dialog.edtStart->text(), PositionText(start));
    dialog.preview->imgbtnPlay->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.preview->Position() > start + kSecond / 2; }, 10000));
    // Taken while the preview plays, so the exact time is not known and only its place after the
    // start is checked.
    dialog.btnOk2->click();
    EXPECT_GT(dialog.Span().End, start);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
}

// Paused, a click on the slider shows the picture of its time even far from
// a key frame; Set Start takes that picture's time, within a picture of
// where the handle was clicked and stays.
TEST_F(TrimDialog, SetStartAfterAClickOnTheSliderTakesThePictureOfItsTime) {
    TlvFilesRecord job;
    job.SourceFile = LongGroupClip("groups.mp4");
    row = std::make_unique<TFileRow>(job);
    TfrmTrim dialog(row->Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    TEditPreview& preview = *dialog.preview;
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.Position() > 0; }, 10000));
    preview.imgbtnpause->click();
    // The click yields the time of the picture it leads to, which can differ from 5.5 s; the
    // checks that follow use that time, not the one asked for.
    const std::int64_t picture = ClickSliderAt(*preview.trcPreview, 5500000);
    ASSERT_NEAR(picture, 5500000, 300000);
    // The label changes when the sought picture arrives. Set Start must wait for it, or it could
    // take the picture shown before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.lblPTS->text() == "Time:    " + PositionText(picture); }, 10000))
        << preview.lblPTS->text().toStdString();
    EXPECT_TRUE(ShowsPictureOf([&] { return preview.pan1->Picture(); }, job.SourceFile, picture));
    dialog.btnOk1->click();
    EXPECT_EQ(dialog.Span().Start, picture);
    EXPECT_LT(std::llabs(SliderTime(preview.trcPreview->value()) - picture), 100000);
    EXPECT_TRUE(preview.Paused());
}

// The preview block every editing dialog shows.
TEST_F(TrimDialog, ThePreviewSeeksRewindsAtTheEndAndDrawsAgainAfterPlay) {
    TfrmTrim dialog(rowFor(1).Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    TEditPreview& preview = *dialog.preview;
    // Counts the pictures handed to the hook; atomic, so the count holds whichever thread calls
    // it.
    std::atomic<int> hooked{0};
    preview.SetFrameHook([&](Bitmap24&, std::int64_t) { ++hooked; });
    EXPECT_EQ(preview.lblLength->text(), "Duration:    00:00:01.000");
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Space);
    EXPECT_TRUE(preview.Paused()) << "Space pauses";
    EXPECT_TRUE(preview.imgbtnPlay->isEnabled());
    EXPECT_FALSE(preview.imgbtnpause->isEnabled());

    QSignalSpy ends(&preview, &TEditPreview::endReached);  // before the end can come
    // Setting the value does not emit sliderReleased, so the release is emitted by hand. Three
    // quarters of the 1 s clip is 750000 µs; the check for 700000 leaves room for the picture's
    // own time.
    preview.trcPreview->setValue(preview.trcPreview->maximum() * 3 / 4);
    emit preview.trcPreview->sliderReleased();
    QTest::keyClick(&dialog, Qt::Key_Space);
    EXPECT_FALSE(preview.Paused()) << "Space plays";
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.Position() >= 700000; }, 10000)) << "the release seeked";

    // wait() sees only signals emitted after it is called, so an end that has already come is
    // looked for in the count first.
    ASSERT_TRUE(ends.count() > 0 || ends.wait(10000));
    EXPECT_TRUE(preview.Ended());
    EXPECT_TRUE(preview.Paused()) << "rewound and paused";
    EXPECT_TRUE(preview.imgbtnPlay->isEnabled());
    EXPECT_TRUE(preview.lblPTS->text().startsWith("Time:    00:00:00.")) << preview.lblPTS->text().toStdString();

    // The slider still seeks: the picture of the time chosen, drawn by the hook.
    ASSERT_TRUE(preview.trcPreview->isEnabled());
    // The count is read before the seek, so that a picture drawn at once is still noticed.
    int before = hooked.load();
    preview.trcPreview->setValue(preview.trcPreview->maximum() / 2);
    emit preview.trcPreview->sliderReleased();
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.lblPTS->text().startsWith("Time:    00:00:00.5"); }, 10000))
        << preview.lblPTS->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hooked.load() > before; }, 10000)) << "the hook draws the seeked picture";
    EXPECT_TRUE(preview.Paused());

    before = hooked.load();
    preview.imgbtnPlay->click();
    EXPECT_FALSE(preview.Ended());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hooked.load() > before; }, 10000)) << "the hook draws again after Play";
    // The hook refers to the local counter, which is destroyed before the dialog, so it is taken
    // off and the preview stopped while the counter still exists.
    preview.SetFrameHook({});
    preview.Stop(true);
}

// Through the main window and the batch: the converted file is the chosen
// two seconds, and starts with the picture of second 2.
TEST_F(TrimDialog, ATrimmedFileConvertsOnlyItsSpan) {
    TfrmMain window(Global());
    window.show();
    const std::string clip = Clip("six.mp4", 6, 160, 120);
    AddAndWait(window, {QString::fromStdString(clip)});
    ASSERT_EQ(window.lvFiles->RowCount(), 1);
    {
        // The block ends the dialog, and its preview of the clip, before the batch starts on the
        // same file.
        TfrmTrim dialog(window.lvFiles->Row(0)->Record);
        WaitOpened(*dialog.preview);
        dialog.SetStart(2 * kSecond);
        dialog.SetEnd(4 * kSecond);
        dialog.btnOk->click();
    }
    EXPECT_EQ(SecondsWithFraction(TrimmedLength(window.lvFiles->Row(0)->Record)), "2");
    ASSERT_TRUE(ConvertAll(window));
    ASSERT_EQ(window.lvFiles->Row(0)->text(colProgress), "100%") << messages.said.join("\n").toStdString();
    const std::filesystem::path out = OutDir() / "six_(new).mp4";
    EXPECT_NEAR(testsupport::readClip(out).durationSeconds(), 2.0, 0.1);

    // The output's first picture against the source's pictures around
    // second 2: the one of second 2 is the nearest.
    const testsupport::TPicture first = testsupport::readPicture(out, 0);
    // A smaller result means more alike. Times 0.2 s to either side catch a cut that is slightly
    // off, and time 0 catches a start that was ignored.
    auto distance = [&](double t) { return MeanGreyDistance(first, testsupport::readPicture(clip, t)); };
    const double atTwo = distance(2.0);
    EXPECT_LT(atTwo, distance(1.8));
    EXPECT_LT(atTwo, distance(2.2));
    EXPECT_LT(atTwo, distance(0.0));
}

TEST_F(TrimDialog, TheMainWindowOpensTheEditingDialogsFromItsMenus) {
    TfrmMain window(Global());
    // Entries are found by their whole text, mnemonic sign included, so moving an & in the menu
    // breaks the lookup. In Qt a doubled && shows as one ampersand.
    const std::pair<QString, QKeySequence> commands[] = {
        {"&Trim", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"&Crop", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"&Video Effect && Water Mark", QKeySequence(Qt::CTRL | Qt::Key_E)}};
    for (const auto& [text, key] : commands) {
        QAction* found = nullptr;
        for (QAction* a : window.popupMenu->actions())
            if (a->text() == text) found = a;
        ASSERT_NE(found, nullptr) << text.toStdString() << " is in the pop-up menu";
        EXPECT_EQ(found->shortcut(), key);
    }
}

}  // namespace
