// SPDX-License-Identifier: GPL-2.0-or-later
// The main window: tool buttons on top, the file list, the profile chooser,
// the output folder and the option panel below.
#pragma once

#include <QAction>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QImage>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include "app/batch/BackgroundWriter.h"
#include "dialogs/Asking.h"
#include "app/batch/BatchSession.h"
#include "app/profiles/Edition.h"
#include "app/profiles/ProductLinks.h"
#include "effects/BatchEffects.h"
#include "gui/progress/BatchProgress.h"
#include "gui/progress/DesktopSession.h"
#include "gui/adding/FileProber.h"
#include "gui/window/ListUndo.h"

class QTreeWidgetItem;

namespace kolmo {

class TAddingProgress;
class TFileList;
class TFileRow;
class TfmDirectory;
class TfrmFileInfo;
class TThemeWatcher;
class IniFile;
class TfrmPreference;
class TUpdateCheck;
struct TNews;
class TfrmProgress;
class TfrmSummary;
class TFirstPicture;
class TPreviewPane;
class TSizeSampler;

// The open dialog's file type filters.
QString AddDialogFilters();
class TOptionPanel;
class TProfileChooser;
class THelpWindow;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TGlobalObject global, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Adds files as Add does after its dialog (also used for the command line
    // and for drops); a folder adds the supported files under it. Returns at
    // once: the files are opened off the GUI thread and listed as they
    // arrive. then (when given) runs once the adding has ended and its
    // messages were shown; at once when there is nothing to add or another
    // adding is under way (which these files do not join).
    void AddFiles(const QStringList& paths, std::function<void()> then = {});
    // The list kept between runs (MainList.cpp): saved at closing and when a
    // batch starts, restored at first showing, unless the setting is off.
    // Returns once the list is on disk; with inBackground at once, the list
    // written on the writer's thread.
    void SaveFileList(bool inBackground = false);
    void RestoreFileList();
    void btnAddClick();
    // Remove and Clear can be undone (Edit > Undo, Ctrl+Z): the rows come back
    // at their places, with their records and check marks.
    void btnRemoveClick();
    void btnClearClick();
    void UndoClick();
    void btnStartClick();
    void CheckAll(Qt::CheckState state);
    void ReverseCheck();
    void CheckSelected(bool on);
    void btnBrowsClick();
    void btnOpenClick();
    // Play in the preview: the selected row's file (the first row when none
    // is selected); on an empty list, Add first.
    void PreviewPlay();
    // The editing dialogs on the selected row (the first row when none is).
    void TrimClick();
    void CropClick();
    void WaterMarkClick();
    // The selected row's own choices (pop-up menu): fit to size.
    void FitSizeClick();

    // Skins, preferences, file information, help and the update check (MainShell.cpp).
    // A skin chosen from the menu (stored; the desktop is no longer followed).
    void SelectSkin(int index);
    // Light or dark as the desktop prefers, now and when it changes (stored).
    void FollowDesktop();
    bool FollowsDesktop() const { return followingDesktop_; }
    int Skin() const { return skin_; }
    // Whether the desktop prefers dark windows (tests point it at a bus of their own).
    TThemeWatcher& Theme() { return *theme_; }
    // The stored skinIndex that means "follow the desktop".
    static constexpr int kFollowTheDesktop = -1;
    void ShowPreferences();
    void ShowFileInfo();
    // Opens the selected row's conversion log (MainFiles.cpp).
    void ShowLog();
    void ShowAbout();
    TfmDirectory* FolderChooser();
    TfrmPreference* Preferences();
    TfrmFileInfo* FileInfo();
    // The update check started at first showing (nullptr before).
    TUpdateCheck* UpdateCheck() const { return updateCheck_; }
    // The news lines for the progress window and the announced version.
    const TNews& News() const;
    // Asks for a folder starting at the one given (the folder chooser; tests
    // replace it); the answer comes when one was chosen.
    std::function<void(const QString& folder, TAnswered<QString>)> AskForFolder;
    // The update check's time limit (tests shorten it).
    std::chrono::milliseconds UpdateTimeLimit;
    QList<QAction*> skinActions;
    QAction* actFollowDesktop;
    QAction* actShowLog;
    QAction *actPreferences, *actFileInfo, *actHelp, *actWebSite, *actSupport, *actAbout;
    // The product links menu between Tools and Help, one item per link of
    // the build; greyed out where a link has no address.
    QMenu* mnuProducts;
    void SetProductLinks(const std::vector<TProductLink>& links);
    // The built-in help (F1), made when first asked for.
    void ShowHelp();
    THelpWindow* HelpWindow() const { return helpWindow_; }

    const TGlobalObject& Global() const { return global_; }
    bool Converting() const { return converting_; }
    // How often each conversion reports (milliseconds; tests shorten it).
    void SetReportInterval(int milliseconds) { reportInterval_ = milliseconds; }
    // Batches given up on that still have a thread stuck in a library call;
    // the process has to end without waiting for them.
    int StuckBatches() const { return static_cast<int>(retired_.size()); }
    // Closes the window without the exit question (a stop signal): the
    // adding ends, the list is saved and a running batch stops as its Cancel
    // stops it, then the window closes.
    void CloseWithoutAsking();
    // Files are being opened for the list (an adding has not ended).
    bool Adding() const { return adding_ != nullptr; }
    // The "Adding files..." dialog while it is on screen, else nullptr.
    QProgressDialog* AddingDialog() const;
    // Opens folders and pages (the desktop's handler; tests replace it).
    std::function<void(const QUrl&)> OpenUrl;
    // Asks for files to add, starting in the folder given (a file dialog;
    // tests replace it); the answer comes when files were chosen.
    std::function<void(const QString& folder, TAnswered<QStringList>)> AskForFiles;
    // Shows a file in the file manager (tests replace it).
    std::function<void(const QString& path)> ShowInFolder;
    // After a batch with "Shut down computer after conversion": the countdown
    // (it calls goAhead when it ran out) and the power-off itself. Tests
    // replace both.
    std::function<void(std::function<void()> goAhead)> ConfirmShutdown;
    std::function<void()> PowerOff;
    // The sleep inhibitor and the end-of-batch notification (tests replace its bus).
    TDesktopSession& Desktop() { return desktop_; }
    // The batch's progress window (made on first use).
    TfrmProgress* Progress();
    // The window that sums up the last batch (nullptr before the first end).
    TfrmSummary* Summary() const { return summary_; }
    // Rows' output sizes are being measured for the Size column.
    bool MeasuringSizes() const;
    // The newest picture of the running (or last) conversion, as drawn.
    const QImage& ConversionPreview() const { return conversionPreview_; }

    TFileList* lvFiles;
    TPreviewPane* preview;
    TProfileChooser* chooser;
    TOptionPanel* optionPanel;
    QLineEdit* edDirectory;
    QPushButton *btnBrows, *btnOpen, *SpeedButton1;
    QToolButton *btnAdd, *btnRemove, *btnClear, *BtnEdit, *btnStart, *btnExit;
    QMenu* popupMenu;
    QMenu *mnuAudioTrack = nullptr, *mnuSubtitleTrack = nullptr;
    QAction* actFitSize = nullptr;
    QAction* actUndo;
    QSplitter* splitter;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    THelpWindow* helpWindow_ = nullptr;
    void buildToolButtons(QWidget* bar);
    QWidget* buildFormatPanel();
    void buildMenus();
    // The row's own choices in the pop-up menu (audio and subtitle track,
    // burned-in subtitles, fit to size) and the list's expected sizes.
    void buildChoiceMenus();
    void fillTrackMenus();
    // The Size column (MainSizes.cpp).
    void buildSizes();
    void refreshExpectedSizes();
    void measureRow(const TFileRow& row);
    void measureAllRows();
    TSizeSampler* sampler_ = nullptr;
    QTimer remeasureLater_;
    void buildShellMenus();
    void applyStoredSkin(const IniFile& settings);
    void showSkin(int index);
    void startUpdateCheck();
    void updateAnswered(const TNews& news);
    QAction* addAction(QMenu* menu, const QString& text, const QKeySequence& key, void (TfrmMain::*slot)());
    void updateCommands();
    void firstShow();
    bool closeQuery();
    void setBusy(bool busy);
    // The batch (MainBatch.cpp): every display interval the window takes
    // what the conversions left for it; they never wait for the window.
    std::vector<TBatchJob> batchJobs();
    void pollBatch();
    void showTaskProgress(const TTaskProgress& progress);
    void showTaskEnd(int task, const TTaskOutcome& outcome);
    void showCancelled(TFileRow& row, const TTaskOutcome& outcome);
    // The selected row's first picture in the preview pane (MainStill.cpp).
    void buildStills();
    void showSelectedStill();
    void showConversionPicture();
    TFileRow* rowOfJob(int job) const;
    // Frees a batch that has ended, or keeps it until its last thread ends.
    void retire(std::unique_ptr<TBatchSession> session);
    void freeQuietBatches();
    void showOverall();
    void reportBatchWarnings();
    // The batch's time so far, its pauses left out.
    std::int64_t batchElapsedUs();
    void afterBatch();
    void showSummary(const std::vector<TTaskOutcome>& outcomes);
    // The Destination File cells: the names the next Start writes with the
    // profile and folder chosen now. Check marks change them too, once the
    // marks changed together (Check All ...) are all set.
    void refreshDestinations();
    QTimer destinationsLater_;
    // A status line that goes after a while, as the action it tells of is over.
    void showStatus(const QString& text);
    void tellDesktop(const std::vector<TTaskOutcome>& outcomes);
    void stopBatch();
    // The row an editing dialog works on, or none (empty list, a batch running).
    TFileRow* rowToEdit();
    // Adding (MainAdd.cpp): the files not listed yet, in the order given;
    // they are opened off the GUI thread and listed as they arrive.
    // What every row of one adding shares.
    struct TListing {
        std::string Extension, Zoom;  // of the chosen profile
        std::string OutputDir;  // settled at the first file
        QStringList Notes;  // warnings for the end
    };
    // One adding under way (MainAdd.cpp).
    struct TAdding;
    std::vector<TProbeRequest> newFiles(const QStringList& paths) const;
    void listNewFiles(const std::vector<TProbeRequest>& files, std::function<void()> then);
    void listProbed(const std::vector<TProbedFile>& arrived);
    void addingEnded();
    TFileRow* newRow(const TProbedFile& file, TListing& listing);
    void listRows(const QList<QTreeWidgetItem*>& rows);
    // The chosen profile's extension, with its dot.
    std::string chosenExtension(const IniFile& settings) const;
    void finishAdding(const QStringList& failures, const QStringList& notes);
    // Ends an adding in progress (the window is closing or going).
    void stopAdding();
    bool busy() const { return converting_ || adding_; }

    TGlobalObject global_;
    std::unique_ptr<TBatchSession> session_;  // the running batch
    // Writes the saved list off the window's thread; made last, so gone first.
    std::unique_ptr<TBackgroundWriter> listWriter_;
    std::vector<quint64> jobRows_;  // the batch's job index -> the row's Id
    std::vector<std::unique_ptr<TBatchSession>> retired_;  // ended, a thread still stuck
    QTimer batchTimer_, retiredTimer_;
    int reportInterval_ = 500;
    TBatchProgress batchProgress_;  // which running file the progress window follows
    QStringList batchWarnings_;  // what the files' turns found to say, told at the end
    QElapsedTimer batchClock_, pauseClock_;
    std::int64_t pausedMs_ = 0;
    TDesktopSession desktop_{MakeDBusSessionBus()};
    QImage conversionPreview_;  // the newest picture of the running conversion
    TfrmProgress* progress_ = nullptr;
    TfrmSummary* summary_ = nullptr;
    TListUndo undo_;
    TFirstPicture* firstPicture_ = nullptr;
    QHash<quint64, QImage> stills_;  // row Id -> its first picture
    QTimer stillLater_;  // the selected row's picture is asked for once the selection settles
    TAdding* adding_ = nullptr;  // owned; while files are opened for the list
    bool abandoningAdding_ = false;
    QAction *actAdd, *actRemove, *actClear, *actStart;
    QList<QAction*> checkActions_;
    QList<QAction*> editActions_;  // the editing dialogs, for the selected row
    bool eventFilter(QObject* watched, QEvent* event) override;

    TfmDirectory* folderChooser_ = nullptr;
    TfrmPreference* preferences_ = nullptr;
    TfrmFileInfo* fileInfo_ = nullptr;
    TUpdateCheck* updateCheck_ = nullptr;
    int skin_ = -1;
    bool followingDesktop_ = false;
    TThemeWatcher* theme_;
    bool exitDecided_ = false;  // the user went for a newer version, or a stop signal came: no exit question
    bool shown_ = false;
    bool playAfterAdd_ = false;
    bool closing_ = false;  // the window is going: a batch's end does nothing more
    bool converting_ = false;
};

}  // namespace kolmo
