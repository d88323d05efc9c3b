// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "GuiTestSupport.h"
#include "dialogs/CropGeometry.h"
#include "dialogs/EditPreview.h"
#include "dialogs/RectTracker.h"
#include "dialogs/SpanSlider.h"
#include "dialogs/StillView.h"
#include "dialogs/TfrmCrop.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Checks cropping from the bare arithmetic up to a converted file. The geometry functions are
// tested first with plain numbers, then the dialog, in which the rectangle on the picture and the
// four number fields keep each other up to date, and last a whole conversion through the main
// window. Margins are given as top, left, bottom, right in pixels of the upright source picture,
// whatever size it is shown at. OK writes two sets into the file's record: the exact margins,
// which the dialog shows again, and even ones for the conversion. A dialog must have finished
// opening its clip before its fields are used, hence WaitOpened at the start of each test.
TEST(CropGeometry, FittingIntoThePreview) {
    struct Case {
        QSize picture, area;
        QRect fitted;
    } cases[] = {
        {{720, 576}, {360, 270}, {11, 0, 338, 270}},  // narrower: bars left and right
        {{640, 360}, {400, 300}, {0, 38, 400, 224}},  // wider: bars above and below
        {{640, 360}, {320, 180}, {0, 0, 320, 180}},   // same aspect
        {{640, 360}, {0, 0}, {}},
        {{0, 0}, {320, 180}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitRect(c.picture, c.area), c.fitted) << c.picture.width() << "x" << c.area.width();
}

TEST(CropGeometry, DraggingKeepsTheRectangleInsideAndLargeEnough) {
    const QSize source(640, 360);
    // On 640x360 these margins keep 560x320. A move adds to one margin what it takes from the
    // opposite one: by 10, -5 the left grows to 50 and the right falls to 30, while the top falls
    // to 15 and the bottom grows to 25. Dragging an edge changes that edge's margin alone.
    const TCropMargins start{20, 40, 20, 40};  // top, left, bottom, right
    struct Case {
        int grip, dx, dy;
        TCropMargins after;
    } cases[] = {
        {gripMove, 10, -5, {15, 50, 25, 30}},
        {gripMove, 100, 0, {20, 80, 20, 0}},     // stops at the right edge, same size
        {gripMove, -100, -100, {0, 0, 40, 80}},  // stops at the top left corner
        {gripLeft, -60, 0, {20, 0, 20, 40}},
        {gripLeft, 1000, 0, {20, 640 - 40 - kMinKept, 20, 40}},  // never narrower than kMinKept
        {gripRight, -30, 0, {20, 40, 20, 70}},
        {gripTop | gripRight, 10, 10, {30, 40, 20, 30}},
        {gripBottom, 0, -1000, {20, 40, 360 - 20 - kMinKept, 40}},
        {gripNone, 50, 50, start},
    };
    // Grips are bit flags, so a corner is two edges combined: top and right dragged by 10, 10
    // changes just those two margins. A drag that goes too far is cut back and not refused, and a
    // move stops at the border without shrinking the rectangle.
    for (const Case& c : cases)
        EXPECT_EQ(DragMargins(start, c.grip, c.dx, c.dy, source), c.after) << c.grip << " by " << c.dx << "," << c.dy;
}

TEST(CropGeometry, DrawingLimitingAndEvenMargins) {
    const QSize source(640, 360);
    EXPECT_EQ(MarginsBetween({600, 300}, {100, 50}, source), (TCropMargins{50, 100, 60, 40})) << "either direction";
    EXPECT_EQ(MarginsBetween({-20, -20}, {700, 400}, source), TCropMargins{}) << "limited to the picture";
    EXPECT_EQ(MarginsBetween({100, 100}, {101, 101}, source), (TCropMargins{100, 100, 360 - 100 - kMinKept, 640 - 100 - kMinKept}))
        << "a click makes the smallest rectangle";
    // A click in the last corner leaves no room to the right or below, so the smallest rectangle
    // extends up and to the left of the point.
    EXPECT_EQ(MarginsBetween({639, 359}, {639, 359}, source), (TCropMargins{360 - kMinKept, 640 - kMinKept, 0, 0}));
    // Negative margins become 0. Where two opposite margins leave too little, the top and left
    // ones are limited first and the others give way: a left margin of 700 is cut to the largest
    // possible, and the right one drops from 10 to 0.
    EXPECT_EQ(Limited({-4, 700, 500, 10}, source), (TCropMargins{0, 640 - kMinKept, 360 - kMinKept, 0}));
    // Rounds down, so the converted picture may keep one more line than was drawn, but loses none:
    // 11 becomes 10, and 1 becomes 0.
    for (const auto& [value, even] : {std::pair{11, 10}, {10, 10}, {1, 0}, {0, 0}}) EXPECT_EQ(EvenMargin(value), even);
}

class CropDialog : public ::testing::Test, public TGuiFixture {
protected:
    // The dialog edits the record in place, so the fixture owns the row and keeps it alive after
    // the dialog is gone. A second call destroys the earlier row, and with it all references to
    // it.
    TFileRow& rowFor(const std::string& clip) {
        TlvFilesRecord job;
        job.SourceFile = clip;
        row = std::make_unique<TFileRow>(job);
        return *row;
    }
    // The picture is delivered some time after the dialog opens and is null until then, so reading
    // it without this wait could fail by chance.
    static bool stillShown(TfrmCrop& dialog) {
        return QTest::qWaitFor([&] { return !dialog.imgPreview->Picture().isNull(); }, 10000);
    }
    // A point of the source picture where the tracker shows it.
    static QPoint shownAt(const TRectTracker& tracker, QPoint source) {
        // Scales within the shown picture and then adds its offset in the widget: with 640 source
        // pixels shown 320 wide, source x 80 lies 40 to the right of the picture's left edge. The
        // division drops fractions, and one shown pixel covers several source pixels, which is why
        // the tests below allow a difference of 2 or 3.
        const QRect v = tracker.VideoRect();
        return QPoint(v.left() + source.x() * v.width() / tracker.Source().width(),
                      v.top() + source.y() * v.height() / tracker.Source().height());
    }
    static void drag(QWidget* widget, QPoint from, QPoint to) {
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        // The stop halfway gives the tracker two moves in one drag, so an offset added up wrongly
        // from move to move would show.
        QTest::mouseMove(widget, (from + to) / 2);
        QTest::mouseMove(widget, to);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
    }
    std::unique_ptr<TFileRow> row;
};

TEST_F(CropDialog, ARectangleDrawnOnAPictureShownSmallerIsStoredInSourcePixels) {
    TfrmCrop dialog(rowFor(Clip("wide.mp4", 2, 640, 360)).Record);
    WaitOpened(*dialog.preview);
    EXPECT_EQ(dialog.preview->lblLength->text(), "2.000 Second") << "the crop dialog's length";
    dialog.show();
    dialog.resize(dialog.minimumSize());
    ASSERT_TRUE(stillShown(dialog));
    TRectTracker& tracker = *dialog.RectTracker;
    ASSERT_EQ(tracker.Source(), QSize(640, 360));
    ASSERT_LT(tracker.VideoRect().width(), 560) << "the picture is shown at another size";
    // Drawing from (80, 40) to (560, 320) leaves 640 - 560 = 80 on the right and 360 - 320 = 40 at
    // the bottom.
    drag(&tracker, shownAt(tracker, {80, 40}), shownAt(tracker, {560, 320}));
    const TCropMargins drawn = tracker.Margins();
    for (const auto& [margin, expected] : {std::pair{drawn.Left, 80}, {drawn.Right, 80}, {drawn.Top, 40}, {drawn.Bottom, 40}})
        EXPECT_NEAR(margin, expected, 2);
    EXPECT_EQ(dialog.spedLeft->value(), drawn.Left) << "the fields follow the rectangle";
    EXPECT_EQ(dialog.spedDown->value(), drawn.Bottom);

    // The right middle handle, 50 source pixels to the left.
    const QPoint rightHandle = shownAt(tracker, {640 - drawn.Right, 180});
    drag(&tracker, rightHandle, shownAt(tracker, {640 - drawn.Right - 50, 180}));
    EXPECT_NEAR(tracker.Margins().Right, drawn.Right + 50, 3);
    EXPECT_EQ(tracker.Margins().Left, drawn.Left);
    // Moving from the inside keeps the size.
    const TCropMargins before = tracker.Margins();
    // A drag by -40, 20 in source pixels. The sums of opposite margins have to match exactly,
    // because a move must not change the size by even one pixel; only the distance moved is
    // subject to rounding.
    drag(&tracker, shownAt(tracker, {300, 180}), shownAt(tracker, {260, 200}));
    EXPECT_EQ(tracker.Margins().Left + tracker.Margins().Right, before.Left + before.Right);
    EXPECT_EQ(tracker.Margins().Top + tracker.Margins().Bottom, before.Top + before.Bottom);
    EXPECT_NEAR(tracker.Margins().Left, before.Left - 40, 3);

    const TCropMargins m = tracker.Margins();
    dialog.btnOk->click();
    const TlvFilesRecord& job = row->Record;
    EXPECT_EQ((TCropMargins{job.CropTop, job.CropLeft, job.CropBottom, job.CropRight}),
              (TCropMargins{EvenMargin(m.Top), EvenMargin(m.Left), EvenMargin(m.Bottom), EvenMargin(m.Right)}));
    // The exact margins are kept beside the even ones, so opening the dialog again shows the
    // rectangle as it was drawn and not its rounded form.
    EXPECT_EQ((TCropMargins{job.CropUpPreview, job.CropLeftPreview, job.CropDownPreview, job.CropRightPreview}), m);
}

TEST_F(CropDialog, KeysAndFieldsMoveTheRectangleWithinThePicture) {
    TfrmCrop dialog(rowFor(Clip("small.mp4", 1, 160, 120)).Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    TRectTracker& tracker = *dialog.RectTracker;
    dialog.spedLeft->setValue(20);
    dialog.spedUp->setValue(10);
    EXPECT_EQ(tracker.Margins(), (TCropMargins{10, 20, 0, 0}));
    tracker.setFocus();
    // Plain arrows move the rectangle by 2 pixels; with Shift they pull in the right or the bottom
    // edge by 2. From 10, 20, 0, 0, Left gives 18 on the left and 2 on the right, Down does
    // nothing as the bottom margin is already 0, and the two Shift keys then raise the right
    // margin to 4 and the bottom one to 2.
    const std::pair<Qt::KeyboardModifiers, Qt::Key> keys[] = {{{}, Qt::Key_Left}, {{}, Qt::Key_Down},
        {Qt::ShiftModifier, Qt::Key_Left}, {Qt::ShiftModifier, Qt::Key_Up}};
    const TCropMargins after[] = {{10, 18, 0, 2}, {10, 18, 0, 2} /* already at the bottom */, {10, 18, 0, 4}, {10, 18, 2, 4}};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&tracker, keys[i].second, keys[i].first);
        EXPECT_EQ(tracker.Margins(), after[i]) << "key " << i;
    }
    EXPECT_EQ(dialog.spedRight->value(), 4) << "the fields follow the keys";
    dialog.spedRight->setValue(150);
    // The limit depends on the opposite margin: with 18 taken on the left, the right field can go
    // no further than what still leaves kMinKept of the 160 pixels.
    EXPECT_EQ(dialog.spedRight->value(), 160 - 18 - kMinKept) << "the field refuses a rectangle below the smallest size";
    dialog.btnReset->click();
    EXPECT_EQ(tracker.Margins(), TCropMargins{});
    EXPECT_EQ(dialog.spedUp->value(), 0);
}

TEST_F(CropDialog, CancelChangesNothingAndReopeningShowsTheStoredRectangle) {
    TFileRow& edited = rowFor(Clip("small.mp4", 1, 160, 120));
    edited.Record.CropUpPreview = 10;
    // One more than CropLeft below, so the dialog reveals which of the two it loads: the rectangle
    // must start at 21, the exact margin, and not at 20.
    edited.Record.CropLeftPreview = 21;
    edited.Record.CropTop = 10;
    edited.Record.CropLeft = 20;
    const TlvFilesRecord before = edited.Record;
    // The second dialog opens on the record the first one left behind, so it also shows that a
    // cancelled edit is not picked up later.
    for (const bool escape : {false, true}) {
        TfrmCrop dialog(edited.Record);
        WaitOpened(*dialog.preview);
        dialog.show();
        EXPECT_EQ(dialog.RectTracker->Margins(), (TCropMargins{10, 21, 0, 0}));
        dialog.spedDown->setValue(30);
        escape ? QTest::keyClick(&dialog, Qt::Key_Escape) : dialog.btnCancel->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(edited.Record, before) << (escape ? "Escape" : "Cancel");
    }
}

TEST_F(CropDialog, TheStillShowsTheStoredCropFrame) {
    TFileRow& edited = rowFor(Clip("small.mp4", 2, 160, 120));
    // Only the margins for the conversion are set, not the exact ones beside them, so a frame at
    // 20 and 10 in the still must come from these.
    edited.Record.CropLeft = 20;
    edited.Record.CropTop = 10;
    TfrmCrop dialog(edited.Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_TRUE(stillShown(dialog));
    const QImage still = dialog.imgPreview->Picture();
    ASSERT_EQ(still.size(), QSize(160, 120)) << "the still is the picture at its own size";
    // The points lie away from the corners, so each is crossed by one line only. The third, in the
    // middle, makes sure that the frame is an outline and not a filled area.
    EXPECT_EQ(still.pixel(20, 60), qRgb(0, 128, 0)) << "the frame's left line";
    EXPECT_EQ(still.pixel(80, 11), qRgb(0, 128, 0)) << "its top line";
    EXPECT_NE(still.pixel(80, 60), qRgb(0, 128, 0));
}

// A phone video (stored 160x120, shown turned a quarter clockwise) is shown
// and cropped upright: the fields, their bounds and the stored margins are
// those of the 120x160 picture.
TEST_F(CropDialog, APhoneVideoIsCroppedUpright) {
    TFileRow& edited = rowFor(TurnedClip("phone.mp4", 90));
    edited.Record.CropLeft = 20;
    TfrmCrop dialog(edited.Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_TRUE(stillShown(dialog));
    EXPECT_EQ(dialog.RectTracker->Source(), QSize(120, 160));
    const QImage still = dialog.imgPreview->Picture();
    ASSERT_EQ(still.size(), QSize(120, 160));
    // Averages a column over the 140 lines from 10 to 149, which evens out coding noise and keeps
    // clear of the top and bottom edges.
    auto green = [&](int x) {
        double sum = 0;
        for (int y = 10; y < 150; ++y) sum += qGreen(still.pixel(x, y));
        return sum / 140;
    };
    EXPECT_LT(green(115), 70) << "the stored top rows are on the right";
    EXPECT_GT(green(5), 180) << "the stored bottom rows on the left";
    EXPECT_EQ(still.pixel(20, 80), qRgb(0, 128, 0)) << "the stored crop frame, on the upright picture";

    // The limits follow the upright 120x160 picture. Taken from the stored 160x120 they would be
    // swapped, and the 130 set below would be refused.
    EXPECT_EQ(dialog.spedUp->maximum(), 160 - kMinKept);
    EXPECT_EQ(dialog.spedLeft->maximum(), 120 - kMinKept);
    dialog.spedUp->setValue(130);  // more than the stored picture is high
    dialog.spedLeft->setValue(11);
    dialog.btnOk->click();
    EXPECT_EQ(edited.Record.CropTop, 130);
    EXPECT_EQ(edited.Record.CropLeft, 10);
    EXPECT_EQ(edited.Record.CropUpPreview, 130);
}

// Paused and sought far from a key frame, the still is the picture of the
// time the dialog shows.
TEST_F(CropDialog, TheStillIsThePictureOfTheTimeShown) {
    const std::string clip = LongGroupClip("groups.mp4");
    TfrmCrop dialog(rowFor(clip).Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_TRUE(stillShown(dialog));
    TEditPreview& preview = *dialog.preview;
    // Paused first, as running playback would move the position on between the click and the
    // comparison.
    preview.imgbtnpause->click();
    // A slider can only be set to whole pixels, so the click lands near 6.3 s and the time
    // actually reached is returned. The checks below use that time; comparing with 6,300,000
    // itself could expect a neighbouring picture.
    const std::int64_t picture = ClickSliderAt(*preview.trcPreview, 6300000);
    ASSERT_NEAR(picture, 6300000, 300000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.lblPTS->text() == "Time:    " + PositionText(picture); }, 10000))
        << preview.lblPTS->text().toStdString();
    EXPECT_TRUE(ShowsPictureOf([&] { return dialog.imgPreview->Picture(); }, clip, picture));
}

TEST_F(CropDialog, WithoutAPictureThereIsNothingToCrop) {
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.durationSeconds = 1;
    const std::string tone = dir.file("tone.m4a").string();
    testsupport::makeClip(tone, spec);
    TFileRow& edited = rowFor(tone);
    // The record starts with a crop, so the zeros below show that OK clears it when the file has
    // no picture, and that they are not just the defaults.
    edited.Record.CropTop = 10;
    edited.Record.CropUpPreview = 10;
    TfrmCrop dialog(edited.Record);
    WaitOpened(*dialog.preview);
    EXPECT_FALSE(dialog.spedUp->isEnabled());
    EXPECT_FALSE(dialog.RectTracker->isEnabled());
    dialog.btnOk->click();
    EXPECT_EQ(edited.Record.CropTop, 0);
    EXPECT_EQ(edited.Record.CropUpPreview, 0);
}

// Through the main window and the batch: 40 pixels cut off each side, then
// stretched to the profile's size, keep nothing of the border.
TEST_F(CropDialog, ACroppedFileConvertsWithoutItsBorder) {
    TfrmMain window(Global());
    window.show();
    const std::string clip = Clip("crop.mp4", 1, 320, 180);
    AddAndWait(window, {QString::fromStdString(clip)});
    ASSERT_EQ(window.lvFiles->RowCount(), 1);
    window.optionPanel->cmbZoom->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, which Qt sends only when the user picks an
    // entry, so the signal is sent by hand for the choice to take effect.
    emit window.optionPanel->cmbZoom->activated(0);  // "full": stretched to the profile's size
    {
        // The block ends the dialog, and with it its preview of the clip, before the conversion
        // starts.
        TfrmCrop dialog(window.lvFiles->Row(0)->Record);
        WaitOpened(*dialog.preview);
        for (QSpinBox* s : {dialog.spedUp, dialog.spedDown, dialog.spedLeft, dialog.spedRight}) s->setValue(40);
        dialog.btnOk->click();
    }
    const TlvFilesRecord& job = window.lvFiles->Row(0)->Record;
    ASSERT_EQ((TCropMargins{job.CropTop, job.CropLeft, job.CropBottom, job.CropRight}), (TCropMargins{40, 40, 40, 40}));
    ASSERT_TRUE(ConvertAll(window));
    ASSERT_EQ(window.lvFiles->Row(0)->text(colProgress), "100%") << messages.said.join("\n").toStdString();
    const testsupport::TPicture out = testsupport::readPicture(OutDir() / "crop_(new).mp4", 0);
    const testsupport::TPicture source = testsupport::readPicture(clip, 0);
    // Cutting 40 from each side of 320x180 leaves 240x100 starting at (40, 40), which is the part
    // of the source the output should match.
    const double cropped = MeanGreyDistance(out, source, QRect(40, 40, 240, 100));
    EXPECT_LT(cropped, 8.0);
    // The small distance alone could come from a picture that looks much the same everywhere.
    // Comparing with the whole source, and with a crop of 30 instead of 40, shows that the measure
    // does tell a wrong crop apart.
    EXPECT_LT(cropped * 2, MeanGreyDistance(out, source)) << "the whole picture is much further off";
    EXPECT_LT(cropped * 2, MeanGreyDistance(out, source, QRect(30, 30, 260, 120))) << "and so is a smaller border";
}

}  // namespace
