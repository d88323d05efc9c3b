// SPDX-License-Identifier: GPL-2.0-or-later
#include "widgets/EnginePreview.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/run/Preview.h"
#include "widgets/QtVideoSurface.h"
#include "widgets/TimeText.h"

namespace kolmo {

namespace {

// The window itself; lives and is touched on the GUI thread only.
class TPreviewToolWindow : public QWidget {
public:
    // Shares the closed flag with the conversion side, so either may go first. Closing only hides
    // the window; the previewer's destructor queues its deletion.
    explicit TPreviewToolWindow(std::shared_ptr<std::atomic<bool>> closed)
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          closed_(std::move(closed)) {
        setObjectName("EnginePreview");
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    void ShowPicture(const QImage& picture, std::int64_t pts) {
        // Must be read before picture_ is assigned: a null picture marks the first call, the only
        // one that centres the window.
        const bool first = picture_.isNull();
        picture_ = picture;
        setWindowTitle(PositionText(pts));
        // Pictures are drawn unscaled from the top left corner, so the window takes their exact
        // size. This precedes centring, which uses that size.
        if (first || size() != picture.size()) setFixedSize(picture.size());
        if (first) centreOnScreen();
        if (!isVisible()) show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

    void mousePressEvent(QMouseEvent* event) override {
        // A small window without much of a title bar: the picture is its handle.
        if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) return;
        // Fallback where the system move does not start: keeps the cursor's offset from the
        // window. Cursor (500, 300) with the window at (450, 280) gives (50, 20); moving the
        // cursor to (510, 300) puts the window at (460, 280).
        if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint() - pos();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton && !dragFrom_.isNull()) move(event->globalPosition().toPoint() - dragFrom_);
    }

    void mouseReleaseEvent(QMouseEvent*) override { dragFrom_ = {}; }

    void closeEvent(QCloseEvent* event) override {
        // Never reset: from here on Show returns false and deliveries already queued are dropped.
        closed_->store(true);
        QWidget::closeEvent(event);
    }

private:
    void centreOnScreen() {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // On an available area of 1920x1040 at the origin, a 640x360 picture lands at (640,
            // 340).
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }

    std::shared_ptr<std::atomic<bool>> closed_;
    QImage picture_;
    QPoint dragFrom_;
};

// What the conversion thread and the GUI thread share for one window.
struct TPreviewState {
    std::shared_ptr<std::atomic<bool>> Closed = std::make_shared<std::atomic<bool>>(false);
    // Guards Picture, Pts and Queued; Closed is atomic.
    std::mutex Lock;
    QImage Picture;  // the newest picture, not yet shown
    std::int64_t Pts = 0;
    // True from the posting of a delivery until it takes the picture, so at most one is waiting.
    bool Queued = false;
    QPointer<TPreviewToolWindow> Window;  // GUI thread only
};

// The engine's side: posts copies of the pictures, never waits.
class TQtPreviewer : public TPreviewer {
public:
    TQtPreviewer() : state_(std::make_shared<TPreviewState>()) {}

    // An engine freed after the application (at exit) has no window left to close.
    ~TQtPreviewer() override {
        // Widgets may be deleted only on the GUI thread. The queue keeps its order, so a delivery
        // posted earlier runs first and cannot recreate the window afterwards. The captured state
        // outlives this object.
        if (qApp)
            QMetaObject::invokeMethod(qApp, [state = state_] { delete state->Window.data(); }, Qt::QueuedConnection);
    }

    bool Show(Bitmap24& bitmap, std::int32_t, std::int64_t pts) override {
        if (state_->Closed->load() || !qApp) return false;
        if (bitmap.Empty()) return true;
        {
            std::lock_guard<std::mutex> guard(state_->Lock);
            state_->Picture = BitmapView(bitmap).copy();  // the engine reuses its bitmap
            state_->Pts = pts;
            // The waiting delivery will take the newer picture. If three arrive while the GUI
            // thread is busy, only the third is shown.
            if (state_->Queued) return true;
            state_->Queued = true;
        }
        QMetaObject::invokeMethod(qApp, [state = state_] { deliver(*state); }, Qt::QueuedConnection);
        return true;
    }

private:
    static void deliver(TPreviewState& state) {
        QImage picture;
        std::int64_t pts = 0;
        {
            std::lock_guard<std::mutex> guard(state.Lock);
            // Taken under the lock but shown outside it, so window work does not hold up the
            // conversion thread.
            picture = std::move(state.Picture);
            pts = state.Pts;
            state.Queued = false;
        }
        if (state.Closed->load() || picture.isNull()) return;
        // Created here because this runs on the GUI thread; a run without pictures gets no window.
        if (!state.Window) state.Window = new TPreviewToolWindow(state.Closed);
        state.Window->ShowPicture(picture, pts);
    }

    std::shared_ptr<TPreviewState> state_;
};

}  // namespace

void InstallEnginePreviewWindow() {
    // Each call of the factory makes a previewer with its own state, hence its own window.
    SetPreviewerFactory([] { return std::make_unique<TQtPreviewer>(); });
}

}  // namespace kolmo
