// SPDX-License-Identifier: GPL-2.0-or-later
// My profiles in the desktop application: saved from the main window's Tools
// menu, listed first in the chooser, chosen back into the option panel,
// renamed, exported, deleted and imported.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <fstream>

#include "GuiTestSupport.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "gui/window/OptionPanel.h"
#include "gui/window/ProfileChooser.h"
#include "gui/window/TfrmMain.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Drives the main window and its profile chooser through the life of one saved profile, with the
// chooser's text and file questions answered by stubs instead of dialogs. The stubs read typed and
// file at the moment they are asked, so a test sets these before it calls the action. What the
// user would have chosen goes through the settings file that the window's own global object names.
class MyProfilesChooser : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        QApplication::processEvents();
        // Answered at once, as a dialog's signal would answer.
        chooser().AskText = [this](const QString&, const QString&, const QString&, TAnswered<QString> answered) {
            answered(typed);
        };
        // The flag is ignored, so an export and a later import get the same path unless file is
        // changed between them.
        chooser().AskFile = [this](bool, TAnswered<QString> answered) { answered(file); };
    }
    // Destroys the window while typed and file, which its callbacks reach through this, still
    // exist.
    void TearDown() override { window.reset(); }

    TProfileChooser& chooser() { return *window->chooser; }
    IniFile settings() const { return IniFile(window->Global().SettingsIniPath()); }
    // The user's own choice, as the panel's frame size list writes it.
    void chooseSize(const QString& size) {
        QComboBox* combo = window->optionPanel->cmbVideoSize;
        // An unknown size gives index -1, which would also be stored below, so size must be an
        // entry of the list.
        combo->setCurrentIndex(combo->findText(size));
        settings().WriteString("formatInfo1", "paraVideoSize", size.toStdString());
        settings().WriteString("formatInfo1", "iVideoSize", std::to_string(combo->currentIndex()));
    }
    QStringList rows() {
        QStringList texts;
        for (int i = 0; i < chooser().List()->count(); ++i) texts << chooser().List()->item(i)->text();
        return texts;
    }

    std::unique_ptr<TfrmMain> window;
    QString typed, file;
};

}  // namespace

TEST_F(MyProfilesChooser, SavedChosenRenamedDeletedAndImportedAgain) {
    chooseSize("480x272");
    typed = "Travel";
    QAction* save = window->findChild<QAction*>("actSaveMyProfile");
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_EQ(chooser().edt1->text(), "My: Travel");
    ASSERT_GE(rows().size(), 2);
    EXPECT_EQ(rows().mid(0, 3), (QStringList{"My profiles", "My: Travel", "Sony PSP"}));

    // Another profile, and other choices for the base meanwhile.
    chooser().ToggleRow(2);
    // Row 2 is the "Sony PSP" category, toggled to list its profiles; row 3 is then one of them,
    // with code 0.
    chooser().ActivateRow(3);
    EXPECT_EQ(chooser().CurrentCode(), 0);
    // The stored base setting no longer holds the saved 480x272, so choosing row 1 has to bring it
    // back.
    settings().WriteString("formatInfo1", "paraVideoSize", "720x480");
    chooser().ActivateRow(1);
    EXPECT_EQ(chooser().CurrentCode(), 1) << "the base profile converts";
    EXPECT_EQ(chooser().edt1->text(), "My: Travel");
    EXPECT_EQ(window->optionPanel->cmbVideoSize->currentText(), "480x272") << "the saved choice is back in the panel";

    typed = "Trip";
    chooser().RenameMyProfile();
    EXPECT_EQ(chooser().edt1->text(), "My: Trip") << "the chosen one was renamed";
    EXPECT_TRUE(rows().contains("My: Trip"));

    file = QString::fromStdString(dir.file("trip.ini").string());
    chooser().ExportMyProfile();
    // The temporary stream closes at the end of this statement, so the import below reads a
    // complete file.
    std::ofstream(dir.file("bad.ini")) << "[My profile]\nName=Bad\nBase=77\n";
    file = QString::fromStdString(dir.file("bad.ini").string());
    messages.said.clear();
    chooser().ImportMyProfile();
    ASSERT_EQ(messages.said.size(), 1);
    EXPECT_TRUE(messages.said[0].contains("base profile 77 is not in the catalogue")) << messages.said[0].toStdString();
    EXPECT_FALSE(rows().contains("My: Bad"));

    chooser().DeleteMyProfile();
    EXPECT_FALSE(rows().contains("My profiles")) << "no My profile left, no category";
    EXPECT_EQ(chooser().edt1->text(), "PSP MPEG-4 Normal Quality (*.mp4)");
    // This file was exported before the deletion, so the import has to restore the profile from
    // it.
    file = QString::fromStdString(dir.file("trip.ini").string());
    chooser().ImportMyProfile();
    EXPECT_TRUE(rows().contains("My: Trip"));
}
