// SPDX-License-Identifier: GPL-2.0-or-later
// Drops on the file list, the list kept between runs, and the batch's sleep
// inhibitor and end-of-batch notification.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "app/settings/SavedList.h"
#include "gui/progress/DesktopSession.h"
#include "gui/window/FileList.h"
#include "gui/window/MediaPaths.h"
#include "gui/shell/SingleInstance.h"
#include "gui/window/TfrmMain.h"
#include "gui/shell/Translations.h"
#include "widgets/CatalogueText.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

// Records the calls; each inhibitor lock is the write end of a pipe whose
// read end the bus keeps, so the test sees whether the lock is still open.
struct TBusLog {
    int inhibits = 0;
    // Sampled inside Inhibit, so it tells whether the window already counted as converting at the
    // moment the lock was asked for.
    bool convertingWhenInhibited = false;
    // Stays -1 until Inhibit has made a pipe, and LockHeld answers false for that value.
    int readEnd = -1;
    QStringList notes;

    // Just the read end is closed here. The write end was handed out by Inhibit and belongs to
    // whoever received it.
    ~TBusLog() {
        if (readEnd >= 0) ::close(readEnd);
    }
    bool LockHeld() const {
        // Nothing is ever written to the pipe, so a zero-timeout poll returns 0 while a write end
        // is open. Once the last write end is closed, poll returns 1 with POLLHUP, which is
        // reported without being asked for. The readEnd check is needed because poll ignores a
        // negative descriptor and would also return 0.
        pollfd p{readEnd, POLLIN, 0};
        return readEnd >= 0 && ::poll(&p, 1, 0) == 0;  // a closed write end shows as a hang-up
    }
};

// A session takes ownership of its bus, so the findings are kept in a TBusLog held by reference.
// The log has to be declared before the session or window that owns the bus, so that it outlives
// it.
class TFakeBus : public TSessionBus {
public:
    TFakeBus(TBusLog& log, std::function<bool()> converting = {}) : log_(log), converting_(std::move(converting)) {}
    int Inhibit(const QString&, const QString&) override {
        ++log_.inhibits;
        // The first test guards the default argument: calling an empty std::function throws.
        log_.convertingWhenInhibited = converting_ && converting_();
        int ends[2];
        // The call is counted before the pipe is made, so a failed pipe still shows in inhibits
        // while the caller gets -1, the value for no lock.
        if (::pipe(ends) != 0) return -1;
        // A second lock replaces the first one's read end, so LockHeld speaks of the latest lock
        // alone.
        if (log_.readEnd >= 0) ::close(log_.readEnd);
        log_.readEnd = ends[0];
        // No copy of the write end is kept here, so the caller's own close is what LockHeld
        // detects.
        return ends[1];
    }
    void Notify(const QString&, const QString& summary, const QString& body) override {
        // Summary and body are joined with a bar so that a test can compare a whole notification
        // as one string.
        log_.notes << summary + "|" + body;
    }

private:
    TBusLog& log_;
    std::function<bool()> converting_;
};

class DesktopList : public ::testing::Test, public TGuiFixture {
protected:
    // The pending events are run before the window is returned, because the tests read the
    // restored rows straight away. The caller owns the window, and resetting the pointer stands
    // for the end of a program run.
    std::unique_ptr<TfrmMain> openWindow() {
        auto w = std::make_unique<TfrmMain>(Global());
        w->show();
        QApplication::processEvents();
        return w;
    }
    std::string listPath() const { return SavedListPath(Global().SettingsIniPath()); }
};

// Plays a drag by hand: an enter event, then the drop, then a wait for the adding to end. The
// ASSERT macros need a function returning void, and a failure leaves this helper but not the test
// that called it.
void drop(TFileList& list, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    // Item views take their drag events on the viewport, so position and target both refer to it
    // rather than to the list.
    const QPoint at = list.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    // With a real drag, Qt delivers no drop to a widget that refused the enter event. The events
    // are sent directly here, so that rule has to be checked by hand.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &dropped);
    // The files dropped are opened off the GUI thread: the drop returns first.
    if (auto* window = qobject_cast<TfrmMain*>(list.window()))
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Adding(); }, 20000));
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

TEST_F(DesktopList, DroppingAFolderAddsItsSupportedClipsSorted) {
    fs::create_directories(dir.path() / "holiday" / "day 2");
    Clip("holiday/day 2/beach.mp4");
    Clip("holiday/arrival.mp4");
    std::ofstream(dir.file("holiday/notes.txt")) << "not a clip";
    auto window = openWindow();
    drop(*window->lvFiles, {q(dir.file("holiday"))});
    // An ASSERT, since the lines below read rows 0 and 1 and must not run on a shorter list.
    ASSERT_EQ(window->lvFiles->RowCount(), 2) << messages.said.join("\n").toStdString();
    EXPECT_EQ(window->lvFiles->Row(0)->Source(), q(dir.file("holiday/arrival.mp4")));
    EXPECT_EQ(window->lvFiles->Row(1)->Source(), q(dir.file("holiday/day 2/beach.mp4")));
    EXPECT_TRUE(messages.said.isEmpty()) << "the text file is not even tried";
}

TEST_F(DesktopList, FoldersExpandToTheAddDialogsFileTypes) {
    // Every file holds the same single letter, so what is picked and what is left out can depend
    // on the names alone.
    fs::create_directories(dir.path() / "in" / "deeper");
    for (const char* name : {"clip10.mp4", "clip2.mp4", "SHOUT.MKV", "song.flac", "readme.txt", "deeper/x.webm",
                             "photo.jpeg"})
        std::ofstream(dir.file(std::string("in/") + name)) << "x";
    const QString in = q(dir.file("in"));
    // The order ignores case and compares digits as numbers: clip2 precedes clip10, deeper/x.webm
    // falls between the c and s names, and SHOUT.MKV comes before song.flac. A path named directly
    // is kept even with the .txt ending that is dropped inside a folder.
    const QStringList expected = {in + "/clip2.mp4", in + "/clip10.mp4", in + "/deeper/x.webm", in + "/SHOUT.MKV",
                                  in + "/song.flac", "/a/file/named/as/is.txt"};
    EXPECT_EQ(ExpandMediaPaths({in, "/a/file/named/as/is.txt"}), expected)
        << ExpandMediaPaths({in}).join("\n").toStdString();
    EXPECT_FALSE(SupportedNamePatterns().contains("*")) << "every file is not a clip";
}

// A file named relative to the folder the program was started in (a file
// manager's "Open with", a shell) is kept by its absolute path, so the list
// restored after a start from another folder still finds it.
TEST_F(DesktopList, ARelativePathIsKeptAbsoluteForTheNextStart) {
    fs::create_directories(dir.path() / "films");
    const fs::path clip = Clip("films/short.mp4");
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // so a failed one cannot leave later tests in the wrong folder.
    const fs::path started = fs::current_path();
    fs::current_path(dir.path() / "films");
    // Seen from films, this goes up one level and back in. The expected result is the plain clip
    // path, so the dot segments have to be resolved and not just prefixed with the current folder.
    const QStringList relative = {"./../films/short.mp4"};
    const QStringList expanded = ExpandMediaPaths(relative);
    auto window = openWindow();
    // Has to run before the current folder is put back, or the relative path would point
    // elsewhere.
    AddAndWait(*window, relative);
    fs::current_path(started);
    EXPECT_EQ(expanded, QStringList{q(clip)});
    ASSERT_EQ(window->lvFiles->RowCount(), 1);
    EXPECT_EQ(window->lvFiles->Row(0)->Record.SourceFile, clip.string());
    ASSERT_TRUE(window->close());
    window.reset();
    auto again = openWindow();
    ASSERT_EQ(again->lvFiles->RowCount(), 1) << messages.said.join("\n").toStdString();
    EXPECT_EQ(again->lvFiles->Row(0)->Record.SourceFile, clip.string());
}

TEST_F(DesktopList, TheListComesBackWithItsRecords) {
    const QString trimmed = q(Clip("trimmed.mp4", 20.0)), cropped = q(Clip("cropped.mp4")), gone = q(Clip("gone.mp4"));
    auto window = openWindow();
    AddAndWait(*window, {trimmed, cropped, gone});
    ASSERT_EQ(window->lvFiles->RowCount(), 3);
    TlvFilesRecord& t = window->lvFiles->Row(0)->Record;
    // Trim times are in microseconds: a TrimLength of 3'000'000 is three seconds and shows as 0:03
    // in the trimmed column further down, while the length column keeps the clip's full 0:20.
    t.TrimStart = 5'000'000;
    t.TrimLength = 3'000'000;
    TlvFilesRecord& c = window->lvFiles->Row(1)->Record;
    c.CropTop = 8;
    c.CropLeft = 4;
    c.CropUpPreview = 2;
    // The line break checks that a value spanning two lines survives being written to the list
    // file and read back.
    c.WatermarkText = "over\ntwo lines";
    window->lvFiles->Row(1)->SetChecked(false);
    // Copies, because t and c refer to records inside the window's rows and dangle once the window
    // is destroyed.
    const TlvFilesRecord trimRecord = t, cropRecord = c;
    // The records were changed in place after the files were added, so a save made on the way out
    // is what carries the edits to the next window.
    ASSERT_TRUE(window->close());
    window.reset();
    // Removed between the two runs. It was the last of three rows, so the remaining two keep the
    // indexes 0 and 1.
    fs::remove(gone.toStdString());

    auto again = openWindow();
    TFileList& list = *again->lvFiles;
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Row(0)->Record, trimRecord);
    EXPECT_EQ(list.Row(1)->Record, cropRecord);
    EXPECT_TRUE(list.Row(0)->Checked());
    EXPECT_FALSE(list.Row(1)->Checked());
    EXPECT_EQ(list.Row(0)->text(colLength), "0:20");
    EXPECT_EQ(list.Row(0)->text(colTrimmed), "0:03");
    EXPECT_EQ(list.Row(1)->text(colDestination), "cropped_(new).mp4");
    // The clip that has vanished is named in the status bar, and its row is dropped.
    EXPECT_TRUE(again->statusBar()->currentMessage().contains("gone.mp4"))
        << again->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(again->btnStart->isEnabled());
}

TEST_F(DesktopList, ABatchStartSavesTheList) {
    auto window = openWindow();
    const QString clip = q(Clip("a.mp4"));
    AddAndWait(*window, {clip});
    window->lvFiles->Row(0)->Record.Exposure = 7;
    ASSERT_TRUE(ConvertAll(*window));
    // The window is still open, so the file read here cannot have come from closing it. Exposure
    // was set after the add, which shows that the save took the record as it stood for the batch.
    const TLoadedList saved = LoadList(listPath());
    ASSERT_TRUE(saved.Readable);
    ASSERT_EQ(saved.Rows.size(), 1u);
    EXPECT_EQ(saved.Rows[0].Record.SourceFile, clip.toStdString());
    EXPECT_EQ(saved.Rows[0].Record.Exposure, 7);
}

TEST_F(DesktopList, AListFileCutInHalfIsIgnoredWithOneMessage) {
    auto window = openWindow();
    AddAndWait(*window, {q(Clip("a.mp4")), q(Clip("b.mp4"))});
    window->SaveFileList();
    window.reset();
    // Leaves a list file that exists but breaks off midway, unlike a missing one, which is the
    // normal state of a first start.
    fs::resize_file(listPath(), fs::file_size(listPath()) / 2);
    // Cleared so that the count below covers the second start alone.
    messages.said.clear();
    auto again = openWindow();
    EXPECT_EQ(again->lvFiles->RowCount(), 0);
    ASSERT_EQ(messages.said.size(), 1);
    EXPECT_TRUE(messages.said[0].contains("could not be read")) << messages.said[0].toStdString();
}

TEST_F(DesktopList, TurnedOffTheListIsNeitherKeptNorRestored) {
    auto window = openWindow();
    AddAndWait(*window, {q(Clip("a.mp4"))});
    window->SaveFileList();
    ASSERT_TRUE(fs::exists(listPath()));
    IniFile settings(Global().SettingsIniPath());
    // Written through a separate IniFile while the first window is open, so that window has to
    // notice the change when it saves again.
    SetKeepsFileList(settings, false);
    // This second window is a temporary, destroyed at the end of the statement; the first one
    // stays alive for the save that follows.
    EXPECT_EQ(openWindow()->lvFiles->RowCount(), 0) << "not restored";
    window->SaveFileList();
    // With the setting off, the file has to be absent after a save; leaving the earlier one
    // untouched would not do.
    EXPECT_FALSE(fs::exists(listPath())) << "an old list does not wait for the setting to come back";
}

TEST_F(DesktopList, TheInhibitorIsHeldWhileTheBatchRuns) {
    TBusLog log;
    auto window = openWindow();
    // The bus goes in before the batch starts, since the lock is taken through it. The lambda asks
    // the window itself, which lets the log record the order of the two events.
    window->Desktop().SetBus(std::make_unique<TFakeBus>(log, [&] { return window->Converting(); }));
    AddAndWait(*window, {q(Clip("a.mp4")), q(Clip("b.mp4"))});
    ASSERT_TRUE(ConvertAll(*window));
    EXPECT_EQ(log.inhibits, 1) << "one lock for the whole batch";
    EXPECT_TRUE(log.convertingWhenInhibited);
    EXPECT_FALSE(log.LockHeld()) << "released when the batch ended";
    EXPECT_FALSE(window->Desktop().Inhibiting());
}

// A second start hands its files to the window already running and ends;
// with no window running, it becomes the window itself.
TEST(SingleInstance, ASecondStartHandsItsFilesToTheFirst) {
    // Just a path that no other instance uses is wanted, so the TempDir need not outlive this
    // expression.
    const QString name = InstanceName(QString::fromStdString(kolmo::testsupport::TempDir().path().string()));
    TSingleInstance first(name), second(name);
    EXPECT_FALSE(second.HandOver({"/nobody/listens.mp4"})) << "no window yet";
    ASSERT_TRUE(first.Listen());
    QList<QStringList> received;
    QObject::connect(&first, &TSingleInstance::filesReceived, [&](const QStringList& f) { received << f; });
    // Names may contain spaces and line breaks. A message split at line ends would turn these two
    // files into three.
    const QStringList files = {"/videos/a clip.mp4", "/videos/with\nnewline.mkv"};
    ASSERT_TRUE(second.HandOver(files));
    ASSERT_TRUE(second.HandOver({})) << "a start without files still reaches the window";
    // Both instances live in one thread, so the event loop must run for the signals to arrive; the
    // macro keeps it running for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
    EXPECT_EQ(received[0], files);
    EXPECT_TRUE(received[1].isEmpty());
    EXPECT_NE(InstanceName("/home/a/.config/kolmo"), InstanceName("/home/b/.config/kolmo"))
        << "each settings folder has its own window";
    const kolmo::testsupport::TempDir dir;
    // The name has to be built from the resolved path, otherwise one settings folder could end up
    // with two windows.
    std::filesystem::create_directories(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_EQ(InstanceName(QString::fromStdString((dir.path() / "link").string())),
              InstanceName(QString::fromStdString((dir.path() / "real").string())))
        << "a settings folder reached through a link is the same folder";
}

TEST(DesktopSession, NotifiesOnlyWhenTheWindowIsNotActive) {
    struct Case {
        bool active;
        int converted, failed;
        const char* expected;  // the notification's text, or nullptr for none
    };
    // The number of files tried decides together with the active flag: 0 converted and 2 failed
    // still notifies, 0 and 0 does not, and an active window silences even 3 and 1.
    const Case cases[] = {
        {false, 3, 1, "Conversion finished|3 converted, 1 failed"},
        {false, 0, 2, "Conversion finished|0 converted, 2 failed"},
        {true, 3, 1, nullptr},
        {false, 0, 0, nullptr},  // nothing was tried (stopped before the first file)
    };
    for (const Case& c : cases) {
        // A new log for each case, so notes holds at most the notification of that case.
        TBusLog log;
        TDesktopSession session(std::make_unique<TFakeBus>(log));
        session.BatchStarted();
        EXPECT_TRUE(log.LockHeld());
        session.BatchEnded(c.converted, c.failed, c.active);
        EXPECT_FALSE(log.LockHeld());
        EXPECT_EQ(log.notes, c.expected ? QStringList{c.expected} : QStringList()) << c.active << c.converted;
    }
}

TEST(DesktopSession, WithoutABusOrALockNothingHappens) {
    // A null bus is allowed: start and end have to pass without a lock and without a crash.
    TDesktopSession none(nullptr);
    none.BatchStarted();
    EXPECT_FALSE(none.Inhibiting());
    none.BatchEnded(1, 0, false);

    // A bus whose login manager refuses: no lock, and the batch goes on.
    struct TRefusingBus : TSessionBus {
        int Inhibit(const QString&, const QString&) override { return -1; }
        void Notify(const QString&, const QString&, const QString&) override {}
    };
    TDesktopSession refused(std::make_unique<TRefusingBus>());
    refused.BatchStarted();
    EXPECT_FALSE(refused.Inhibiting());

    // Replacing the bus lets go of a lock taken through the old one.
    TBusLog log;
    TDesktopSession session(std::make_unique<TFakeBus>(log));
    session.BatchStarted();
    // A second start while a lock is held must not take another, which is why the count stays at
    // 1.
    session.BatchStarted();
    EXPECT_EQ(log.inhibits, 1);
    // The fake bus closes no write end when it is destroyed, so the hang-up seen next shows that
    // the session closed the descriptor itself.
    session.SetBus(nullptr);
    EXPECT_FALSE(log.LockHeld());
}

TEST(Translations, TheEnglishTranslationIsBuiltIn) {
    TTranslations translations;
    EXPECT_TRUE(translations.Install(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    EXPECT_EQ(TfrmMain::tr("Warning"), "Warning") << "English is the source language";
    // The misspelled source texts (kept in the code and the stored files)
    // read correctly on screen.
    EXPECT_EQ(TfrmMain::tr("Brows"), "Browse");
    // Source texts are lookup keys, so correcting one in the code without its catalogue entry
    // would lose the translation.
    EXPECT_EQ(TfrmMain::tr("Video Infomation"), "Video Information");
    EXPECT_EQ(CatalogueText("General Video formates"), "General Video formats");
    EXPECT_EQ(CatalogueText("WMA - Windows Meida Audio (*.wma)"), "WMA - Windows Media Audio (*.wma)");
    EXPECT_EQ(CatalogueText("PSP H.264/AVC Video (*.mp4)"), "PSP H.264/AVC Video (*.mp4)") << "the rest as they are";
}

TEST(Translations, ALanguageWithoutItsOwnGetsTheEnglishOne) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Swahili, QLocale::Kenya)}) {
        TTranslations translations;
        EXPECT_TRUE(translations.Install(locale)) << locale.name().toStdString();
        // Without a loaded catalogue, tr returns the source text, so reading Browse proves that
        // the English one is in place.
        EXPECT_EQ(TfrmMain::tr("Brows"), "Browse") << locale.name().toStdString();
    }
}
