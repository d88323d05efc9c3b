// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's own preview window: a task with Preview on shows its pictures
// in a tool window that stays on top, the time of each in the caption; once
// the user closes it, the run shows no more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <set>

#include "support/MediaMaker.h"
#include "task/FFmpegVCL.h"
#include "widgets/EnginePreview.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

QWidget* previewWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "EnginePreview") return w;
    return nullptr;
}

struct TRun {
    TempDir dir;
    TFFmpegVCL vcl;
    std::atomic<bool> ended{false};

    explicit TRun(double seconds) {
        EXPECT_TRUE(vcl.LoadAVLib("")) << vcl.LastErrMsg();
        ClipSpec spec;
        spec.durationSeconds = seconds;
        spec.width = 160;
        spec.height = 120;
        makeClip(dir.file("in.mp4"), spec);
        TInputOptions in;
        in.ExtOptions = "re=1";  // at the clip's own pace: several preview intervals long
        EXPECT_EQ(vcl.AddTask(dir.file("in.mp4").string(), &in), 0) << vcl.LastErrMsg();
        TOutputOptions out;
        out.VideoCodec = "mpeg4";
        EXPECT_TRUE(vcl.SetOutputFile(0, dir.file("out.avi").string(), &out)) << vcl.LastErrMsg();
        vcl.SetPreview(true);
        vcl.SetOnTerminate([this](TCustomFFmpegVCL&, const TTerminateInfo&) { ended = true; });
    }

    // Runs the event loop until the task ends, calling each on every turn.
    void follow(const std::function<void()>& each) {
        vcl.StartTask(1);
        QElapsedTimer clock;
        clock.start();
        while (!ended && clock.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            each();
        }
        QApplication::processEvents();
        EXPECT_TRUE(ended) << "the run ends";
    }
};

}  // namespace

TEST(EnginePreview, ShowsThePicturesOnTopWithTheirTimes) {
    TRun run(1.5);
    std::set<QString> captions;
    bool onTop = false;
    QSize size;
    run.follow([&] {
        if (QWidget* w = previewWindow(); w && w->isVisible()) {
            captions.insert(w->windowTitle());
            onTop = (w->windowFlags() & Qt::WindowStaysOnTopHint) && w->windowType() == Qt::Tool;
            size = w->size();
        }
    });
    EXPECT_GE(captions.size(), 3u) << "the caption follows the pictures";
    for (const QString& caption : captions)
        EXPECT_TRUE(caption.startsWith("00:00:0") && caption.size() == 12) << caption.toStdString();
    EXPECT_TRUE(onTop);
    EXPECT_EQ(size, QSize(160, 120)) << "the picture's own size";
}

TEST(EnginePreview, ClosedByTheUserItStaysClosedForTheRun) {
    TRun run(1.5);
    bool closed = false, reopened = false;
    run.follow([&] {
        QWidget* w = previewWindow();
        if (!w || !w->isVisible()) return;
        if (closed) reopened = true;
        else closed = w->close();
    });
    EXPECT_TRUE(closed) << "the window appeared and was closed";
    EXPECT_FALSE(reopened);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallEnginePreviewWindow();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
