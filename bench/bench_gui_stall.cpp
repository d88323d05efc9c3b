// The same batch converted in the desktop window twice: with the GUI thread
// idle, and with it stalled for 50 ms at every event. The conversions never
// wait for the window, so both take the same time: from Start to the last
// output written (its modification time). How long the stalled window takes
// to notice the end is printed too; that is the window's own lag.
//
//   build/bench/kolmo-bench-gui-stall [files=6] [seconds=8]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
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
    window.AddFiles(files);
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

}  // namespace

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(gui);  // the icons live in the window's library
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 6;
    const double length = argc > 2 ? std::atof(argv[2]) : 8.0;
    testsupport::TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    QuietMessages quiet;
    TMessages::Install(&quiet);
    TGlobalObject global;
    global.ApplyEdition(EditionOf(EditionKind::Psp), (dir.path() / "config").string(), ExecutableDir());
    IniFile(global.SettingsIniPath()).WriteInteger("settings", "ThreadCount", 2);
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
