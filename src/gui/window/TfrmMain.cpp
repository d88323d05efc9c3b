// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "app/settings/IniFile.h"
#include "app/batch/OutputName.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/ProfileChooser.h"
#include "gui/progress/ShutdownCountdown.h"
#include "gui/window/WindowGeometry.h"
#include "gui/shell/ThemeWatcher.h"
#include "services/StopSignals.h"
#include "widgets/DesktopOpener.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"
#include "widgets/QtVideoSurface.h"

namespace kolmo {

namespace {

// Builds the main window, enables its commands to suit the list and the work under way, and
// settles what happens when it closes. The constructor makes the widgets before the connections
// and menus that use them, and calls updateCommands last because it touches the list, the buttons
// and the actions. Stored settings and the saved list wait for the first show event. An adding or
// a batch makes busy() true, which locks the commands that would change the list. The Exit button,
// the Exit menu item and CloseWithoutAsking all end in closeEvent, where closeQuery saves and
// stops things in a fixed order.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const char* icon,
                        const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(ToolIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setToolTip(hint);
    b->setAutoRaise(true);

    return b;
}

}  // namespace

// The parameter has been moved from once the initializers have run, so the body reads global_
// only.
TfrmMain::TfrmMain(TGlobalObject global, QWidget* parent) : QMainWindow(parent), global_(std::move(global)) {
    setObjectName("frmMain");
    setWindowIcon(ToolIcon("app"));
    // Handed to the desktop without waiting; when nothing there opens it,
    // the window says so and offers the path or address to copy.
    auto* opener = new TDesktopOpener(this);
    connect(opener, &TDesktopOpener::failed, this,
            [this](const QUrl& url, const QString& reason) { ShowNothingOpened(this, url, reason); });
    OpenUrl = [opener](const QUrl& url) { opener->Open(url); };
    AskForFiles = [this](const QString& folder, TAnswered<QStringList> answered) {
        AskForOpenFiles(this, tr("Add Files"), folder, AddDialogFilters(), std::move(answered));
    };
    // OpenUrl is read when the call is made, not captured here, so a handler put in its place
    // later is used.
    ShowInFolder = [this](const QString& path) { ShowFileInFolder(OpenUrl, path); };
    // The kolmo:: is needed: inside the class the bare name finds the std::function member, which
    // would then call itself.
    ConfirmShutdown = [this](std::function<void()> goAhead) { kolmo::ConfirmShutdown(this, std::move(goAhead)); };
    PowerOff = [] {
        // Declared before the launch and kept to the end of the block, so it is alive throughout
        // the startDetached call.
        const TSignalsForLaunch launch;
        QProcess::startDetached("systemctl", {"poweroff"});
    };
    desktop_.SetAppName(QString::fromStdString(global_.AppTitle()));
    theme_ = new TThemeWatcher(this);
    theme_->Watch(QDBusConnection::sessionBus());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 4, 8, 8);
    auto* bar = new QWidget(central);
    buildToolButtons(bar);
    layout->addWidget(bar);
    auto* split = splitter = new QSplitter(Qt::Horizontal, central);
    lvFiles = new TFileList(split);
    preview = new TPreviewPane(global_, split);
    // Forwards through the window's own member instead of copying it, so replacing OpenUrl changes
    // the preview's links too.
    preview->OpenUrl = [this](const QUrl& url) { OpenUrl(url); };
    split->addWidget(lvFiles);
    split->addWidget(preview);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    // A first start: the names need the room more than the preview (what
    // the window gains or loses goes 3 : 2).
    split->setSizes({640, 400});
    layout->addWidget(split, 1);
    layout->addWidget(buildFormatPanel());
    optionPanel = new TOptionPanel(global_, central);
    layout->addWidget(optionPanel);
    setCentralWidget(central);
    buildMenus();
    connect(&batchTimer_, &QTimer::timeout, this, &TfrmMain::pollBatch);
    connect(&retiredTimer_, &QTimer::timeout, this, &TfrmMain::freeQuietBatches);
    // The output names depend on the profile as well as on the folder, so a new profile refreshes
    // them along with its options. The chooser exists only after buildFormatPanel, so this
    // connection has to follow it.
    connect(chooser, &TProfileChooser::profileChanged, this, [this](int code) {
        optionPanel->Reload(code);
        refreshDestinations();
    });
    // A single shot restarted with 0 ms fires once control is back in the event loop. Checking 50
    // rows in one go restarts it 50 times but refreshes the names once, with all the marks set.
    destinationsLater_.setSingleShot(true);
    connect(&destinationsLater_, &QTimer::timeout, this, &TfrmMain::refreshDestinations);
    // itemChanged comes for a write to any column; the test keeps writes outside the Source column
    // from asking for another refresh.
    connect(lvFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == colSource) destinationsLater_.start(0);  // a check mark: the names of the rows after it
    });
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::updateCommands);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, &TfrmMain::PreviewPlay);
    // Paths dropped while files are being added or converted are ignored, not queued.
    connect(lvFiles, &TFileList::pathsDropped, this, [this](const QStringList& paths) {
        if (!busy()) AddFiles(paths);
    });
    connect(preview, &TPreviewPane::playRequested, this, &TfrmMain::PreviewPlay);
    buildStills();
    lvFiles->installEventFilter(this);
    // Key presses reach a widget only while it has the focus, so the picture needs the filter and
    // also a policy that lets a click give it the focus.
    preview->pan1->installEventFilter(this);
    preview->pan1->setFocusPolicy(Qt::ClickFocus);
    // A scrolling view reports the position in its viewport's coordinates, which start below the
    // header, so the viewport does the mapping.
    connect(lvFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popupMenu->popup(lvFiles->viewport()->mapToGlobal(pos)); });
    // The status line is there from the start: made at its first message it
    // would push the whole window up by its height.
    statusBar()->setObjectName("statusBar");
    // Comes after the whole layout is built, since it works on the list's header and the splitter.
    RestoreWindowGeometry(*this, *lvFiles->header(), *splitter, IniFile(global_.SettingsIniPath()));
    lvFiles->ColumnsRestored();
    updateCommands();
}

// Hidden here, while global_ still lives: hiding takes the focus away, and a
// field that loses it stores its value through the settings path.
TfrmMain::~TfrmMain() {
    // Both are ended while the widgets and members they work with still exist. After a normal
    // close closeQuery has done this already, and stopBatch returns early when no session is left.
    stopAdding();
    stopBatch();
    // A batch with a thread stuck in a library call cannot be freed; its
    // unfinished outputs are gone already, and the process ends without it.
    for (auto& stuck : retired_) static_cast<void>(stuck.release());
    hide();
}

// Stops a running batch and waits for its end. The conversions never wait
// for this window, so the wait is a plain one: nothing of the window runs
// meanwhile. A file whose conversion hangs is given up after a few seconds.
void TfrmMain::stopBatch() {
    // Set before the first poll, so that a batch ending inside the loop below already finds the
    // window closing. It is set even when no batch runs.
    closing_ = true;
    if (!session_) return;
    session_->RequestStop();
    // A steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session_ && std::chrono::steady_clock::now() < deadline) {
        // The event loop stands still here, so batchTimer_ cannot fire and the poll is made by
        // hand. It is also what lets go of session_ when the batch has ended, which ends the loop.
        // With naps of 20 ms that makes at most about 1000 rounds.
        pollBatch();
        if (session_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TfrmMain::buildToolButtons(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    btnAdd = toolButton(bar, "btnAdd", tr("Add"), "add", tr("Add video or audio files (Ctrl+O)"));
    btnRemove = toolButton(bar, "btnRemove", tr("Remove"), "remove", tr("Remove the selected file (Delete)"));
    btnClear = toolButton(bar, "btnClear", tr("Clear"), "clear", tr("Remove every file"));
    BtnEdit = toolButton(bar, "BtnEdit", tr("Edit"), "edit", tr("Check, uncheck and edit the files"));
    btnStart = toolButton(bar, "btnStart", tr("Start"), "start", tr("Convert the checked files (Ctrl+Return)"));
    btnExit = toolButton(bar, "btnExit", tr("Exit"), "exit", tr("Close the program (Ctrl+Q)"));
    for (QToolButton* b : {btnAdd, btnRemove, btnClear, BtnEdit, btnStart}) row->addWidget(b);
    row->addStretch();
    row->addWidget(btnExit);
    connect(btnAdd, &QToolButton::clicked, this, &TfrmMain::btnAddClick);
    connect(btnRemove, &QToolButton::clicked, this, &TfrmMain::btnRemoveClick);
    connect(btnClear, &QToolButton::clicked, this, &TfrmMain::btnClearClick);
    connect(btnStart, &QToolButton::clicked, this, &TfrmMain::btnStartClick);
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);
    // popupMenu is made later, in buildMenus; the lambda reads the member at the click, when it is
    // set. The menu opens at the button's lower left corner.
    connect(BtnEdit, &QToolButton::clicked, this,
            [this] { popupMenu->popup(BtnEdit->mapToGlobal(QPoint(0, BtnEdit->height()))); });
}

QWidget* TfrmMain::buildFormatPanel() {
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    chooser = new TProfileChooser(global_, panel);
    SpeedButton1 = new QPushButton(ToolIcon("start"), tr("Start"), panel);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setToolTip(tr("Convert the checked files"));
    edDirectory = new QLineEdit(panel);
    edDirectory->setObjectName("edDirectory");
    edDirectory->setReadOnly(true);
    btnBrows = new QPushButton(ToolIcon("folder"), tr("Brows"), panel);
    btnBrows->setObjectName("btnBrows");
    btnBrows->setToolTip(tr("Choose the output folder"));
    btnOpen = new QPushButton(ToolIcon("open"), tr("Open"), panel);
    btnOpen->setObjectName("btnOpen");
    btnOpen->setToolTip(tr("Show the output folder in the file manager"));
    auto* profileLabel = new QLabel(tr("Output Format:"), panel);
    profileLabel->setBuddy(chooser->edt1);
    auto* folderLabel = new QLabel(tr("Output Folder:"), panel);
    folderLabel->setBuddy(edDirectory);
    grid->addWidget(profileLabel, 0, 0);
    grid->addWidget(chooser, 0, 1);
    // Spans columns 2 and 3, so Start is as wide as the two folder buttons below it.
    grid->addWidget(SpeedButton1, 0, 2, 1, 2);
    grid->addWidget(folderLabel, 1, 0);
    grid->addWidget(edDirectory, 1, 1);
    grid->addWidget(btnBrows, 1, 2);
    grid->addWidget(btnOpen, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(btnBrows, &QPushButton::clicked, this, &TfrmMain::btnBrowsClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
    connect(edDirectory, &QLineEdit::textChanged, this, [this](const QString& text) {
        // firstShow puts the stored folder into the field before it sets shown_, and that must not
        // write the same value back or refresh names. The field is read-only, so later changes
        // come from code, not from typing.
        if (!shown_) return;
        IniFile(global_.SettingsIniPath()).WriteString("settings", "OutPutDir", text.toStdString());
        refreshDestinations();
    });
    return panel;
}

// Makes a menu item bound to a member function without arguments. An empty key, as Clear passes,
// leaves the item without a shortcut.
QAction* TfrmMain::addAction(QMenu* menu, const QString& text, const QKeySequence& key, void (TfrmMain::*slot)()) {
    QAction* a = menu->addAction(text, this, slot);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

void TfrmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    actAdd = addAction(file, tr("&Add"), QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::btnAddClick);
    actRemove = addAction(file, tr("&Remove"), QKeySequence(Qt::Key_Delete), &TfrmMain::btnRemoveClick);
    actClear = addAction(file, tr("&Clear"), {}, &TfrmMain::btnClearClick);
    file->addSeparator();
    actStart = addAction(file, tr("&Start"), QKeySequence(Qt::CTRL | Qt::Key_Return), &TfrmMain::btnStartClick);
    // Replaces the single shortcut set by addAction, so Ctrl+Return has to be listed again beside
    // Ctrl+Enter, the Enter of the number pad.
    actStart->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    file->addSeparator();
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    actUndo = addAction(edit, tr("&Undo"), QKeySequence::Undo, &TfrmMain::UndoClick);
    actUndo->setObjectName("actUndo");
    edit->addSeparator();
    // Kept as a list because updateCommands switches these items together and the pop-up menu
    // takes them over in this order.
    checkActions_ = {edit->addAction(tr("&Check All"), this, [this] { CheckAll(Qt::Checked); }),
                     edit->addAction(tr("&Uncheck All"), this, [this] { CheckAll(Qt::Unchecked); }),
                     edit->addAction(tr("&Reverse Check"), this, &TfrmMain::ReverseCheck),
                     edit->addAction(tr("C&heck"), this, [this] { CheckSelected(true); }),
                     edit->addAction(tr("U&ncheck"), this, [this] { CheckSelected(false); })};
    edit->addSeparator();
    // The doubled && in a menu text shows one ampersand; a single one would mark the next
    // character as the access key.
    editActions_ = {addAction(edit, tr("&Trim"), QKeySequence(Qt::CTRL | Qt::Key_T), &TfrmMain::TrimClick),
                    addAction(edit, tr("&Crop"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                              &TfrmMain::CropClick),
                    addAction(edit, tr("&Video Effect && Water Mark"), QKeySequence(Qt::CTRL | Qt::Key_E),
                              &TfrmMain::WaterMarkClick)};
    actFileInfo = edit->addAction(tr("Video Infomation"), this, &TfrmMain::ShowFileInfo);
    actFileInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // Joining the list gives this item the same enabling as the editing dialogs and a place after
    // them in the pop-up menu.
    editActions_ << actFileInfo;
    connect(edit, &QMenu::aboutToShow, this, &TfrmMain::updateCommands);

    popupMenu = new QMenu(this);
    popupMenu->setObjectName("PopupMenu1");
    // The pop-up shares the QAction objects of the menu bar, so one setEnabled or shortcut serves
    // both places.
    popupMenu->addAction(actAdd);
    popupMenu->addAction(actRemove);
    popupMenu->addAction(actClear);
    popupMenu->addSeparator();
    popupMenu->addActions(checkActions_);
    popupMenu->addSeparator();
    popupMenu->addActions(editActions_);
    buildChoiceMenus();
    buildSizes();
    actShowLog = popupMenu->addAction(tr("Show &Log"), this, &TfrmMain::ShowLog);
    actShowLog->setObjectName("actShowLog");
    popupMenu->addSeparator();
    popupMenu->addAction(actStart);
    // Whether a log file exists can change on disk without any signal to the window, so the state
    // is worked out again each time the menu opens.
    connect(popupMenu, &QMenu::aboutToShow, this, &TfrmMain::updateCommands);
    buildShellMenus();
}

// Commands that need a row, or a selected row, are enabled only then; none
// that would change the list while a batch runs.
void TfrmMain::updateCommands() {
    const bool rows = lvFiles->RowCount() > 0, selected = rows && lvFiles->SelectedRow();
    for (QAction* a : checkActions_) a->setEnabled(selected && !busy());
    // These need a row but no selection, since the editing dialogs fall back to the first row.
    for (QAction* a : editActions_) a->setEnabled(rows && !busy());
    actAdd->setEnabled(!busy());
    actUndo->setEnabled(undo_.CanUndo() && !busy());
    actRemove->setEnabled(selected && !busy());
    actClear->setEnabled(rows && !busy());
    actStart->setEnabled(rows && !busy());
    const TFileRow* row = selected ? lvFiles->SelectedRow() : nullptr;
    // A row whose record names no log gives an empty path, which does not exist, so the item stays
    // disabled.
    actShowLog->setEnabled(row && QFileInfo::exists(QString::fromStdString(row->Record.LogFile)));
    btnAdd->setEnabled(!busy());
    btnRemove->setEnabled(selected && !busy());
    btnClear->setEnabled(rows && !busy());
    btnStart->setEnabled(rows && !busy());
    SpeedButton1->setEnabled(rows && !busy());
    BtnEdit->setEnabled(!busy());
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again; shown_ lets the first one alone do
    // the loading.
    if (!shown_) firstShow();
}

void TfrmMain::firstShow() {
    const IniFile settings(global_.SettingsIniPath());
    edDirectory->setText(QString::fromStdString(OutputDir(settings)));
    global_.SetVersionText(ProgramVersionText());
    // The program's name only: the desktop adds nothing to a title that ends
    // in it (the version is in About).
    setWindowTitle(QString::fromStdString(global_.AppTitle()));
    applyStoredSkin(settings);
    chooser->BuildCatalogue();
    // Set only after the stored folder is in its field, because from here on a change of that
    // field is written to the settings.
    shown_ = true;
    RestoreFileList();
    lvFiles->setFocus();  // keys work at once: Space plays, Delete removes ...
    startUpdateCheck();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Ignoring the event is what keeps the window open when the user answers no.
    if (closeQuery())
        event->accept();
    else
        event->ignore();
}

void TfrmMain::CloseWithoutAsking() {
    // Has to be set before close(), which runs closeEvent and closeQuery before it returns. Only
    // the question is skipped; saving and stopping go on as usual.
    exitDecided_ = true;
    close();
}

void TfrmMain::PreviewPlay() {
    if (lvFiles->RowCount() == 0) {
        // The file dialog answers later through a callback, so the wish to play is kept in a flag
        // and this call ends.
        playAfterAdd_ = true;
        btnAddClick();
        return;
    }
    // Row 0 exists, as the empty list was dealt with above. Making it current normally selects it
    // too, and the next line asks again instead of relying on that.
    if (!lvFiles->SelectedRow()) lvFiles->setCurrentItem(lvFiles->Row(0));
    if (TFileRow* row = lvFiles->SelectedRow()) {
        lvFiles->scrollToItem(row);
        preview->Open(row->Source());
    }
}

// Space plays and pauses, Left and Right move 5 seconds, while the list or
// the picture has the focus.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != lvFiles && watched != preview->pan1))
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with Ctrl or Alt are left to the shortcuts and to the widget itself. Shift is
    // not tested, so Shift+Space acts like Space.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (key->key()) {
        case Qt::Key_Space:
            // One key covers three states: stopped opens the selected row, paused goes on, and
            // playing pauses.
            if (preview->Stopped()) PreviewPlay();
            else if (preview->Paused()) preview->Resume();
            else preview->Pause();
            // True ends the event here; otherwise the list would also act on Space, for example on
            // the row's check mark.
            return true;
        // With nothing open in the preview the arrow keys go on to the focused widget, so the list
        // can still use them.
        case Qt::Key_Left: if (preview->Stopped()) return false; preview->SeekBy(-5); return true;
        case Qt::Key_Right: if (preview->Stopped()) return false; preview->SeekBy(5); return true;
        default: return false;
    }
}

// While files convert, the question is whether to stop them; yes stops the
// batch (a conversion that hangs is given up) and the window goes.
bool TfrmMain::closeQuery() {
    const QString question = converting_ ? tr("Files are still being converted. Stop the conversions and exit?")
                                         : tr("Do you really want to exit?");
    // Answering no returns before anything is saved or stopped, so the window carries on
    // unchanged. With exitDecided_ set the question is never shown.
    if (!exitDecided_ && !TMessages::Current().Question(this, tr("Warning"), question)) return false;
    IniFile settings(global_.SettingsIniPath());
    SaveWindowGeometry(*this, *lvFiles->header(), *splitter, settings);
    chooser->SaveCategoryStates();
    // Adding ends before the list is saved, so no row arrives during or after the save.
    stopAdding();
    // Called without inBackground, so the list is on disk when this returns, ahead of the wait for
    // a batch, which can take up to 20 seconds.
    SaveFileList();
    stopBatch();
    preview->Stop();
    return true;
}

}  // namespace kolmo
