// The same batch converted in the desktop window twice: with the GUI thread
// idle, and with it stalled for 50 ms at every event. The conversions never
// wait for the window, so both take the same time.
//
//   build/bench/kolmo-bench-gui-stall [files=6] [seconds=8]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/AppPaths.h"
#include "app/IniFile.h"
#include "gui/TfrmMain.h"
#include "gui/TfrmProgress.h"
#include "support/MediaMaker.h"
#include "widgets/Messages.h"

using namespace kolmo;

namespace {

class Stall : public QObject {
protected:
    bool eventFilter(QObject*, QEvent*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

// Seconds from Start to the end of the batch.
double convert(const TGlobalObject& global, const QStringList& files, const std::string& out, bool stalled) {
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
    window.btnStartClick();
    if (!QTest::qWaitFor([&] { return !window.Converting(); }, 600000)) std::fprintf(stderr, "the batch did not end\n");
    const double seconds = timer.elapsed() / 1000.0;
    qApp->removeEventFilter(&stall);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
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
    const double idle = convert(global, files, out, false);
    const double stalled = convert(global, files, out, true);
    std::printf("files %d x %.0f s, 2 at once\n", count, length);
    std::printf("GUI idle:                 %.2f s\n", idle);
    std::printf("GUI stalled 50 ms/event:  %.2f s\n", stalled);
    std::printf("ratio:                    %.3f\n", stalled / idle);
    TMessages::Install(nullptr);
    return 0;
}
