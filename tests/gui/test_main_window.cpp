// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "GuiTestSupport.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "dialogs/EditPreview.h"
#include "dialogs/TfrmTrim.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/window/ProfileChooser.h"
#include "gui/window/TfrmMain.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Drives the main window through its own widgets: the profile chooser, the option panel, the file
// list and the buttons. Each test gets a new window on the fixture's settings, acts on it, then
// compares what the widgets show with what was written to the settings INI. Messages are not shown
// to anyone but collected in the fixture, which also supplies the answer to a question. Most
// choices are stored under the section of the current profile, so a test that changes the profile
// also changes where its values are read.
class MainWindow : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        QApplication::processEvents();
    }
    // A test may have left the answer at no, so it is set back to yes before the window goes. The
    // window is destroyed here, while the fixture it was built on is still whole.
    void TearDown() override {
        messages.answer = true;
        window.reset();
    }
    // A new IniFile for every call, so that a check reads what the window has written up to then.
    IniFile settings() const { return IniFile(window->Global().SettingsIniPath()); }
    std::string para(const char* key) const {
        return settings().ReadString(ProfileSection(window->chooser->CurrentCode()), key, "<none>");
    }

    std::unique_ptr<TfrmMain> window;
};

}  // namespace

TEST_F(MainWindow, FirstShowingOfAFreshInstall) {
    EXPECT_EQ(window->windowTitle().toStdString(), "Kolmo PSP Video Converter")
        << "the program's name once: the desktop adds nothing to a title that ends in it";
    EXPECT_EQ(window->chooser->CurrentCode(), 1);
    EXPECT_EQ(window->chooser->edt1->text(), "PSP MPEG-4 Normal Quality (*.mp4)") << "the profile that converts";
    EXPECT_EQ(window->edDirectory->text().toStdString(), (dir.path() / "videoconverter").string());
    EXPECT_EQ(window->optionPanel->cmbVideoEncoder->currentText(), "mpeg-4");
    EXPECT_EQ(window->optionPanel->cmbZoom->currentText(), "Letter Box");
    EXPECT_FALSE(window->btnStart->isEnabled()) << "nothing to convert yet";
}

TEST_F(MainWindow, ChoosingAProfileStoresItAndReloadsThePanel) {
    TProfileChooser& chooser = *window->chooser;
    chooser.Toggle();
    ASSERT_TRUE(chooser.ListVisible());
    ASSERT_EQ(chooser.List()->count(), 5) << "every category collapsed at first";
    chooser.ToggleRow(3);  // General Audio formates
    // The five categories and the seven profiles of the opened one.
    ASSERT_EQ(chooser.List()->count(), 12);
    // Row 3 is the opened category, so row 4 is its first profile.
    chooser.ActivateRow(4);  // MP3
    EXPECT_FALSE(chooser.ListVisible());
    EXPECT_EQ(settings().ReadString("settings", "FormatName", ""), "MP3 MPEG Layer-3 Audio (*.mp3)");
    EXPECT_EQ(settings().ReadInteger("settings", "FormatCode", -1), 300);
    EXPECT_FALSE(window->optionPanel->cmbVideoSize->isEnabled()) << "an audio profile has no video choices";
    EXPECT_EQ(window->optionPanel->cmbAudioEncoder->currentText(), "mp3");

    chooser.SaveCategoryStates();
    // The stored flag means collapsed: false for the category opened above, true for one left
    // closed. Each default is the opposite of the value expected, so a missing key fails the
    // check.
    EXPECT_FALSE(settings().ReadBool("lstformat", "3", true));
    EXPECT_TRUE(settings().ReadBool("lstformat", "0", false));
    // A second window on the same settings stands in for a restart.
    TfrmMain again(window->Global());
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.chooser->List()->count(), 12) << "the expanded category stays expanded";
    EXPECT_EQ(again.chooser->edt1->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
}

TEST_F(MainWindow, TheChooserWorksFromTheKeyboard) {
    TProfileChooser& chooser = *window->chooser;
    chooser.Toggle();
    QListWidget* list = chooser.List();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Right);  // expand Sony PSP
    // Five categories and the five profiles of the first. Two steps down from row 0 then reach row
    // 2, its second profile, which has code 1.
    ASSERT_EQ(list->count(), 10);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(chooser.CurrentCode(), 1);
    chooser.Toggle();
    QTest::keyClick(chooser.List(), Qt::Key_Escape);
    EXPECT_FALSE(chooser.ListVisible());
}

TEST_F(MainWindow, FrameSizeAndNumberFields) {
    TOptionPanel& panel = *window->optionPanel;
    // Both numbers are odd and each is lowered to the next even one: 321 becomes 320 and 241
    // becomes 240. The corrected size is put into the box and stored.
    panel.cmbVideoSize->setEditText("321x241");
    panel.CommitFrameSize();
    ASSERT_FALSE(messages.said.isEmpty());
    EXPECT_EQ(messages.said.last(), "Input Error!|Frame Size must be a multiple of 2.\nThe correct value:320x240");
    EXPECT_EQ(panel.cmbVideoSize->currentText(), "320x240");
    EXPECT_EQ(para("paraVideoSize"), "320x240");

    messages.said.clear();
    panel.cmbVideoBitRate->setFocus();
    QTest::keyClicks(panel.cmbVideoBitRate->lineEdit(), "abc");
    // Each of the three letters is refused by itself, with its own message and its own beep.
    EXPECT_EQ(messages.said.size(), 3);
    EXPECT_EQ(messages.said.value(0), "Warning|Please enter numerical.");
    EXPECT_EQ(messages.beeps, 3);
    EXPECT_FALSE(panel.cmbVideoBitRate->currentText().contains('a'));

    const int before = messages.beeps;
    panel.cmbVideoSize->lineEdit()->clear();
    // Eight keys are typed and seven are kept: the x after 48 is refused with one beep, and the 0
    // that follows it joins the 48.
    QTest::keyClicks(panel.cmbVideoSize->lineEdit(), "640x48x0");
    EXPECT_EQ(panel.cmbVideoSize->currentText(), "640x480") << "a second x is dropped";
    EXPECT_EQ(messages.beeps, before + 1);
}

TEST_F(MainWindow, ListChoicesWriteTheirMappedValues) {
    TOptionPanel& panel = *window->optionPanel;
    const int item = panel.cmbVolume->findText("150%");
    ASSERT_GE(item, 0);
    panel.cmbVolume->setCurrentIndex(item);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so
    // the test sends it itself. The value stored is a factor on a base of 256: 150% is 256 * 1.5 =
    // 384. The position in the list is stored beside it.
    emit panel.cmbVolume->activated(item);
    EXPECT_EQ(para("paraVolume"), "384");
    EXPECT_EQ(para("iVolume"), std::to_string(item));
    // The signal's index alone names the choice here; the box itself is not moved.
    emit panel.cmbVideoEncoder->activated(1);  // h264
    EXPECT_EQ(para("paraVideoEncoder"), "libx264");
    EXPECT_EQ(para("paraLevel"), "30") << "the H.264 extras come along";
    emit panel.cmbZoom->activated(2);
    EXPECT_EQ(para("paraZoom"), "pan");
}

TEST_F(MainWindow, DefaultRestoresTheProfilesChoices) {
    // A format INI of its own: a profile whose default audio encoder is the second one.
    const auto formatPath = dir.file("format.ini");
    IniFile format(formatPath.string());
    format.WriteString("formatInfo1", "VideoEncoder", "mpeg-4,h264");
    format.WriteString("formatInfo1", "AudioEncoder", "aac,mp3");
    // The index counts from 0, so 1 is mp3, the second name in the list above.
    format.WriteString("formatInfo1", "iAudioEncoder", "1");
    format.WriteString("formatInfo1", "FileExt", "mp4");
    // The path is changed in this copy, and a window of its own is built from it; the fixture's
    // window goes on with the usual formats.
    TGlobalObject global = Global();
    global.SetFormatIniPath(formatPath.string());
    TfrmMain own(global);
    own.show();
    QApplication::processEvents();
    // First a choice that differs from the default, so that the button has something to undo. The
    // box shows the short name, while the INI gets the encoder's: aac is stored as libfaac, mp3 as
    // libmp3lame.
    emit own.optionPanel->cmbAudioEncoder->activated(0);
    EXPECT_EQ(IniFile(global.SettingsIniPath()).ReadString("formatInfo1", "paraAudioEncoder", ""), "libfaac");
    own.optionPanel->btnDefault->click();
    EXPECT_EQ(own.optionPanel->cmbAudioEncoder->currentText(), "mp3");
    EXPECT_EQ(IniFile(global.SettingsIniPath()).ReadString("formatInfo1", "paraAudioEncoder", ""), "libmp3lame");
}

TEST_F(MainWindow, AddingFiles) {
    const QString a = QString::fromStdString(Clip("a.mp4")), b = QString::fromStdString(Clip("b.mp4"));
    // 95.7 s is one minute and 35.7 s, which the length column shows as 1:35.7.
    const QString c = QString::fromStdString(Clip("c.mp4", 95.7));
    AddAndWait(*window, {a, b, c});
    TFileList& list = *window->lvFiles;
    ASSERT_EQ(list.RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list.Row(i)->Checked());
        EXPECT_EQ(list.Row(i)->Record.FileNo, i);
    }
    EXPECT_EQ(list.SelectedIndex(), 0);
    EXPECT_EQ(list.Row(2)->text(colLength), "1:35.7") << "lengths as a clock shows them, with their tenth";
    EXPECT_EQ(list.Row(2)->text(colTrimmed), "1:35.7");
    EXPECT_EQ(list.Row(2)->toolTip(colLength), "95.7 seconds");
    EXPECT_EQ(list.Row(2)->text(colSource), "c.mp4") << "the name; the path is in the tooltip";
    EXPECT_EQ(list.Row(2)->toolTip(colSource), c);
    EXPECT_EQ(list.Row(0)->text(colDestination), "a_(new).mp4") << "the name the conversion will write";
    EXPECT_TRUE(window->btnStart->isEnabled());

    // Two different refusals: the first path is already listed and is dropped without a message;
    // the second, in capitals, names no file and is the only one reported.
    AddAndWait(*window, {a, a.toUpper()});
    EXPECT_EQ(list.RowCount(), 3) << "a listed path is not added again (another letter case names no file here)";
    ASSERT_EQ(messages.said.size(), 1) << "the file that could not be opened is named";
    EXPECT_TRUE(messages.said[0].contains("A.MP4")) << messages.said[0].toStdString();
}

TEST_F(MainWindow, RemoveClearAndCheckCommands) {
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4")), QString::fromStdString(Clip("b.mp4")),
                      QString::fromStdString(Clip("c.mp4"))});
    TFileList& list = *window->lvFiles;
    // Starts from a mixed state, so that reversing has to change rows in both directions.
    list.Row(1)->SetChecked(false);
    window->ReverseCheck();
    EXPECT_FALSE(list.Row(0)->Checked());
    EXPECT_TRUE(list.Row(1)->Checked());
    window->CheckAll(Qt::Checked);
    EXPECT_TRUE(list.Row(0)->Checked() && list.Row(2)->Checked());

    // Removing the last row moves the selection up to the new last one. Removing row 0 below keeps
    // the selection at index 0, where b.mp4 has moved up.
    list.setCurrentItem(list.Row(2));
    window->btnRemoveClick();
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.SelectedIndex(), 1) << "the new last row";
    list.setCurrentItem(list.Row(0));
    window->btnRemoveClick();
    EXPECT_EQ(list.SelectedIndex(), 0);
    EXPECT_TRUE(list.Row(0)->text(colSource).endsWith("b.mp4"));
    window->btnClearClick();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(window->btnRemove->isEnabled());
}

TEST_F(MainWindow, OutputFolderButtons) {
    std::vector<QUrl> opened;
    // Replaces the call that would open the folder on the desktop and keeps the address instead.
    window->OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    // Setting the text is enough to store the folder; no further step confirms it.
    window->edDirectory->setText((dir.path() / "out").c_str());
    EXPECT_EQ(settings().ReadString("settings", "OutPutDir", ""), (dir.path() / "out").string());
    window->btnOpenClick();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (dir.path() / "out").string());
    window->edDirectory->setText("");
    window->btnOpenClick();
    EXPECT_EQ(opened.size(), 1u) << "an empty field opens nothing";
}

TEST_F(MainWindow, StartWithNothingCheckedWarns) {
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4"))});
    // Files are checked when added, so the mark has to be taken off to reach the warning.
    window->CheckAll(Qt::Unchecked);
    window->btnStartClick();
    EXPECT_EQ(messages.said.last(), "Warning|Please select a file by clicking the check box!");
    EXPECT_FALSE(window->Converting());
}

TEST_F(MainWindow, CloseAnsweredNoKeepsTheWindow) {
    messages.answer = false;
    // close() returns false when the window refuses the close event, which the answer no makes it
    // do.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(messages.said.last(), "Warning|Do you really want to exit?");
    messages.answer = true;
    EXPECT_TRUE(window->close());
}

// The full stop depends on the last character: a letter gets one, other punctuation is left alone,
// and an empty text stays empty.
TEST(ExceptionText, AFullStopIsAddedAfterALetter) {
    EXPECT_EQ(ExceptionMessageText("Cannot open"), "Cannot open.");
    EXPECT_EQ(ExceptionMessageText("Stop!"), "Stop!");
    EXPECT_EQ(ExceptionMessageText("Done."), "Done.");
    EXPECT_EQ(ExceptionMessageText(""), "");
}

// Quality, speed and fit to size are written as the builder reads them, and
// the list's Size column follows them.
TEST_F(MainWindow, QualitySpeedAndFitSizeFollowTheEncoder) {
    TProfileChooser& chooser = *window->chooser;
    chooser.Toggle();
    chooser.ToggleRow(4);    // Modern devices and web
    // The category is at row 4 and its profiles begin at row 5, so row 7 is the third of them,
    // with code 402.
    chooser.ActivateRow(7);  // H.265/HEVC Video 1080p
    ASSERT_EQ(settings().ReadInteger("settings", "FormatCode", -1), 402);
    TOptionPanel& panel = *window->optionPanel;
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 8.0))});
    TFileRow& row = *window->lvFiles->Row(0);
    // 4160 kbit/s for 8 s is 33,280 kbit, or 4.16 million bytes, so a megabyte here is a million
    // bytes.
    EXPECT_EQ(row.text(colSize).toStdString(), "4.2 MB") << "(4000 + 160) kbit/s for 8 s and the container";

    EXPECT_TRUE(panel.cmbSpeed->isEnabled());
    EXPECT_EQ(panel.cmbSpeed->currentText(), "medium") << "the profile's measured default";
    emit panel.cmbSpeed->activated(0);
    EXPECT_EQ(para("paraSpeed"), "faster");

    ASSERT_TRUE(panel.ckQuality->isEnabled());
    EXPECT_FALSE(panel.ckQuality->isChecked()) << "the bit rate, as before";
    // Changing the check mark from code also emits its signal, so the factor is stored at once,
    // without a click.
    panel.ckQuality->setChecked(true);
    EXPECT_EQ(para("paraQuality"), "28") << "x265's usual rate factor";
    EXPECT_FALSE(panel.cmbVideoBitRate->isEnabled()) << "no bit rate to aim at";
    EXPECT_EQ(panel.lblQuality->text(), "CRF 28");
    EXPECT_EQ(row.text(colSize), "varies");
    panel.trcQuality->setValue(22);
    EXPECT_EQ(para("paraQuality"), "22");
    panel.ckQuality->setChecked(false);
    // Switching quality off stores an empty value, which hands the choice back to the bit rate.
    EXPECT_EQ(para("paraQuality"), "");
    EXPECT_TRUE(panel.cmbVideoBitRate->isEnabled());

    panel.spnFitSize->setValue(5);
    EXPECT_EQ(para("paraFitSize"), "5.0");
    EXPECT_EQ(row.text(colSize), "5.0 MB");

    chooser.Toggle();
    // The category opened earlier lies below this one, so rows 3 and 4 are still where they were
    // in a closed list.
    chooser.ToggleRow(3);    // General Audio formates
    chooser.ActivateRow(4);  // MP3
    EXPECT_FALSE(panel.ckQuality->isEnabled()) << "sound has no picture quality";
    EXPECT_FALSE(panel.cmbSpeed->isEnabled());
}

// A question the window asks about a row (Fit to Size, Trim) is answered
// through its signal while the window goes on: when the list has changed
// meanwhile (the row before it removed), the answer goes to the row it was
// asked about, found again by its identity, and to no other.
TEST_F(MainWindow, AnAnswerThatComesAfterTheListChangedGoesToItsRow) {
    // One question: the command that opens it, a function that fills in and accepts its window,
    // and a test of whether a row's record took the answer.
    struct Case {
        const char* name;
        void (TfrmMain::*ask)();
        std::function<void(QWidget*)> answer;
        std::function<bool(const TlvFilesRecord&)> changed;
    };
    const Case cases[] = {
        {"Fit to Size", &TfrmMain::FitSizeClick,
         [](QWidget* w) {
             auto* question = qobject_cast<QInputDialog*>(w);
             ASSERT_NE(question, nullptr);
             question->setDoubleValue(7.5);
             question->accept();
         },
         [](const TlvFilesRecord& r) { return r.FitSizeMB == 7.5; }},
        {"Trim", &TfrmMain::TrimClick,
         [](QWidget* w) {
             auto* trim = qobject_cast<TfrmTrim*>(w);
             ASSERT_NE(trim, nullptr);
             // The trim window opens its clip in the background, so the test waits for it before
             // it sets the ends. They are in microseconds: 0.5 s and 1.5 s of a 2 s clip.
             ASSERT_TRUE(QTest::qWaitFor([&] { return trim->preview->IsOpen(); }, 10000));
             trim->SetStart(500000);
             trim->SetEnd(1500000);
             trim->btnOk->click();
         },
         [](const TlvFilesRecord& r) { return r.TrimStart == 500000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with new rows, so that an edit from the case before cannot pass for
        // this one's answer.
        window->btnClearClick();
        AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 2.0)), QString::fromStdString(Clip("b.mp4", 2.0)),
                             QString::fromStdString(Clip("c.mp4", 2.0))});
        ASSERT_EQ(window->lvFiles->RowCount(), 3);
        // The source is kept because the row's index is about to change.
        const QString asked = window->lvFiles->Row(1)->Source();
        window->lvFiles->setCurrentItem(window->lvFiles->Row(1));
        (window.get()->*c.ask)();
        QWidget* open = QApplication::activeModalWidget();
        ASSERT_NE(open, nullptr) << "the question is open and the call has returned";
        // takeTopLevelItem hands the row over to the caller, who has to delete it. The row asked
        // about moves from index 1 to 0, and c.mp4 moves to index 1, where an answer given by
        // index would land.
        delete window->lvFiles->takeTopLevelItem(0);  // the list changes under the question
        // A failed ASSERT inside the answer only leaves that function. The question then stays
        // open, and the wait below ends the test after its 10 seconds.
        c.answer(open);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
        ASSERT_EQ(window->lvFiles->RowCount(), 2);
        EXPECT_EQ(window->lvFiles->Row(0)->Source(), asked);
        EXPECT_TRUE(c.changed(window->lvFiles->Row(0)->Record)) << "the row asked about took the answer";
        EXPECT_FALSE(c.changed(window->lvFiles->Row(1)->Record)) << "the row now in its place did not";
    }
}
