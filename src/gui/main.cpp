// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-video-converter: the desktop application.
//
//   kolmo-video-converter [FILE...]       files are added to the list at start
//   --edition general                     the general edition instead of the PSP one
//   --screenshot PNG                      (for tests) save the window, print the rows, quit
//   --play PNG                            (for tests, with --screenshot) play the first file and
//                                         save the window while the picture moves
//   --convert PNG                         (for tests, with --screenshot) also press Ctrl+Return,
//                                         save the progress window mid-batch, print the outcomes
//   --edit-dialog NAME=PNG                (for tests, with --screenshot) open an editing dialog
//                                         (trim, crop, watermark) on the first row by its shortcut, save it
//                                         once its preview shows pictures, cancel it
//   --preferences PNG, --file-info PNG    (for tests, with --screenshot) open that window and save it
//   --cover PNG                           (for tests, with --screenshot) save the splash window
//   --measure-adding, --measure-startup,  (for benchmarks) add the files named, start with the
//   --measure-batch                       saved list, or convert the files named; print what was
//                                         measured and quit (gui/MeasureRuns.h)
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "app/settings/AppPaths.h"
#include "app/profiles/Edition.h"
#include "dialogs/EditPreview.h"
#include "dialogs/TfrmFileInfo.h"
#include "dialogs/TfrmPreference.h"
#include "gui/shell/Application.h"
#include "gui/progress/BatchSummary.h"
#include "gui/window/FileList.h"
#include "gui/preview/PreviewPane.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/MeasureRuns.h"
#include "gui/shell/TfrmCover.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "gui/shell/Translations.h"
#include "services/StopSignals.h"
#include "widgets/EnginePreview.h"
#include "widgets/Messages.h"
#include "widgets/QtVideoSurface.h"

using namespace kolmo;

namespace {

// In screenshot runs nobody is there to answer: every question is a yes.
class TAnswerYes : public TMessages {
public:
    bool Question(QWidget*, const QString&, const QString&) override { return true; }
    void Warning(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

void takeScreenshot(TfrmMain& window, const QString& path) {
    window.grab().save(path);
    std::printf("rows: %d\n", window.lvFiles->RowCount());
    for (int i = 0; i < window.lvFiles->RowCount(); ++i)
        std::printf("row: %s\n", qPrintable(window.lvFiles->Row(i)->Source()));
    std::fflush(stdout);
    window.close();
}


// The picture of a settled window: the Size column measured (ten seconds at most).
void whenSizesMeasured(TfrmMain& window, std::function<void()> then, int triesLeft = 100) {
    if (!window.MeasuringSizes() || triesLeft == 0) return then();
    QTimer::singleShot(100, &window, [&window, then, triesLeft] { whenSizesMeasured(window, then, triesLeft - 1); });
}

// Runs what Ctrl+Return runs, keeps a picture of the progress window
// once the first file is under way, and quits when the batch has ended.
void convertAndQuit(TfrmMain& window, const QString& screenshot, QString progressShot) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Return)) action->trigger();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, screenshot, progressShot]() mutable {
        TfrmProgress* progress = window.Progress();
        if (progress->isVisible() && !progress->lblTime->text().isEmpty() && !progressShot.isEmpty()) {
            progress->grab().save(progressShot);
            progressShot.clear();
        }
        if (window.Converting()) return;
        poll->stop();
        for (int i = 0; i < window.lvFiles->RowCount(); ++i)
            std::printf("progress: %s %s\n", qPrintable(window.lvFiles->Row(i)->text(colProgress)),
                        qPrintable(window.lvFiles->Row(i)->toolTip(colProgress)));
        if (TfrmSummary* summary = window.Summary())  // beside the window's picture
            summary->grab().save(QFileInfo(screenshot).dir().filePath("batch-summary.png"));
        takeScreenshot(window, screenshot);
    });
    poll->start(20);
}

// The editing dialogs a test run can picture, by the shortcut that opens them.
// The watermark dialog is pictured with a few choices made, so they show.
struct TEditDialogShortcut {
    const char* name;
    QKeySequence key;
    void (*prepare)(TlvFilesRecord& job);
};
void SampleWatermark(TlvFilesRecord& job) {
    job.WatermarkText = "Birthday party";
    job.WatermarkFont = {"DejaVu Sans", 28, 0xFFFF00, true};
    job.TextHorizPos = 6;
    job.TextVertPos = 78;
    job.Brightness = 290;
    job.Saturation = 330;
}
const TEditDialogShortcut kEditDialogs[] = {
    {"trim", QKeySequence(Qt::CTRL | Qt::Key_T), nullptr},
    {"crop", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), nullptr},
    {"watermark", QKeySequence(Qt::CTRL | Qt::Key_E), SampleWatermark},
};

// Presses the dialog's shortcut; once its preview has shown a few pictures
// (and the crop still has caught up), saves it, cancels it and goes on with
// next. Returns false for an unknown name.
bool pictureEditDialog(TfrmMain& window, const QString& name, const QString& png, std::function<void()> next) {
    const auto* entry = std::find_if(std::begin(kEditDialogs), std::end(kEditDialogs),
                                     [&](const TEditDialogShortcut& e) { return name == e.name; });
    if (entry == std::end(kEditDialogs)) return false;
    window.lvFiles->setCurrentItem(window.lvFiles->Row(0));
    if (entry->prepare) entry->prepare(window.lvFiles->Row(0)->Record);
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, png, next] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* preview = dialog ? dialog->findChild<TEditPreview*>() : nullptr;
        if (!preview || preview->pan1->PicturesShown() < 5) return;
        poll->stop();
        QTimer::singleShot(400, dialog, [dialog, preview, png, next] {
            dialog->grab().save(png);
            std::printf("dialog pictures: %d\n", preview->pan1->PicturesShown());
            dialog->reject();
            next();
        });
    });
    poll->start(50);
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == entry->key) action->trigger();  // the dialog opens and the window goes on
    return true;
}

// Opens a window with open, saves its picture a moment later and closes it;
// then goes on with next.
void grabWindow(QDialog* dialog, const QString& path, std::function<void()> next) {
    QTimer::singleShot(200, dialog, [dialog, path, next] {
        dialog->grab().save(path);
        dialog->reject();
        next();
    });
}

// Files a later start of the program handed over join the list once an
// adding in progress has ended.
void addWhenFree(TfrmMain& window, const QStringList& files) {
    if (window.Adding()) {
        QTimer::singleShot(200, &window, [&window, files] { addWhenFree(window, files); });
        return;
    }
    if (!files.isEmpty()) window.AddFiles(files);
}

void acceptHandedFiles(TfrmMain& window, TSingleInstance& instance) {
    QObject::connect(&instance, &TSingleInstance::filesReceived, &window, [&window](const QStringList& files) {
        window.showNormal();
        window.raise();
        window.activateWindow();
        addWhenFree(window, files);
    });
}

QStringList absolutePaths(const QStringList& files) {
    QStringList absolute;
    for (const QString& f : files) absolute << QString::fromStdString(AbsoluteNormalPath(f.toStdString()));
    return absolute;
}

// SIGINT or SIGTERM: whatever is being opened or converted has been told to
// stop already (the signal thread set the process-wide stop); the window
// then closes as its Exit would, without the question (a batch ends as its
// Cancel ends it), and the program ends with 128 + the signal's number,
// whatever dialog or adding was under way.
void quitAtStopSignal(TfrmMain& window, TStopSignals& stopSignals) {
    auto* notifier = new QSocketNotifier(stopSignals.Descriptor(), QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, &stopSignals, notifier] {
        if (stopSignals.WaitFor(std::chrono::milliseconds(0)) != TStopSignals::Event::Signal) return;
        notifier->setEnabled(false);
        window.CloseWithoutAsking();
        QCoreApplication::exit(128 + stopSignals.LastSignal());
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The version needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kolmo-video-converter %s\n", KOLMO_VERSION);
        return 0;
    }
    // First, before any thread: the signals go to the stop's own thread.
    TStopSignals stopSignals;
    Q_INIT_RESOURCE(gui);  // the icons live in the static library
    TApplication app(argc, argv);
    TTranslations translations;
    translations.Install(QLocale());
    InstallEnginePreviewWindow();  // for tasks that ask for the engine's own preview
    QCommandLineParser parser;
    QCoreApplication::setApplicationVersion(KOLMO_VERSION);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("files", "Files to add to the list");
    parser.addOption({"edition", "The catalogue: psp (default) or general", "edition"});
    // The options test runs use stay out of the help and the manual page.
    const auto forTests = [&parser](QCommandLineOption option) {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    forTests({"screenshot", "Save a picture of the window, then quit", "png"});
    forTests({"play", "With --screenshot: play the first file; picture of the window", "png"});
    forTests({"convert", "With --screenshot: start the batch first; picture of the progress window", "png"});
    forTests({"edit-dialog", "With --screenshot: picture of an editing dialog (trim, crop, watermark) on the first row",
              "name=png"});
    forTests({"preferences", "With --screenshot: picture of the preferences", "png"});
    forTests({"file-info", "With --screenshot: picture of the first file's information", "png"});
    forTests({"cover", "With --screenshot: picture of the splash window", "png"});
    parser.addOption({"measure-adding", "Add the files named, print the time taken and the longest stall, quit"});
    forTests({"measure-startup", "Print the time to a usable window with the saved list, quit"});
    forTests({"measure-batch", "Convert the files named, print the times taken, quit"});
    parser.process(app);

    const TGlobalObject global = parser.value("edition") == "general"
                                     ? StartupGlobalObject(EditionKind::General)
                                     : StartupGlobalObject();
    QApplication::setApplicationDisplayName(QString::fromStdString(global.AppTitle()));
    TAnswerYes answerYes;
    const QString screenshot = parser.value("screenshot");
    // Test and measuring runs each have a window of their own.
    const bool measuring = parser.isSet("measure-adding") || parser.isSet("measure-startup") ||
                           parser.isSet("measure-batch");
    const bool single = screenshot.isEmpty() && !measuring;
    TSingleInstance instance(
        InstanceName(QFileInfo(QString::fromStdString(global.SettingsIniPath())).absolutePath()));
    if (single && instance.HandOver(absolutePaths(parser.positionalArguments()))) return 0;
    if (!screenshot.isEmpty() || measuring) TMessages::Install(&answerYes);

    TfrmMain window(global);
    quitAtStopSignal(window, stopSignals);
    if (!screenshot.isEmpty() || measuring) {
        // Test runs open nothing on the desktop and never power anything off.
        window.OpenUrl = [](const QUrl& url) { std::printf("open: %s\n", qPrintable(url.toString())); };
        window.PowerOff = [] { std::printf("power off\n"); };
    }
    if (screenshot.isEmpty() || parser.isSet("cover")) {
        auto* cover = new TfrmCover(QString::fromStdString(global.AppTitle()),
                                    QString::fromStdString(ProgramVersionText()),
                                    QFileInfo(QString::fromStdString(global.FormatIniPath())).path(), &window);
        cover->show();
        if (parser.isSet("cover")) cover->grab().save(parser.value("cover"));
    }
    window.show();
    if (single && instance.Listen()) acceptHandedFiles(window, instance);
    const QStringList files = parser.positionalArguments();
    if (measuring) {
        if (parser.isSet("measure-startup")) MeasureStartup(window);
        QTimer::singleShot(0, &window, [&] {
            if (parser.isSet("measure-adding")) MeasureAdding(window, files);
            if (parser.isSet("measure-batch")) MeasureBatch(window, files);
        });
        return app.exec();
    }
    // What the screenshots show follows once the files given are listed.
    QTimer::singleShot(0, &window, [&] {
        window.AddFiles(files, [&] {
            if (screenshot.isEmpty()) return;
            if (parser.isSet("play")) {
                window.PreviewPlay();
                QTimer::singleShot(1500, &window, [&] {
                    window.grab().save(parser.value("play"));
                    std::printf("pictures: %d\n", window.preview->pan1->PicturesShown());
                    window.preview->Stop();
                });
            }
            const auto finish = [&] {
                if (parser.isSet("convert"))
                    convertAndQuit(window, screenshot, parser.value("convert"));
                else
                    QTimer::singleShot(parser.isSet("play") ? 1800 : 300, &window,
                                       [&] { whenSizesMeasured(window, [&] { takeScreenshot(window, screenshot); }); });
            };
            const auto fileInfo = [&, finish] {
                if (!parser.isSet("file-info")) return finish();
                window.ShowFileInfo();
                grabWindow(window.FileInfo(), parser.value("file-info"), finish);
            };
            const auto preferences = [&, fileInfo] {
                if (!parser.isSet("preferences")) return fileInfo();
                window.ShowPreferences();
                grabWindow(window.Preferences(), parser.value("preferences"), fileInfo);
            };
            // The editing dialog first: the rest follows once it is pictured and closed.
            if (!parser.isSet("edit-dialog")) return preferences();
            const QString value = parser.value("edit-dialog");
            const qsizetype eq = value.indexOf('=');
            if (window.lvFiles->RowCount() == 0 || eq < 0 ||
                !pictureEditDialog(window, value.left(eq), value.mid(eq + 1), preferences)) {
                std::fprintf(stderr, "cannot picture the dialog: %s\n", qPrintable(value));
                preferences();
            }
        });
    });
    const int status = app.exec();
    // A conversion that hangs in a library call was given up (its file marked
    // failed, its unfinished output removed); its thread cannot be waited for,
    // so the process ends here, the settings and list already saved.
    if (window.StuckBatches() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
