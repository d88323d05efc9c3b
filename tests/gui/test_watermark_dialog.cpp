// SPDX-License-Identifier: GPL-2.0-or-later
// The effects and watermark dialog: what it shows of a record, what OK and
// Cancel leave in it, and the live preview.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include "GuiTestSupport.h"
#include "dialogs/EditPreview.h"
#include "dialogs/SliderField.h"
#include "dialogs/TfrmWaterMark.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"
#include "widgets/QtVideoSurface.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Tests the dialog against one file's record: the controls start from the record, OK writes them
// back, Cancel drops them, and the preview follows each change. The fixture makes a short silent
// clip and a row for it, and the dialog works on that row's record. A test waits with WaitOpened
// before it relies on the preview, and with picturesShown before it measures what is drawn. The
// last test reaches the dialog through the main window's shortcut instead.
class WaterMarkDialog : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        testsupport::ClipSpec spec;
        // With 160 by 120 pixels the percentages used below give whole pixels, such as 25% of 160
        // = 40.
        spec.width = 160;
        spec.height = 120;
        spec.durationSeconds = 4.0;
        spec.audio = false;
        source = dir.file("clip.mp4").string();
        testsupport::makeClip(source, spec);
        TlvFilesRecord record;
        record.SourceFile = source;
        row = std::make_unique<TFileRow>(record);
    }

    // Waits until the preview has shown a few pictures drawn by the dialog.
    bool picturesShown(TfrmWaterMark& dialog, int count = 3) {
        // PicturesShown is a running count. To wait for new pictures, pass the present count plus
        // the number wanted.
        return QTest::qWaitFor([&] { return dialog.preview->pan1->PicturesShown() >= count; }, 10000);
    }

    std::string source;
    std::unique_ptr<TFileRow> row;
};

}  // namespace

TEST(WaterMarkTexts, TheTitleShortensLongPaths) {
    EXPECT_EQ(WaterMarkTitle("/v/a.mp4"), "Water Mark  /v/a.mp4");
    const QString longPath = "/videos/" + QString(60, 'x') + ".mkv";
    // The path has 8 + 60 + 4 = 72 characters. Its first 50 are kept, which is the folder and 42
    // of the x's, followed by three dots and the extension.
    EXPECT_EQ(WaterMarkTitle(longPath), "Water Mark  " + longPath.left(50) + "...mkv");
}

TEST_F(WaterMarkDialog, ShowsTheRecordAndOkStoresWhatWasChosen) {
    TlvFilesRecord& job = row->Record;
    job.WatermarkText = "Holiday";
    // The first three flags are bold, italic and underline. Ticking ckItalic below turns the
    // second one on, and the others must come through OK as they are here.
    job.WatermarkFont = {"DejaVu Sans", 30, 0xFFFF00, true, false, true, false};
    job.TextHorizPos = 10;
    job.TextVertPos = 80;
    job.Brightness = 300;
    job.TransparentStyle = 2;
    job.ProcessText = true;
    TfrmWaterMark dialog(row->Record);
    WaitOpened(*dialog.preview);
    // The last digit is left open because the encoded clip need not be exactly 4 seconds long.
    EXPECT_TRUE(dialog.preview->lblLength->text().contains(QRegularExpression("^0:00:0[0-9]$")))
        << "H:MM:SS: " << dialog.preview->lblLength->text().toStdString();
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Water Mark  " + QString::fromStdString(source));
    EXPECT_EQ(dialog.edtText->text(), "Holiday");
    EXPECT_EQ(dialog.cmbSize->currentText(), "30");
    EXPECT_EQ(dialog.cmbColor->currentText(), "Yellow");
    EXPECT_TRUE(dialog.ckBold->isChecked());
    EXPECT_TRUE(dialog.ckUnderline->isChecked());
    EXPECT_EQ(dialog.TextHoriz->Value(), 10);
    EXPECT_EQ(dialog.TextVert->field->value(), 80) << "the field mirrors the slider";
    EXPECT_EQ(dialog.Brightness->Value(), 300);
    EXPECT_TRUE(dialog.rbStyle2->isChecked());
    EXPECT_TRUE(dialog.ckProcessText->isChecked());
    EXPECT_FALSE(dialog.ImageAlpha->isEnabled()) << "no image: its settings wait";

    ASSERT_TRUE(picturesShown(dialog));
    // This goes through the number field while the other settings go through SetValue, so both
    // ways of entering a value are covered.
    dialog.TextHoriz->field->setValue(50);
    dialog.Contrast->SetValue(-20);
    dialog.ckItalic->setChecked(true);
    // Stands in for the file dialog, which would otherwise wait for a user. It answers at once,
    // inside the click on btnBrows.
    dialog.AskForImage = [&](TAnswered<QString> answered) { answered(QString::fromStdString(source)); };  // any existing file
    dialog.btnBrows->click();
    dialog.ImageHoriz->SetValue(25);
    dialog.ImageVert->SetValue(50);
    dialog.btnOk->click();

    EXPECT_EQ(job.TextHorizPos, 50);
    EXPECT_EQ(job.TextX, 80) << "50% of the 160-pixel picture";
    EXPECT_EQ(job.TextY, 96) << "80% of 120";
    EXPECT_EQ(job.WatermarkFont, (TFontSpec{"DejaVu Sans", 30, 0xFFFF00, true, true, true, false}));
    EXPECT_EQ(job.Contrast, -20);
    EXPECT_EQ(job.WatermarkImage, source);
    // Positions are stored in pixels of the picture as well: 25% of 160 is 40, and 50% of 120 is
    // 60.
    EXPECT_EQ(job.ImageX, 40);
    EXPECT_EQ(job.ImageY, 60);
    // Settings that were not touched in the dialog must survive OK with the values they came with.
    EXPECT_EQ(job.TransparentStyle, 2);
    EXPECT_EQ(job.Brightness, 300);
}

TEST_F(WaterMarkDialog, CancelChangesNothing) {
    row->Record.Saturation = 100;
    // A full copy, so that the comparison at the end covers every field that the record's == looks
    // at and not just the ones edited here.
    const TlvFilesRecord before = row->Record;
    TfrmWaterMark dialog(row->Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    dialog.edtText->setText("Not wanted");
    // Reset acts on the controls alone: Saturation goes from 100 to 255 in the dialog, while the
    // record must still hold 100 after Cancel.
    dialog.btnReset->click();
    dialog.Exposure->SetValue(200);
    EXPECT_EQ(dialog.Saturation->Value(), 255) << "Reset";
    dialog.btnCancel->click();
    EXPECT_EQ(row->Record, before);
}

TEST_F(WaterMarkDialog, ClearButtonsEmptyTheirWatermark) {
    row->Record.WatermarkText = "x";
    row->Record.TextHorizPos = 30;
    row->Record.WatermarkImage = source;
    row->Record.ImageVertPos = 40;
    row->Record.ImageAlpha = 200;
    TfrmWaterMark dialog(row->Record);
    WaitOpened(*dialog.preview);
    EXPECT_TRUE(dialog.ImageAlpha->isEnabled());
    EXPECT_TRUE(dialog.TextHoriz->isEnabled());
    dialog.btnClearText->click();
    dialog.btnClearImage->click();
    EXPECT_TRUE(dialog.edtText->text().isEmpty());
    EXPECT_FALSE(dialog.TextHoriz->isEnabled());
    EXPECT_EQ(dialog.TextHoriz->Value(), 0);
    EXPECT_TRUE(dialog.edtImage->text().isEmpty());
    EXPECT_EQ(dialog.ImageVert->Value(), 0);
    // Clearing puts the alpha back to its default of 125, whereas the positions go back to 0.
    EXPECT_EQ(dialog.ImageAlpha->Value(), 125);
    EXPECT_FALSE(dialog.ImageAlpha->isEnabled());
    EXPECT_TRUE(dialog.LiveValues().Effects.IsNeutral());
}

TEST_F(WaterMarkDialog, ThePreviewShowsEveryChangeAtOnce) {
    TfrmWaterMark dialog(row->Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_TRUE(picturesShown(dialog));
    dialog.preview->Pause();
    // Leaves time for a picture already on its way when Pause was called, so that the grey
    // measured next belongs to a picture at rest.
    QTest::qWait(200);
    const double plain = MeanGrey(dialog.preview->pan1->Shown());
    dialog.preview->Play();
    dialog.Brightness->SetValue(512);
    // The count is taken after the change. Waiting for three more pictures makes sure that the one
    // measured was drawn with the new brightness, even if an older one was still under way.
    const int shown = dialog.preview->pan1->PicturesShown();
    ASSERT_TRUE(picturesShown(dialog, shown + 3));
    const double brighter = MeanGrey(dialog.preview->pan1->Shown());
    EXPECT_GT(brighter, plain + 30) << plain << " -> " << brighter;
}

// Paused, the picture on display is drawn again with every change.
TEST_F(WaterMarkDialog, APausedPreviewRedrawsWhenAChoiceChanges) {
    TfrmWaterMark dialog(row->Record);
    WaitOpened(*dialog.preview);
    dialog.show();
    ASSERT_TRUE(picturesShown(dialog));
    dialog.preview->Pause();
    const double plain = MeanGrey(dialog.preview->pan1->Picture());
    // While paused no further pictures play, so a brighter one can only come from drawing the
    // present picture again. The redraw may come later than this call, hence the wait.
    dialog.Brightness->SetValue(512);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MeanGrey(dialog.preview->pan1->Picture()) > plain + 30; }, 10000));
    dialog.btnReset->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(MeanGrey(dialog.preview->pan1->Picture()) - plain) < 3; }, 10000))
        << "drawn from the picture as decoded, not over the brighter one";
    // The preview's own state and the player's are both checked, because a redraw must not set
    // either of them playing.
    EXPECT_TRUE(dialog.preview->Paused());
    EXPECT_TRUE(dialog.preview->FFPlayer.IsPaused());
}

TEST_F(WaterMarkDialog, CtrlEOpensItForTheSelectedRow) {
    TfrmMain window(Global());
    window.show();
    AddAndWait(window, {QString::fromStdString(source)});
    QAction* action = nullptr;
    // The action is found by its shortcut, so the test does not depend on its name or its place in
    // a menu.
    for (QAction* a : window.findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E)) action = a;
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(window.popupMenu->actions().contains(action)) << "in the pop-up menu too";
    bool opened = false;
    QTimer poll;  // the dialog opens and the action returns: look for it
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmWaterMark*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before the key is sent: handling the key may run events, and a further timeout
        // would enter this lambda again.
        poll.stop();
        opened = true;
        // Gives Escape something to discard. Without a change, the final check for 255 would prove
        // nothing.
        dialog->Brightness->SetValue(100);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    poll.start(20);
    action->trigger();
    // Both conditions are needed: before the dialog opens there is no modal widget either.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened && QApplication::activeModalWidget() == nullptr; }, 10000));
    EXPECT_EQ(window.lvFiles->Row(0)->Record.Brightness, 255) << "Escape cancels";
}
