// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/TfmDirectory.h"
#include "dialogs/TfrmPreference.h"
#include "gui/window/FileList.h"
#include "gui/shell/Skins.h"
#include "gui/help/HelpWindow.h"
#include "gui/window/TfrmMain.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Checks the preference dialog against the settings file, then the output folder check with its
// chooser, and last the main window's skins, shortcuts and menus. In the dialog tests FormShow
// loads the controls from the file, the test changes them, OK writes them back, and the file or a
// second dialog shows the result. Questions and links that would leave the program go to callbacks
// which answer from fixture fields or record what was asked. The folder tests put made-up
// filesystem facts in place of the real ones, except where a real mount or temporary folder is
// used.
class Preferences : public ::testing::Test, public TGuiFixture {
protected:
    Preferences() : global(Global()), dialog(global, nullptr) {
        // Reads chosen when asked, so a test can change the answer between clicks; an empty string
        // stands for a cancelled chooser.
        dialog.AskForFolder = [this](const QString&, TAnswered<QString> answered) { answered(chosen); };
        // Keeps the plain path without the file scheme, so it compares directly with a folder
        // name.
        dialog.OpenUrl = [this](const QUrl& url) { opened << url.toLocalFile(); };
    }
    IniFile settings() const { return IniFile(global.SettingsIniPath()); }
    // Each key's stored number, case-blind names.
    void expectStored(std::initializer_list<std::pair<const char*, int>> values) const {
        // A missing key reads as -99, a number no test expects, so a value that was not written
        // fails instead of passing as a default.
        for (const auto& [key, value] : values)
            EXPECT_EQ(settings().ReadInteger("settings", key, -99), value) << key;
    }

    // Declared before dialog because members are built in this order and the dialog's constructor
    // is given this object.
    TGlobalObject global;
    TfrmPreference dialog;
    QString chosen;
    QStringList opened;
};

}  // namespace

TEST_F(Preferences, EveryControlIsWrittenAndReadBack) {
    // No settings file has been written yet, so the values checked next are the ones a first start
    // shows.
    dialog.FormShow();
    EXPECT_EQ(dialog.edtSnapDirectory->text().toStdString(), DefaultOutputDir());
    EXPECT_TRUE(dialog.ckFullSize->isChecked() && dialog.ckSmallSize->isChecked() && dialog.ckBmp->isChecked() &&
                dialog.ckJpg->isChecked());
    EXPECT_EQ(dialog.spedCmp->value(), 90) << "a still without blocks";
    EXPECT_EQ(dialog.Priority(), 1);
    EXPECT_TRUE(dialog.ckKeepList->isChecked()) << "the file list is kept unless turned off";
    EXPECT_FALSE(dialog.ckSalvage->isChecked()) << "damaged files fail unless their part is wanted";

    const std::string folder = (dir.path() / "shots").string();
    dialog.edtSnapDirectory->setText(QString::fromStdString(folder));
    // Small size and BMP can be switched off here because full size and JPG, the other box of each
    // pair, stay checked.
    dialog.ckSmallSize->click();
    dialog.ckBmp->click();
    // Just the slider is moved; the stored 77 shows that the linked quality controls end up as one
    // value.
    dialog.trcCmp->setValue(77);
    dialog.SetPriority(3);
    dialog.ckKeepList->click();
    dialog.ckSalvage->click();
    dialog.btnOk->click();
    EXPECT_EQ(settings().ReadString("settings", "snapoutputdir", ""), folder);
    expectStored({{"snapSmallSize", 0}, {"snapFullSize", 1}, {"snapBmp", 0}, {"snapJpg", 1}, {"jpgCmp", 77},
                  {"priority", 3}, {"KeepFileList", 0}, {"SalvageDamaged", 1}});

    // A second dialog shares no control state with the first, so what it shows has come through
    // the settings file.
    TfrmPreference again(global, nullptr);
    again.FormShow();
    EXPECT_EQ(again.edtSnapDirectory->text().toStdString(), folder);
    EXPECT_FALSE(again.ckSmallSize->isChecked());
    EXPECT_FALSE(again.ckBmp->isChecked());
    EXPECT_EQ(again.spedCmp->value(), 77);
    EXPECT_EQ(again.trcCmp->value(), 77);
    EXPECT_EQ(again.Priority(), 3);
    EXPECT_FALSE(again.ckKeepList->isChecked());
    EXPECT_TRUE(again.ckSalvage->isChecked());
}

// The buttons read as in the editing dialogs; the priorities are listed
// from Normal down to Idle, each still stored by its number.
TEST_F(Preferences, ButtonsAsElsewhereAndPrioritiesInOrder) {
    // An empty dialog with the common buttons serves as the reference, so the test compares
    // captions without fixing their wording.
    QDialog editing;
    const TDialogButtons usual = MakeDialogButtons(&editing, {});
    EXPECT_EQ(dialog.btnOk->text(), usual.btnOk->text());
    EXPECT_EQ(dialog.btnCancel->text(), usual.btnCancel->text());
    EXPECT_EQ(dialog.btnDefault->text(), usual.btnDefault->text());
    QStringList shown;
    const QLayout* row = dialog.rdGrpPriority->layout();
    // Relies on the row holding nothing but radio buttons: for another item the cast gives null
    // and the call to text would crash.
    for (int i = 0; i < row->count(); ++i) shown << qobject_cast<QRadioButton*>(row->itemAt(i)->widget())->text();
    EXPECT_EQ(shown, (QStringList{"Normal", "Lower", "Lowest", "Idle"}));
    dialog.FormShow();
    // Idle is at position 3 but is stored as 0, so a mix-up of position and number would show
    // here.
    dialog.findChild<QRadioButton*>("rdPriority0")->click();  // Idle, the last in the row
    dialog.btnOk->click();
    expectStored({{"priority", 0}});
}

TEST_F(Preferences, OneSizeAndOneFormatStayChecked) {
    // Pointers to members let one table name the boxes; each pair appears in both orders, so
    // either box is tried as the last one left.
    const struct {
        QCheckBox* TfrmPreference::*clicked;
        QCheckBox* TfrmPreference::*other;
    } pairs[] = {{&TfrmPreference::ckFullSize, &TfrmPreference::ckSmallSize},
                 {&TfrmPreference::ckSmallSize, &TfrmPreference::ckFullSize},
                 {&TfrmPreference::ckBmp, &TfrmPreference::ckJpg},
                 {&TfrmPreference::ckJpg, &TfrmPreference::ckBmp}};
    for (const auto& p : pairs) {
        // Loads the controls again for each pair. Nothing is stored in this test, so the four
        // boxes start checked; without this the second pair would start with small size off, as
        // the first pair leaves it.
        dialog.FormShow();
        QCheckBox *clicked = dialog.*p.clicked, *other = dialog.*p.other;
        SCOPED_TRACE(clicked->objectName().toStdString());
        clicked->click();
        EXPECT_FALSE(clicked->isChecked()) << "unchecking is fine while the other is on";
        other->click();
        EXPECT_TRUE(other->isChecked()) << "the last one of the pair stays checked";
        // With the first box on again the second is no longer the last one, so the next click may
        // uncheck it.
        clicked->click();
        other->click();
        EXPECT_FALSE(other->isChecked());
    }
}

TEST_F(Preferences, TheQualityControlsFollowEachOtherAndJpg) {
    dialog.FormShow();
    dialog.trcCmp->setValue(55);
    EXPECT_EQ(dialog.spedCmp->value(), 55);
    dialog.spedCmp->setValue(3);
    EXPECT_EQ(dialog.trcCmp->value(), 3);
    EXPECT_TRUE(dialog.spedCmp->findChild<QLineEdit*>()->isReadOnly()) << "no typing";
    // JPG can be switched off since BMP is still checked; the quality has no use without JPG, so
    // both controls are disabled.
    dialog.ckJpg->click();
    EXPECT_FALSE(dialog.spedCmp->isEnabled());
    EXPECT_FALSE(dialog.trcCmp->isEnabled());
    dialog.ckJpg->click();
    EXPECT_TRUE(dialog.trcCmp->isEnabled());
    // These values go straight into the file, past the limits of the controls, to test what
    // loading makes of them: quality 500 becomes 100, and priority 9 becomes 1.
    settings().WriteInteger("settings", "jpgCmp", 500);
    settings().WriteInteger("settings", "snapJpg", 0);
    settings().WriteInteger("settings", "Priority", 9);
    dialog.FormShow();
    EXPECT_EQ(dialog.spedCmp->value(), 100) << "kept within 1..100";
    EXPECT_FALSE(dialog.trcCmp->isEnabled());
    EXPECT_EQ(dialog.Priority(), 1) << "an unknown priority shows Normal";
}

TEST_F(Preferences, DefaultChangesOnlyTheControlsUntilOk) {
    dialog.FormShow();
    dialog.btnDefaultClick();
    dialog.btnCancel->click();
    // The settings file has not existed so far in this test, so even a single key written by
    // Cancel would show.
    EXPECT_FALSE(std::filesystem::exists(global.SettingsIniPath())) << "Cancel writes nothing";
    dialog.FormShow();
    dialog.btnDefaultClick();
    dialog.btnOk->click();
    // These differ from what an empty file gives: there the four boxes start checked, while
    // Default leaves just BMP and full size on.
    expectStored({{"snapJpg", 0}, {"snapSmallSize", 0}, {"snapBmp", 1}, {"snapFullSize", 1}, {"jpgCmp", 90},
                  {"priority", 1}});
}

TEST_F(Preferences, SimultaneousConversionsRoundTrip) {
    dialog.FormShow();
    EXPECT_EQ(dialog.spedThreads->value(), 1) << "one at a time unless chosen";
    EXPECT_EQ(dialog.spedThreads->minimum(), 1);
    EXPECT_EQ(dialog.spedThreads->maximum(), 8);
    dialog.spedThreads->setValue(3);
    dialog.btnOk->click();
    expectStored({{"ThreadCount", 3}});
    TfrmPreference again(global, nullptr);
    again.FormShow();
    EXPECT_EQ(again.spedThreads->value(), 3);
    // Default followed by Cancel changes the control to 1 but leaves the stored 3 alone.
    again.btnDefaultClick();
    EXPECT_EQ(again.spedThreads->value(), 1);
    again.btnCancel->click();
    expectStored({{"ThreadCount", 3}});
    // Unlike the quality, a thread count out of range is not moved to the nearest limit: 40 gives
    // 1, not the maximum of 8.
    settings().WriteInteger("settings", "ThreadCount", 40);
    again.FormShow();
    EXPECT_EQ(again.spedThreads->value(), 1) << "a value out of range reads as one";
}

TEST_F(Preferences, BrowsStoresTheFolderAtOnceAndOpenShowsIt) {
    dialog.FormShow();
    chosen = QString::fromStdString((dir.path() / "pictures").string());
    dialog.btnBrows->click();
    // Cancel does not take the folder back, because the browse button has already stored it.
    dialog.btnCancel->click();
    EXPECT_EQ(settings().ReadString("settings", "SnapOutPutDir", ""), chosen.toStdString());
    dialog.FormShow();
    EXPECT_EQ(dialog.edtSnapDirectory->text(), chosen);
    // The folder was named but not created by the test, so opening it has to create it first.
    dialog.btnOpen->click();
    EXPECT_EQ(opened, QStringList{chosen});
    EXPECT_TRUE(std::filesystem::is_directory(chosen.toStdString())) << "made so that there is something to show";

    chosen.clear();  // the chooser was cancelled
    dialog.btnBrows->click();
    // A cancelled choice must leave the earlier folder in the field, not replace it with an empty
    // path.
    EXPECT_EQ(dialog.edtSnapDirectory->text().toStdString(), (dir.path() / "pictures").string());
}

// The folder chooser on stub filesystems: optical and read-only media are
// refused with the same message, and the chooser stays open.
TEST_F(Preferences, TheFolderChooserRefusesOpticalAndReadOnlyMedia) {
    TfmDirectory chooser("Kolmo PSP Video Converter", nullptr);
    const std::string folder = dir.path().string();
    // The facts are given as optical, then read-only. Either one alone is enough for a refusal,
    // while a filesystem whose facts can't be found is accepted.
    const struct {
        const char* name;
        std::optional<TFilesystemFacts> facts;
        bool refused;
    } cases[] = {{"iso9660", TFilesystemFacts{true, true}, true},
                 {"udf written", TFilesystemFacts{true, false}, true},
                 {"read-only mount", TFilesystemFacts{false, true}, true},
                 {"writable disk", TFilesystemFacts{false, false}, false},
                 {"unknown filesystem", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.said.clear();
        // Set anew in each round, since the callback holds a reference to the current case.
        chooser.QueryFilesystem = [&](const std::string&) { return c.facts; };
        // Needed in each round: an accepted folder closes the chooser, and the visibility check
        // below means nothing unless it was open.
        chooser.show();
        chooser.SelectFolder(QString::fromStdString(folder));
        // Makes sure the selection has taken hold, so that a refusal below is about this folder
        // and not another one.
        ASSERT_EQ(chooser.CurrentFolder().toStdString(), folder);
        chooser.btnOkClick();
        EXPECT_EQ(chooser.SelectedDir.isEmpty(), c.refused);
        EXPECT_EQ(chooser.isVisible(), c.refused);
        EXPECT_EQ(messages.said, c.refused ? QStringList{"Kolmo PSP Video Converter|Output folder cannot be located "
                                                         "in CD-ROM.Please select another folder."}
                                           : QStringList{});
    }
}

TEST(FolderCheck, AFolderThatCannotBeMadeSaysWhy) {
    testsupport::TempDir dir;
    // A plain file where a parent folder is needed makes creation fail whatever rights the user
    // has, so the test also works for root.
    std::ofstream(dir.file("plain")) << "x";
    const auto disk = [](const std::string&) { return std::optional<TFilesystemFacts>(TFilesystemFacts{}); };
    const TFolderCheck blocked = CheckOutputFolder(dir.file("plain").string() + "/sub", disk);
    EXPECT_EQ(blocked.Verdict, TFolderVerdict::CannotCreate);
    EXPECT_FALSE(blocked.Reason.empty());
    // Neither level exists yet, so the check must create both of them before the folder is usable.
    const TFolderCheck made = CheckOutputFolder(dir.file("new/deeper").string(), disk);
    EXPECT_TRUE(made.Usable());
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("new/deeper")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("new/deeper"))) << "the write test leaves nothing behind";
    // The query is asked about the nearest folder that exists.
    std::string asked;
    // None of a, b and c exists, so the search for an existing folder climbs from a/b/c up to the
    // temporary folder itself.
    CheckOutputFolder(dir.file("a/b/c").string(), [&](const std::string& path) {
        asked = path;
        return std::optional<TFilesystemFacts>(TFilesystemFacts{true, false});
    });
    EXPECT_EQ(asked, dir.path().string());
    EXPECT_FALSE(std::filesystem::exists(dir.file("a"))) << "nothing is made on refused media";
}

namespace {

// A read-only bind mount of a folder, taken down again at the end (needs the
// right to mount: the test is skipped without it).
class TReadOnlyBind {
public:
    // Works in two steps because Linux ignores the read-only flag on the call that creates a bind
    // mount; a remount of the target has to set it.
    TReadOnlyBind(const std::string& source, const std::string& target) : target_(target) {
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            // Read straight after the failed call, before another call can change errno.
            error = std::strerror(errno);
            return;
        }
        // Set before the remount, so that the destructor also takes down a mount which could not
        // be made read-only.
        mounted_ = true;
        if (mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error = std::strerror(errno);
    }
    ~TReadOnlyBind() {
        // A lazy unmount detaches the folder at once even if something still has it in use.
        if (mounted_) umount2(target_.c_str(), MNT_DETACH);
    }
    // Empty when both steps succeeded; otherwise the system's reason, which the test prints when
    // it skips.
    std::string error;

private:
    std::string target_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(Preferences, AReadOnlyBindMountIsRefused) {
    std::filesystem::create_directories(dir.file("source"));
    std::filesystem::create_directories(dir.file("mounted"));
    // A local of the test body, so the mount is gone before the fixture and its temporary folder
    // are destroyed.
    const TReadOnlyBind bind(dir.file("source").string(), dir.file("mounted").string());
    if (!bind.error.empty()) GTEST_SKIP() << "no read-only bind mount here: " << bind.error;
    const auto facts = QueryFilesystem(dir.file("mounted").string());
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->ReadOnly);
    // The folder "new" does not exist, so the read-only state is found on its parent. A read-only
    // mount gets the same verdict as optical media.
    EXPECT_EQ(CheckOutputFolder(dir.file("mounted/new").string()).Verdict, TFolderVerdict::OnOpticalMedia);

    TfmDirectory chooser("Kolmo PSP Video Converter", nullptr);
    chooser.show();
    chooser.SelectFolder(QString::fromStdString(dir.file("mounted").string()));
    chooser.btnOkClick();
    EXPECT_TRUE(chooser.SelectedDir.isEmpty());
    EXPECT_EQ(messages.said.size(), 1);
    // The read-only flag belongs to the mount and not to the files, so the same folder is accepted
    // by its own path.
    chooser.SelectFolder(QString::fromStdString(dir.file("source").string()));
    chooser.btnOkClick();
    EXPECT_EQ(chooser.SelectedDir.toStdString(), dir.file("source").string()) << "the same folder, writable";
}

// Uses the real query, so it depends on the temporary folder being on a writable disk that is not
// optical.
TEST(FolderCheck, TheRealFilesystemOfATemporaryFolderIsUsable) {
    testsupport::TempDir dir;
    const auto facts = QueryFilesystem(dir.path().string());
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->Optical);
    EXPECT_TRUE(CheckOutputFolder(dir.path().string()).Usable());
}

namespace {

// Gives a test a main window built from settings of its choice and records the addresses it would
// open. A test calls make first, and may call it again to imitate a new start on the same settings
// file.
class ShellWindow : public ::testing::Test, public TGuiFixture {
protected:
    void make(TGlobalObject global) {
        // On a second call the new window is built before the assignment destroys the old one, so
        // the two exist together for a moment. Pointers taken from the old window are invalid
        // afterwards.
        window = std::make_unique<TfrmMain>(global);
        window->OpenUrl = [this](const QUrl& url) { opened << url.toString(); };
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override { window.reset(); }
    QAction* actionFor(const QKeySequence& key) const {
        // Looks through each action's whole list of shortcuts, not just the first, and gives null
        // if none has the key.
        for (QAction* a : window->findChildren<QAction*>())
            if (a->shortcuts().contains(key)) return a;
        return nullptr;
    }

    std::unique_ptr<TfrmMain> window;
    QStringList opened;
};

}  // namespace

TEST_F(ShellWindow, SkinsAreChosenStoredAndShown) {
    make(Global());
    EXPECT_EQ(window->Skin(), 0);
    EXPECT_TRUE(window->skinActions[0]->isChecked());
    EXPECT_FALSE(std::filesystem::exists(window->Global().SettingsIniPath())) << "start-up stores nothing";
    window->skinActions[2]->trigger();  // Orange
    EXPECT_EQ(window->Skin(), 2);
    EXPECT_EQ(IniFile(window->Global().SettingsIniPath()).ReadInteger("settings", "skinIndex", -1), 2);
    // Two empty rows are enough: the stripe is looked for on the second one.
    for (int i = 0; i < 2; ++i) window->lvFiles->addTopLevelItem(new TFileRow(TlvFilesRecord{}));
    window->lvFiles->BuildColumns();
    // A selected or current row could be painted in its own colour over the stripe, so both states
    // are cleared before the picture is taken.
    window->lvFiles->clearSelection();
    window->lvFiles->setCurrentItem(nullptr);
    const QImage list = window->lvFiles->viewport()->grab().toImage();
    const QRect second = window->lvFiles->visualItemRect(window->lvFiles->Row(1));
    // A row can be wider than the visible list, so x is limited to the picture. With a right edge
    // of 799 and a picture 600 wide, min(799, 599) - 2 gives 597.
    const int x = std::min(second.right(), list.width() - 1) - 2;  // inside the row as the list shows it
    EXPECT_EQ(list.pixelColor(x, second.center().y()), QColor(248, 242, 224)) << "Orange stripe";
    EXPECT_EQ(window->styleSheet(), SkinStyleSheet(2));
    for (QAction* a : window->skinActions) EXPECT_EQ(a->isChecked(), a == window->skinActions[2]);
    // The key is removed as a probe: if choosing the current skin stored it again, the key would
    // be back.
    IniFile(window->Global().SettingsIniPath()).DeleteKey("settings", "skinIndex");
    window->skinActions[2]->trigger();
    EXPECT_FALSE(IniFile(window->Global().SettingsIniPath()).ValueExists("settings", "skinIndex"))
        << "choosing the skin in force does nothing";

    // Written past the window, so the next one can learn of skin 5 only from the file.
    IniFile(window->Global().SettingsIniPath()).WriteInteger("settings", "skinIndex", 5);
    make(Global());
    EXPECT_EQ(window->Skin(), 5) << "start-up applies the stored skin";
    EXPECT_TRUE(window->skinActions[5]->isChecked());
}

// Luminance contrast as the accessibility guidelines define it.
double contrast(const QColor& a, const QColor& b) { return ContrastRatio(a, b); }

TEST(Skins, EverySkinKeepsItsTextReadable) {
    for (int i = 0; i < kSkinCount; ++i) {
        SCOPED_TRACE(SkinNames()[i].toStdString());
        const TSkinColours& c = SkinColours(i);
        // 4.5 is the usual minimum contrast for normal text and 7 the stricter level, asked of
        // plain text on the main backgrounds and stripes.
        EXPECT_GE(contrast(c.onAccent, c.accent), 4.5) << "selected menu items, pressed buttons";
        EXPECT_GE(contrast(c.text, c.ground), 7.0);
        EXPECT_GE(contrast(c.text, c.panel), 7.0) << "menu bar, headers";
        EXPECT_GE(contrast(c.border, c.ground), 4.5) << "group titles";
        // The stripe comes from the file list and not from the skin's colour set, so a changed
        // skin has to be checked against it as well.
        EXPECT_GE(contrast(c.text, TFileList::StripeColour(i)), 7.0) << "striped rows";
        EXPECT_GE(contrast(c.text, c.select), 4.5) << "the selected row";
        EXPECT_GE(contrast(c.text, c.selectIdle), 4.5) << "the selected row of a list without focus";
        EXPECT_GE(contrast(c.secondaryText, c.base), 4.5) << "profile summaries";
        EXPECT_GE(contrast(c.emphasis, c.base), 4.5) << "profile names";
        EXPECT_GE(contrast(c.link, c.base), 4.5) << "news lines";
    }
    // Skins are numbered from 0, so the count itself is the first number out of range.
    EXPECT_EQ(SkinStyleSheet(kSkinCount), SkinStyleSheet(0)) << "a skin out of range is the default";
    EXPECT_NE(SkinStyleSheet(1), SkinStyleSheet(0));
}

// F1 opens the help built into the program, with or without a network or
// an address; the web links are greyed out where the build sets none.
TEST_F(ShellWindow, KeysOpenThePreferencesAndHelpWhenSet) {
    make(Global());
    ASSERT_NE(actionFor(QKeySequence(Qt::CTRL | Qt::Key_Comma)), nullptr);
    actionFor(QKeySequence(Qt::CTRL | Qt::Key_Comma))->trigger();
    EXPECT_TRUE(window->Preferences()->isVisible());
    EXPECT_EQ(window->Preferences()->windowTitle(), "Preference");
    window->Preferences()->btnCancel->click();
    // The global object is used here without any addresses set, so both web items must be
    // disabled.
    for (QAction* a : {window->actWebSite, window->actSupport})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString() << ": no address in this build";
    ASSERT_EQ(actionFor(QKeySequence(Qt::Key_F1)), window->actHelp);
    ASSERT_TRUE(window->actHelp->isEnabled());
    window->actHelp->trigger();
    ASSERT_NE(window->HelpWindow(), nullptr);
    EXPECT_TRUE(window->HelpWindow()->isVisible());
    EXPECT_TRUE(opened.isEmpty()) << "nothing handed to the desktop";

    TGlobalObject global = Global();
    // The addresses are set before the window is built from this copy; the support address has a
    // scheme that is not a web one.
    global.SetHelpUrl("https://example.org/help");
    global.SetProductPageUrl("https://example.org/");
    global.SetSupportUrl("javascript:alert(1)");
    make(global);
    EXPECT_EQ(actionFor(QKeySequence(Qt::Key_F1)), window->actHelp);
    QAction* webHelp = nullptr;
    // The item is looked up by its caption in the menus, as the test has no member to reach it by;
    // it stays null if the item was not added.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (a->text() == "Help on the &Web") webHelp = a;
    ASSERT_NE(webHelp, nullptr) << "the build's help page is one more item";
    webHelp->trigger();
    window->actWebSite->trigger();
    EXPECT_FALSE(window->actSupport->isEnabled()) << "only web addresses are opened";
    // Triggering the disabled item must add nothing, so the list below holds just the two
    // addresses opened before it.
    window->actSupport->trigger();
    EXPECT_EQ(opened, (QStringList{"https://example.org/help", "https://example.org/"}));
}

// The product links menu sits between Tools and Help: one item per link of
// the build, greyed out where it has no address, opening its page where it has.
TEST_F(ShellWindow, TheProductLinksMenuFollowsTheBuildsLinks) {
    // Semicolons separate entries and a bar separates name from address. " B " loses its blanks,
    // the empty entry between two semicolons is dropped, and B without a bar and C with nothing
    // after it both get an empty address.
    EXPECT_EQ(ParseProductLinks("A|https://example.org/a; B ;;C|"),
              (std::vector<TProductLink>{{"A", "https://example.org/a"}, {"B", ""}, {"C", ""}}));
    make(Global());
    QStringList titles;
    for (QAction* a : window->menuBar()->actions()) titles << a->text();
    // Gives -1 for a missing title, so the presence of the menu is asserted before its neighbours
    // are compared.
    const auto at = [&](const char* title) { return titles.indexOf(title); };
    ASSERT_GE(at("&Products"), 0) << titles.join('|').toStdString();
    EXPECT_EQ(at("&Products"), at("&Tools") + 1);
    EXPECT_EQ(at("&Help"), at("&Products") + 1);
    ASSERT_EQ(window->mnuProducts->actions().size(), 10) << "this build's ten products";
    for (QAction* a : window->mnuProducts->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

    // Replaces the former items instead of adding to them: ten become two, which is why the
    // actions are fetched again.
    window->SetProductLinks({{"Audio Converter", "https://example.org/audio"}, {"DVD Ripper", ""}});
    const QList<QAction*> items = window->mnuProducts->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    items[0]->trigger();
    EXPECT_EQ(opened, (QStringList{"https://example.org/audio"}));
}

TEST_F(ShellWindow, BrowsOfTheOutputFolderAsksTheChooser) {
    make(Global());
    const QString folder = QString::fromStdString((dir.path() / "out").string());
    QString askedAt;
    // Holds references to locals of this test, which is fine as long as it is called during the
    // click below and not after the test body ends.
    window->AskForFolder = [&](const QString& start, TAnswered<QString> answered) {
        askedAt = start;
        answered(folder);
    };
    const QString before = window->edDirectory->text();
    window->btnBrows->click();
    // The chooser has to start from the folder shown in the field before the click, so that text
    // was saved first.
    EXPECT_EQ(askedAt, before);
    EXPECT_EQ(window->edDirectory->text(), folder);
    // The choice is in the settings file right after the click, with no further step to confirm
    // it.
    EXPECT_EQ(IniFile(window->Global().SettingsIniPath()).ReadString("settings", "OutPutDir", ""),
              folder.toStdString());
}
