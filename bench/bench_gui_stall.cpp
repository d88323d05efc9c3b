// SPDX-License-Identifier: GPL-2.0-or-later
// How long the desktop window's GUI thread goes without serving its events
// (the longest gap between two ticks of a 10 ms timer) while the user does
// what takes longest: adding 1,000 files, Start with them listed, opening
// the trim, crop and effects dialogs on a 1080p file (until its picture
// shows, then closing it), switching profiles with 1,000 rows listed, and
// closing the window during a batch. Printed as a table.
//
//   build/bench/kolmo-bench-gui-stall [rows=1000]
//
// With "compare": the same batch converted in the window twice, with the GUI
// thread idle and stalled for 50 ms at every event. The conversions never
// wait for the window, so both take the same time: from Start to the last
// output written (its modification time). How long the stalled window takes
// to notice the end is printed too; that is the window's own lag.
//
//   build/bench/kolmo-bench-gui-stall compare [files=6] [seconds=8]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "dialogs/EditPreview.h"
#include "dialogs/TfrmCrop.h"
#include "dialogs/TfrmTrim.h"
#include "dialogs/TfrmWaterMark.h"
#include "gui/shell/StallMeter.h"
#include "gui/window/FileList.h"
#include "gui/window/ProfileChooser.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "widgets/QtVideoSurface.h"
#include "support/MediaMaker.h"
#include "widgets/Messages.h"

using namespace kolmo;

namespace {

// 50 ms more for every event the event loop hands out (timers, queued
// calls, repaints); the events a handler sends on the spot are part of that
// handler's work and not stalled again.
class Stall : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Timer:
            case QEvent::MetaCall:
            case QEvent::UpdateRequest:
            case QEvent::LayoutRequest:
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                break;
            default:
                break;
        }
        return false;
    }
};

// Answers every question with yes and shows nothing.
class QuietMessages : public TMessages {
public:
    void Information(QWidget*, const QString&, const QString&) override {}
    void Warning(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void Error(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    bool Question(QWidget*, const QString&, const QString&) override { return true; }
    void Beep() override {}
};

void addAndWait(TfrmMain& window, const QStringList& files) {
    bool ended = false;
    window.AddFiles(files, [&ended] { ended = true; });
    if (!QTest::qWaitFor([&] { return ended; }, 600000)) std::fprintf(stderr, "the adding did not end\n");
}

struct TTimes {
    double Converted = 0;  // Start to the last output written
    double Noticed = 0;    // Start to the window's end of the batch
};

// The newest modification time among the outputs.
std::filesystem::file_time_type lastWrite(const std::string& out) {
    std::filesystem::file_time_type last = std::filesystem::file_time_type::min();
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        last = std::max(last, e.last_write_time());
    }
    return last;
}

TTimes convert(const TGlobalObject& global, const QStringList& files, const std::string& out, bool stalled) {
    std::filesystem::remove_all(out);
    TfrmMain window(global);
    window.show();
    IniFile(global.SettingsIniPath()).WriteString("settings", "OutPutDir", out);
    window.edDirectory->setText(QString::fromStdString(out));
    addAndWait(window, files);
    window.Progress()->ckShutDown->setChecked(false);
    window.Progress()->ckOpen->setChecked(false);
    Stall stall;
    if (stalled) qApp->installEventFilter(&stall);
    QElapsedTimer timer;
    timer.start();
    const auto started = std::filesystem::file_time_type::clock::now();
    window.btnStartClick();
    if (!QTest::qWaitFor([&] { return !window.Converting(); }, 600000)) std::fprintf(stderr, "the batch did not end\n");
    TTimes times;
    times.Noticed = timer.elapsed() / 1000.0;
    qApp->removeEventFilter(&stall);
    times.Converted = std::chrono::duration<double>(lastWrite(out) - started).count();
    return times;
}

// One action's line of the table.
struct TStall {
    const char* Action;
    qint64 LongestMs;
    double Seconds;
};

// Serves events until done (or the time limit); the meter keeps the longest gap.
bool serveUntil(const std::function<bool()>& done, int limitMs) { return QTest::qWaitFor(done, limitMs); }

template <class Dialog>
Dialog* openDialogOf(void (TfrmMain::*open)(), TfrmMain& window) {
    (window.*open)();
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

// The dialog opens, shows its first picture, and is closed.
template <class Dialog>
TStall editDialog(const char* name, TfrmMain& window, void (TfrmMain::*open)()) {
    TStallMeter meter;
    Dialog* dialog = openDialogOf<Dialog>(open, window);
    if (!dialog) {
        std::fprintf(stderr, "%s: no dialog\n", name);
        return {name, -1, 0};
    }
    QPointer<Dialog> alive(dialog);
    if (!serveUntil([&] { return alive && alive->preview->pan1->PicturesShown() > 0; }, 20000))
        std::fprintf(stderr, "%s: no picture\n", name);
    dialog->reject();
    serveUntil([&] { return !alive; }, 20000);
    serveUntil([] { return false; }, 200);  // what the closing left queued
    return {name, meter.LongestGapMs(), meter.ElapsedMs() / 1000.0};
}

TStall switchProfiles(TfrmMain& window) {
    TProfileChooser& chooser = *window.chooser;
    // The first category opened, if all are closed.
    for (int row = 0; row < static_cast<int>(chooser.ShownRows().size()); ++row)
        if (chooser.ShownRows()[row].ItemIsCategory && chooser.ShownRows()[row].ItemCollapsed) {
            chooser.ToggleRow(row);
            break;
        }
    std::vector<int> rows;
    for (int row = 0; row < static_cast<int>(chooser.ShownRows().size()) && rows.size() < 4; ++row)
        if (chooser.ShownRows()[row].ItemIsProfile) rows.push_back(row);
    TStallMeter meter;
    for (int row : rows) {
        chooser.ActivateRow(row);
        serveUntil([] { return false; }, 300);
    }
    return {"switching profiles (4 times), 1,000 rows", meter.LongestGapMs(), meter.ElapsedMs() / 1000.0};
}

TStall startBatch(TfrmMain& window) {
    window.Progress()->ckShutDown->setChecked(false);
    window.Progress()->ckOpen->setChecked(false);
    TStallMeter meter;
    window.btnStartClick();
    serveUntil([] { return false; }, 2000);
    return {"Start with 1,000 rows (2 s after)", meter.LongestGapMs(), meter.ElapsedMs() / 1000.0};
}

TStall closeDuringBatch(TfrmMain& window) {
    TStallMeter meter;
    window.close();
    serveUntil([&] { return !window.isVisible(); }, 30000);
    serveUntil([] { return false; }, 500);
    return {"closing during the batch", meter.LongestGapMs(), meter.ElapsedMs() / 1000.0};
}

// 1,000 names for one small clip (hard links) and a 1080p clip.
QStringList manyFiles(const testsupport::TempDir& dir, int rows) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = 4;
    spec.width = 160;
    spec.height = 120;
    const auto seed = dir.file("seed.mp4");
    testsupport::makeClip(seed, spec);
    QStringList files;
    for (int i = 0; i < rows; ++i) {
        const auto name = dir.file("row" + std::to_string(i) + ".mp4");
        std::filesystem::create_hard_link(seed, name);
        files << QString::fromStdString(name.string());
    }
    return files;
}

QString fullHdClip(const testsupport::TempDir& dir) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = 3;
    spec.width = 1920;
    spec.height = 1080;
    const auto path = dir.file("full-hd.mp4");
    testsupport::makeClip(path, spec);
    return QString::fromStdString(path.string());
}

int stallTable(const TGlobalObject& global, const testsupport::TempDir& dir, int rows) {
    const QStringList files = manyFiles(dir, rows);
    const QString big = fullHdClip(dir);
    const std::string out = (dir.path() / "out").string();
    IniFile(global.SettingsIniPath()).WriteString("settings", "OutPutDir", out);
    std::vector<TStall> table;
    {
        TfrmMain window(global);
        window.show();
        serveUntil([] { return false; }, 300);
        addAndWait(window, {big});
        window.lvFiles->setCurrentItem(window.lvFiles->Row(0));
        table.push_back(editDialog<TfrmTrim>("opening the trim dialog, 1080p", window, &TfrmMain::TrimClick));
        table.push_back(editDialog<TfrmCrop>("opening the crop dialog, 1080p", window, &TfrmMain::CropClick));
        table.push_back(
            editDialog<TfrmWaterMark>("opening the effects dialog, 1080p", window, &TfrmMain::WaterMarkClick));
        window.btnClearClick();
        TStallMeter meter;
        addAndWait(window, files);
        table.insert(table.begin(), {"adding 1,000 files", meter.LongestGapMs(), meter.ElapsedMs() / 1000.0});
        table.push_back(switchProfiles(window));
        table.push_back(startBatch(window));
        table.push_back(closeDuringBatch(window));
    }
    std::printf("%-46s %10s %10s\n", "action", "longest", "took");
    for (const TStall& s : table)
        std::printf("%-46s %7lld ms %8.2f s%s\n", s.Action, static_cast<long long>(s.LongestMs), s.Seconds,
                    s.LongestMs >= 50 ? "  (50 ms or more)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(gui);  // the icons live in the window's library
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool compare = argc > 1 && std::string(argv[1]) == "compare";
    const int first = compare ? 2 : 1;
    testsupport::TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    QuietMessages quiet;
    TMessages::Install(&quiet);
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), (dir.path() / "config").string(), ExecutableDir());
    IniFile(global.SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
    if (!compare) {
        const int status = stallTable(global, dir, argc > first ? std::atoi(argv[first]) : 1000);
        TMessages::Install(nullptr);
        return status;
    }
    const int count = argc > first ? std::atoi(argv[first]) : 6;
    const double length = argc > first + 1 ? std::atof(argv[first + 1]) : 8.0;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        testsupport::ClipSpec spec;
        spec.durationSeconds = length;
        spec.width = 640;
        spec.height = 360;
        const auto path = dir.file("clip" + std::to_string(i) + ".mp4");
        testsupport::makeClip(path, spec);
        files << QString::fromStdString(path.string());
    }
    const std::string out = (dir.path() / "out").string();
    convert(global, files, out, false);  // warms the caches
    const TTimes idle = convert(global, files, out, false);
    const TTimes stalled = convert(global, files, out, true);
    std::printf("files %d x %.0f s, 2 at once         converted   window noticed\n", count, length);
    std::printf("GUI idle:                          %6.2f s   %6.2f s\n", idle.Converted, idle.Noticed);
    std::printf("GUI stalled 50 ms at every event:  %6.2f s   %6.2f s\n", stalled.Converted, stalled.Noticed);
    std::printf("conversion time, stalled / idle:   %.3f\n", stalled.Converted / idle.Converted);
    TMessages::Install(nullptr);
    return 0;
}
