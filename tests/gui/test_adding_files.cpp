// SPDX-License-Identifier: GPL-2.0-or-later
// Adding many files: the window keeps serving its timers, the rows arrive in
// the order given, and a stop part-way (Cancel, Escape, closing the window)
// leaves a list that is whole and consistent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "GuiTestSupport.h"
#include "app/settings/LibraryCheck.h"
#include "gui/window/FileList.h"
#include "gui/adding/FileProber.h"
#include "gui/shell/StallMeter.h"
#include "gui/window/TfrmMain.h"
#include "support/StalledPipe.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

class AddingFiles : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        QApplication::processEvents();
        seed = Clip("seed.mp4", 2.0);
    }
    void TearDown() override { window.reset(); }

    // count names for one clip (hard links: made at once, each a file of its own name).
    QStringList copies(const std::string& stem, int count) const {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%03d.mp4", stem.c_str(), i);
            fs::create_hard_link(seed, dir.file(name));
            paths << QString::fromStdString(dir.file(name).string());
        }
        return paths;
    }
    // The rows are exactly these paths, in this order, numbered by their place.
    void expectRows(const QStringList& paths) const {
        ASSERT_EQ(window->lvFiles->RowCount(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(window->lvFiles->Row(i)->Source(), paths[i]) << i;
            EXPECT_EQ(window->lvFiles->Row(i)->text(colLength), "0:02") << i;
        }
    }

    std::unique_ptr<TfrmMain> window;
    std::string seed;
};

}  // namespace

TEST_F(AddingFiles, AHundredClipsArriveInOrderWhileTheWindowKeepsTicking) {
    const QStringList paths = copies("clip", 100);
    TStallMeter meter;
    // Served by one event loop, as the program's own: the adding runs no
    // loop of its own inside it, and AddFiles returns before the rows come.
    QEventLoop loop;
    int deepest = 0;
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout,
                     [&] { deepest = std::max(deepest, QThread::currentThread()->loopLevel()); });
    looking.start(5);
    bool ended = false;
    window->AddFiles(paths, [&] {
        ended = true;
        loop.quit();
    });
    EXPECT_TRUE(window->Adding()) << "AddFiles returned while the files are opened";
    EXPECT_EQ(window->lvFiles->RowCount(), 0);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    looking.stop();
    ASSERT_TRUE(ended);
    EXPECT_EQ(deepest, 1) << "no event loop ran inside the program's";
    const qint64 took = meter.ElapsedMs(), stall = meter.LongestGapMs();
    std::printf("adding 100 clips took %.2f s; longest stall %lld ms\n", took / 1000.0, static_cast<long long>(stall));
    expectRows(paths);
    for (int i = 0; i < paths.size(); ++i) EXPECT_EQ(window->lvFiles->Row(i)->Record.FileNo, i);
    EXPECT_LT(stall, 1000) << "the window kept serving its events";
    EXPECT_EQ(window->lvFiles->SelectedIndex(), 0);
    EXPECT_FALSE(window->Adding());
    EXPECT_TRUE(window->btnStart->isEnabled());
    EXPECT_TRUE(messages.said.isEmpty()) << messages.said.join("\n").toStdString();

    AddAndWait(*window, paths.mid(40, 20) + copies("more", 2));
    EXPECT_EQ(window->lvFiles->RowCount(), 102) << "listed files are skipped, new ones appended";
}

// The eleventh file stalls (a pipe that serves the first bytes of a clip); the stop comes
// once the dialog is up, the pipe is let go a moment later.
TEST_F(AddingFiles, AStopPartWayKeepsTheRowsAlreadyListed) {
    const struct {
        const char* name;
        std::function<void(TfrmMain&, QProgressDialog&)> stop;
        bool windowStays;
    } cases[] = {
        {"Cancel", [](TfrmMain&, QProgressDialog& d) { d.findChild<QPushButton*>()->click(); }, true},
        {"Escape", [](TfrmMain&, QProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
        {"window closed", [](TfrmMain& w, QProgressDialog&) { w.close(); }, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->btnClearClick();
        window->show();
        messages.said.clear();
        const std::string stem = "r" + std::to_string(round++) + "_";
        const QStringList before = copies(stem + "a", 10), after = copies(stem + "c", 5);
        testsupport::StalledPipe pipe(dir.file(stem + "stall.mp4"), seed, 64);
        const QString stalled = QString::fromStdString(pipe.path().string());

        std::atomic<bool> stopped{false};
        bool acted = false;
        int dialogRows = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QProgressDialog* dialog = window->AddingDialog();
            if (stopped || !dialog || !dialog->isVisible() || window->lvFiles->RowCount() < 10) return;
            dialogRows = window->lvFiles->RowCount();
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            EXPECT_TRUE(dialog->labelText().contains("10 of 16")) << dialog->labelText().toStdString();
            acted = stopped = true;
            c.stop(*window, *dialog);
        });
        poll.start(20);
        std::jthread release([&] {
            while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pipe.Finish();
        });
        AddAndWait(*window, before + QStringList{stalled} + after);
        poll.stop();
        stopped = true;  // lets the pipe go in any case
        ASSERT_TRUE(acted) << "the dialog came up; rows: " << window->lvFiles->RowCount() << "\n"
                           << messages.said.join("\n").toStdString();
        EXPECT_EQ(dialogRows, 10);
        expectRows(before);
        EXPECT_FALSE(window->Adding());
        EXPECT_EQ(window->AddingDialog(), nullptr);
        EXPECT_EQ(window->isVisible(), c.windowStays);
        EXPECT_TRUE(window->btnAdd->isEnabled());
        EXPECT_FALSE(messages.said.join("\n").contains("could not be added")) << "nothing failed";

        if (!c.windowStays) continue;
        AddAndWait(*window, before + after);
        expectRows(before + after);
    }
}

// However many files are waiting, each notice hands on a few of them, in the
// order given (a file that cannot be opened in its place), and the end comes
// once, after the last of them.
TEST_F(AddingFiles, TheProberHandsFilesOnAFewAtATimeInOrderThenEnds) {
    ASSERT_EQ(ConverterLibrariesProblem(), "");
    std::vector<TProbeRequest> requests;
    const QStringList paths = copies("p", 60);
    for (int i = 0; i < paths.size(); ++i) requests.push_back({i, paths[i].toStdString()});
    requests.insert(requests.begin() + 30, {100, dir.file("missing.mp4").string()});
    TFileProber prober(requests);
    std::vector<std::size_t> chunks;
    std::vector<TProbedFile> files;
    int ends = 0;
    std::size_t filesAtEnd = 0;
    QEventLoop loop;
    QObject::connect(&prober, &TFileProber::probed, [&](const std::vector<TProbedFile>& arrived) {
        chunks.push_back(arrived.size());
        files.insert(files.end(), arrived.begin(), arrived.end());
    });
    QObject::connect(&prober, &TFileProber::finished, [&] {
        ++ends;
        filesAtEnd = files.size();
        QTimer::singleShot(100, &loop, &QEventLoop::quit);  // anything after the end would arrive meanwhile
    });
    // The GUI thread is busy while the first files are opened: they wait together.
    prober.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    loop.exec();

    EXPECT_EQ(ends, 1);
    EXPECT_EQ(filesAtEnd, requests.size()) << "the end came after the last file";
    ASSERT_EQ(files.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(files[i].Index, requests[i].Index) << i;
        EXPECT_EQ(files[i].Opened, requests[i].Index != 100) << i;
    }
    EXPECT_FALSE(files[30].Error.empty());
    EXPECT_GE(chunks.size(), 3u);
    for (std::size_t n : chunks) {
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, TFileProber::kFilesPerNotice);
    }
}

// Adding skips the files listed already; the list knows them however rows
// come and go (Remove takes, Clear empties, a row may be deleted).
TEST_F(AddingFiles, TheListKnowsItsFilesHoweverRowsComeAndGo) {
    TFileList list;
    const auto row = [](const char* path) {
        TlvFilesRecord record;
        record.SourceFile = path;
        return new TFileRow(record);
    };
    const auto holds = [&list](std::initializer_list<const char*> paths) {
        QStringList held;
        for (const char* p : paths)
            if (list.Contains(p)) held << p;
        return held.join(' ').toStdString();
    };
    list.addTopLevelItems({row("/v/a.mp4"), row("/v/b.mp4")});
    list.insertTopLevelItem(0, row("/v/c.mp4"));
    EXPECT_EQ(holds({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/A.mp4"}), "/v/a.mp4 /v/b.mp4 /v/c.mp4");
    delete list.takeTopLevelItem(1);
    EXPECT_EQ(holds({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}), "/v/b.mp4 /v/c.mp4") << "taken";
    delete list.Row(0);
    EXPECT_EQ(holds({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}), "/v/b.mp4") << "deleted";
    list.clear();
    EXPECT_EQ(holds({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}), "") << "cleared";
    list.addTopLevelItem(row("/v/a.mp4"));
    EXPECT_EQ(holds({"/v/a.mp4", "/v/b.mp4"}), "/v/a.mp4") << "listed again";
}
