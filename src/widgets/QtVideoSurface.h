// SPDX-License-Identifier: GPL-2.0-or-later
// The player's drawing area as a widget (the preview panel pan1, and the
// editing dialogs' previews). The player's thread converts each picture once
// into the surface's bitmap and asks for a repaint; the GUI thread draws that
// bitmap scaled smoothly into the rectangle the player chose.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <mutex>

#include "player/VideoSurface.h"
#include "services/FrameToBitmap.h"

namespace kolmo {

// A view on the bitmap's memory (no copy): valid while the bitmap stays as it is.
inline QImage BitmapView(const Bitmap24& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

class TQtVideoSurface : public QWidget, public VideoSurface {
public:
    explicit TQtVideoSurface(QWidget* parent = nullptr);

    // VideoSurface, called by the player's thread.
    bool SetMode(int width, int height) override;
    int Width() const override;
    int Height() const override;
    void ShowPicture(const SurfacePicture& picture, const SurfaceRect& rect) override;
    void Clear() override;

    // The picture on screen at the widget's size (black where nothing is drawn).
    QImage Shown() const;
    // The last picture shown, at its own size (null before the first or
    // after Clear), and how many have been shown so far.
    QImage Picture();
    int PicturesShown() const;
    // A still shown while the player shows nothing (the selected file's first
    // picture before Play), as large as fits at its shape; null: none.
    void SetStill(const QImage& still);
    const QImage& Still() const { return still_; }
    // Called on the GUI thread once the widget has taken a new size (so the
    // player, told of it, reads the same size back).
    std::function<void(int width, int height)> OnResized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mutable std::mutex lock_;  // the bitmap, the rectangle and the size
    TFrameToBitmap converter_;
    SurfaceRect rect_;
    bool hasPicture_ = false;
    int width_ = 0, height_ = 0;
    int shown_ = 0;
    QImage still_;  // the GUI thread's only
};

}  // namespace kolmo
