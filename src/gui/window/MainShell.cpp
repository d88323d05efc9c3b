// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's shell commands: the Skin, Tools and Help menus, the
// preferences, the file information, the About box and the update check.
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>

#include "app/settings/IniFile.h"
#include "dialogs/TfmDirectory.h"
#include "dialogs/TfrmAbout.h"
#include "dialogs/TfrmFileInfo.h"
#include "dialogs/TfrmPreference.h"
#include "gui/help/HelpWindow.h"
#include "gui/window/FileList.h"
#include "gui/window/ProfileChooser.h"
#include "gui/shell/Skins.h"
#include "gui/shell/ThemeWatcher.h"
#include "gui/window/TfrmMain.h"
#include "gui/shell/UpdateCheck.h"
#include "widgets/DesktopLinks.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {

// The profile chooser's My profile commands, in the Tools menu as well.
void addMyProfileActions(QMenu* menu, TProfileChooser* chooser) {
    // The chooser is the context object of these connections, so Qt drops them if it is destroyed
    // and no command reaches a dead one.
    menu->addSeparator();
    menu->addAction(QObject::tr("Save as My Profile..."), chooser, &TProfileChooser::SaveAsMyProfile)
        ->setObjectName("actSaveMyProfile");
    menu->addAction(QObject::tr("Rename My Profile..."), chooser, [chooser] { chooser->RenameMyProfile(); });
    menu->addAction(QObject::tr("Delete My Profile..."), chooser, [chooser] { chooser->DeleteMyProfile(); });
    menu->addAction(QObject::tr("Export My Profile..."), chooser, [chooser] { chooser->ExportMyProfile(); });
    menu->addAction(QObject::tr("Import My Profile..."), chooser, &TProfileChooser::ImportMyProfile);
}

}  // namespace

// Needs theme_ and chooser to exist already. It must run before applyStoredSkin, because showSkin
// indexes skinActions, and before startUpdateCheck, which reads the UpdateTimeLimit set here.
void TfrmMain::buildShellMenus() {
    AskForFolder = [this](const QString& folder, TAnswered<QString> answered) {
        FolderChooser()->Choose(folder, std::move(answered));
    };
    UpdateTimeLimit = TUpdateCheck::kTimeLimit;

    QMenu* skin = menuBar()->addMenu(tr("S&kin"));
    actFollowDesktop = skin->addAction(tr("&Follow the Desktop"), this, &TfrmMain::FollowDesktop);
    actFollowDesktop->setObjectName("actFollowDesktop");
    actFollowDesktop->setCheckable(true);
    actFollowDesktop->setToolTip(tr("Light or dark, as the desktop's appearance setting says"));
    skin->addSeparator();
    // The group keeps one skin checked at a time. The Follow item stays outside it, so it can be
    // checked together with the skin that following has picked.
    auto* group = new QActionGroup(this);
    // The actions are appended in skin order, so an action's place in skinActions is its skin
    // index; showSkin relies on that.
    for (int i = 0; i < kSkinCount; ++i) {
        QAction* a = skin->addAction(SkinNames()[i], this, [this, i] { SelectSkin(i); });
        a->setCheckable(true);
        group->addAction(a);
        skinActions << a;
    }
    // A desktop change is shown but not stored: the settings go on saying "follow", and a skin
    // picked by hand is left alone.
    connect(theme_, &TThemeWatcher::changed, this, [this](bool dark) {
        if (followingDesktop_) showSkin(DesktopSkin(dark));
    });

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    actPreferences = tools->addAction(tr("&Preference..."), this, &TfrmMain::ShowPreferences);
    actPreferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addMyProfileActions(tools, chooser);

    mnuProducts = menuBar()->addMenu(tr("&Products"));
    mnuProducts->setObjectName("mnuProducts");
    SetProductLinks(ProductLinks());

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    // The address is copied into the handler, while OpenUrl is read through the window at the
    // click, so a hook replaced later is the one used. An address that is no web address leaves
    // its item visible but disabled.
    const auto link = [this, help](const QString& text, const std::string& address) {
        QAction* a = help->addAction(text, this, [this, address] { OpenWebAddress(OpenUrl, address); });
        a->setEnabled(IsWebAddress(QString::fromStdString(address)));
        return a;
    };
    // The help built into the program works offline; a help page the build
    // names is one more item.
    actHelp = help->addAction(tr("&Help"), this, &TfrmMain::ShowHelp);
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    if (IsWebAddress(QString::fromStdString(global_.HelpUrl()))) link(tr("Help on the &Web"), global_.HelpUrl());
    actWebSite = link(tr("&Web Site"), global_.ProductPageUrl());
    actSupport = link(tr("&Support and Contact"), global_.SupportUrl());
    help->addSeparator();
    actAbout = help->addAction(tr("&About"), this, &TfrmMain::ShowAbout);
}

// Can be called again: the old items go first. With an empty list the whole menu leaves the menu
// bar, by way of its menuAction, instead of opening empty.
void TfrmMain::SetProductLinks(const std::vector<TProductLink>& links) {
    mnuProducts->clear();
    for (const TProductLink& product : links) {
        const std::string address = product.Url;
        QAction* a = mnuProducts->addAction(QString::fromStdString(product.Caption), this,
                                            [this, address] { OpenWebAddress(OpenUrl, address); });
        a->setEnabled(IsWebAddress(QString::fromStdString(address)));
    }
    mnuProducts->menuAction()->setVisible(!links.empty());
}

void TfrmMain::ShowHelp() {
    if (!helpWindow_) {
        helpWindow_ = new THelpWindow(this);
        // A widget with a parent would otherwise be drawn inside the main window; the flag makes
        // it a window of its own that the main window still owns.
        helpWindow_->setWindowFlag(Qt::Window);
    }
    helpWindow_->show();
    // The same window is kept for later calls, so it may already be open behind another one; show
    // alone would not bring it forward.
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

// A skin chosen from the menu is stored and ends following the desktop;
// choosing the skin in force changes nothing.
void TfrmMain::SelectSkin(int index) {
    index = ValidSkin(index);
    // While following, picking the skin already shown still goes on: with skin 1 shown by the
    // desktop's choice, choosing 1 stores 1 and ends the following.
    if (index == skin_ && !followingDesktop_) return;
    followingDesktop_ = false;
    showSkin(index);
    IniFile(global_.SettingsIniPath()).WriteInteger("settings", "skinIndex", index);
}

// A click on a checked item unchecks it, so choosing Follow twice would clear its mark; showSkin
// sets the mark again from followingDesktop_.
void TfrmMain::FollowDesktop() {
    followingDesktop_ = true;
    showSkin(DesktopSkin(theme_->PrefersDark()));
    IniFile(global_.SettingsIniPath()).WriteInteger("settings", "skinIndex", kFollowTheDesktop);
}

// Start-up: the stored skin, or the desktop's light or dark one when none
// is stored (a fresh install) or following it was chosen. Nothing is stored.
void TfrmMain::applyStoredSkin(const IniFile& settings) {
    const int stored = settings.ReadInteger("settings", "skinIndex", kFollowTheDesktop);
    // Any number outside 0 to kSkinCount - 1 counts as following, so an index stored for a skin
    // that is not in the list never reaches showSkin.
    followingDesktop_ = stored < 0 || stored >= kSkinCount;
    showSkin(followingDesktop_ ? DesktopSkin(theme_->PrefersDark()) : stored);
}

// Shared by the menu, start-up and desktop changes. The index must already be valid, and
// followingDesktop_ must be set before the call, since the Follow mark is taken from it. Setting
// the marks does not emit triggered, so SelectSkin is not entered again.
void TfrmMain::showSkin(int index) {
    skin_ = index;
    ApplySkin(this, index);
    lvFiles->SetSkin(index);
    lvFiles->FitColumnsToCaptions();
    chooser->SetSkin(index);
    skinActions[index]->setChecked(true);
    actFollowDesktop->setChecked(followingDesktop_);
}

TfmDirectory* TfrmMain::FolderChooser() {
    if (!folderChooser_) folderChooser_ = new TfmDirectory(QString::fromStdString(global_.AppTitle()), this);
    return folderChooser_;
}

// Made at the first use and kept. The two hooks go through the window's own AskForFolder and
// OpenUrl at call time, so replacing those later also reaches a dialog that already exists.
TfrmPreference* TfrmMain::Preferences() {
    if (!preferences_) {
        preferences_ = new TfrmPreference(global_, this);
        preferences_->AskForFolder = [this](const QString& folder, TAnswered<QString> answered) {
            AskForFolder(folder, std::move(answered));
        };
        preferences_->OpenUrl = [this](const QUrl& url) { OpenUrl(url); };
    }
    return preferences_;
}

TfrmFileInfo* TfrmMain::FileInfo() {
    if (!fileInfo_) fileInfo_ = new TfrmFileInfo(this);
    return fileInfo_;
}

void TfrmMain::ShowPreferences() { Preferences()->open(); }

// Without a row to edit nothing opens. The dialog is filled before it is opened, as the same one
// is reused and would still hold the previous file.
void TfrmMain::ShowFileInfo() {
    TFileRow* row = rowToEdit();
    if (!row) return;
    FileInfo()->ShowFile(row->Record.SourceFile);
    FileInfo()->open();
}

void TfrmMain::ShowAbout() {
    auto* about = new TfrmAbout(global_, [this](const QUrl& url) { OpenUrl(url); }, this);
    // open returns at once, so the dialog must outlive this method; no pointer to it is kept, and
    // closing it deletes it.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

// Returns a reference, so before startUpdateCheck has run it needs an empty object that lasts: the
// static one.
const TNews& TfrmMain::News() const {
    static const TNews kNone;
    return updateCheck_ ? updateCheck_->News() : kNone;
}

// Without an update file address nothing is fetched; the news come from the
// last update file read, or are the built-in ones.
void TfrmMain::startUpdateCheck() {
    // The cache lies beside the settings file: settings in /a/b/x.ini give /a/b/kolmo.xml.
    const QString cache = QFileInfo(QString::fromStdString(global_.SettingsIniPath())).dir().filePath("kolmo.xml");
    updateCheck_ = new TUpdateCheck(QString::fromStdString(global_.UpdateFileUrl()), cache, this);
    updateCheck_->SetTimeLimit(UpdateTimeLimit);
    // The time limit and the connection come before Start, so the check runs under the limit and
    // its answer finds a listener.
    connect(updateCheck_, &TUpdateCheck::answered, this, &TfrmMain::updateAnswered);
    updateCheck_->Start();
}

// A newer version is offered only when the build names where to get it.
void TfrmMain::updateAnswered(const TNews& news) {
    if (!IsNewerVersion(QString::fromStdString(global_.VersionText()), news.Announced) ||
        !IsWebAddress(QString::fromStdString(global_.UpdateDownloadUrl())))
        return;
    const QString title = QString::fromStdString(global_.AppTitle());
    if (!TMessages::Current().Question(this, tr("Warning - New Version Available for Download."),
                                       tr("Do you want to upgrade to %1 %2 now?").arg(title, news.Announced)))
        return;
    // The download page is opened first, then the program closes without its usual question; a No
    // above leaves it running.
    OpenWebAddress(OpenUrl, global_.UpdateDownloadUrl());
    CloseWithoutAsking();
}

}  // namespace kolmo
