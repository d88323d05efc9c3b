// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/MeasureRuns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "gui/window/FileList.h"
#include "gui/shell/StallMeter.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"

namespace kolmo {

namespace {

// The process's start in clock ticks after boot: the 22nd field of its stat
// line, counted after the command name (which may hold blanks).
long long startTicks() {
    std::ifstream in("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return std::stoll(field);
    return -1;
}

// The monotonic clock a benchmark's driver reads too (seconds).
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The line ends with the monotonic clock's time of the moment measured.
void printLine(const QString& text, double when = monotonicSeconds()) {
    std::printf("%s; monotonic %.6f\n", qPrintable(text), when);
    std::fflush(stdout);
}

}  // namespace

double MsSinceProcessStart() {
    const long long ticks = startTicks();
    timespec boot{};
    if (ticks < 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return -1;
    const double sinceBoot = static_cast<double>(boot.tv_sec) * 1000.0 + boot.tv_nsec / 1e6;
    return sinceBoot - static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Then Edit > Uncheck All and Check All, to the moment the window has done
// what follows from them (the names of the outputs).
void MeasureAdding(TfrmMain& window, const QStringList& files) {
    const int before = window.lvFiles->RowCount();
    auto meter = std::make_shared<TStallMeter>();
    window.AddFiles(files, [&window, meter, before] {
        const QString added = QString("adding %1 files took %2 s; longest stall %3 ms")
                                  .arg(window.lvFiles->RowCount() - before)
                                  .arg(meter->ElapsedMs() / 1000.0, 0, 'f', 2)
                                  .arg(meter->LongestGapMs());
        auto checks = std::make_shared<QElapsedTimer>();
        checks->start();
        window.CheckAll(Qt::Unchecked);
        window.CheckAll(Qt::Checked);
        QTimer::singleShot(0, &window, [&window, checks, added] {
            printLine(added + QString("; unchecking and checking every row took %1 ms").arg(checks->elapsed()));
            window.close();
        });
    });
}

namespace {

// Watches the shown window: once every row is listed and drawn, a key press
// (End) is posted to the list; the window is usable when that key arrives.
class TStartupWatch : public QObject {
public:
    explicit TStartupWatch(TfrmMain& window) : QObject(&window), window_(window) {
        window_.lvFiles->viewport()->installEventFilter(this);
        window_.lvFiles->installEventFilter(this);
        connect(&poll_, &QTimer::timeout, this, &TStartupWatch::check);
        poll_.start(1);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == window_.lvFiles->viewport() && listed())
            drawn_ = true;
        if (event->type() == QEvent::KeyPress && watched == window_.lvFiles && keyPosted_ && !usable_)
            QTimer::singleShot(0, this, &TStartupWatch::answered);
        return false;
    }

private:
    bool listed() const { return window_.isVisible() && !window_.Adding(); }

    void check() {
        if (keyPosted_ || !drawn_) return;
        keyPosted_ = true;
        QCoreApplication::postEvent(window_.lvFiles, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
    }

    // The key has been handled: the last row is the current one.
    void answered() {
        usable_ = true;
        poll_.stop();
        const double ms = MsSinceProcessStart(), when = monotonicSeconds();
        const int rows = window_.lvFiles->RowCount();
        const bool atEnd = rows == 0 || window_.lvFiles->currentItem() == window_.lvFiles->Row(rows - 1);
        auto meter = std::make_shared<TStallMeter>();
        QTimer::singleShot(2000, &window_, [this, meter, ms, when, rows, atEnd] {
            printLine(QString("window usable with %1 rows after %2 ms; longest stall in the next 2 s %3 ms%4")
                          .arg(rows)
                          .arg(ms, 0, 'f', 0)
                          .arg(meter->LongestGapMs())
                          .arg(atEnd ? "" : " (the key did not reach the list)"),
                      when);
            window_.close();
        });
    }

    TfrmMain& window_;
    QTimer poll_;
    bool drawn_ = false, keyPosted_ = false, usable_ = false;
};

}  // namespace

void MeasureStartup(TfrmMain& window) { new TStartupWatch(window); }

// Start as Ctrl+Return gives it; the window is looked at every 20 ms.
namespace {
void startMeasuredBatch(TfrmMain& window, double added);
}  // namespace

void MeasureBatch(TfrmMain& window, const QStringList& files) {
    auto adding = std::make_shared<TStallMeter>();
    window.AddFiles(files, [&window, adding] { startMeasuredBatch(window, adding->ElapsedMs() / 1000.0); });
}

namespace {

void startMeasuredBatch(TfrmMain& window, double added) {
    auto meter = std::make_shared<TStallMeter>();
    window.Progress()->ckOpen->setChecked(false);
    window.Progress()->ckShutDown->setChecked(false);
    window.btnStartClick();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, meter, added] {
        if (window.Converting()) return;
        poll->stop();
        int converted = 0;
        for (int i = 0; i < window.lvFiles->RowCount(); ++i)
            if (window.lvFiles->Row(i)->text(colProgress) == "100%") ++converted;
        printLine(QString("batch of %1 files: adding %2 s, Start to the end %3 s, since the process started %4 s;"
                          " longest stall %5 ms")
                      .arg(converted)
                      .arg(added, 0, 'f', 2)
                      .arg(meter->ElapsedMs() / 1000.0, 0, 'f', 2)
                      .arg(MsSinceProcessStart() / 1000.0, 0, 'f', 2)
                      .arg(meter->LongestGapMs()));
        window.close();
    });
    poll->start(20);
}

}  // namespace

}  // namespace kolmo
