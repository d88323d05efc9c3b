// SPDX-License-Identifier: GPL-2.0-or-later
// Previews of a running conversion: either a bitmap handed to the application
// (the progress window shows it) or the engine's own preview window. Both are
// throttled to one picture per preview interval.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "services/AVPtr.h"
#include "services/Bitmap24.h"
#include "services/FrameToBitmap.h"

namespace kolmo {

enum TPreviewFlag : unsigned { pfPreview = 1u, pfPreviewBitmap = 2u };

// The engine's preview window, made by the factory a front end installs. The
// desktop application installs a Qt tool window (widgets/EnginePreview.h);
// its own progress window shows pfPreviewBitmap pictures instead, so only a
// task that turns pfPreview on opens one. The command-line programs have no
// display and install none: without a factory, pfPreview pictures go nowhere.
// Show runs on the conversion thread and must not wait for a GUI thread.
class TPreviewer {
public:
    virtual ~TPreviewer() = default;
    // Shows the picture; false once the user has closed the window.
    virtual bool Show(Bitmap24& bitmap, std::int32_t frameNumber, std::int64_t pts) = 0;
};

using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;
// Installs the factory every engine uses to make its preview window.
void SetPreviewerFactory(TPreviewerFactory factory);

// A previewer that remembers what it was shown (headless runs and tests).
class THeadlessPreviewer : public TPreviewer {
public:
    bool Show(Bitmap24& bitmap, std::int32_t frameNumber, std::int64_t pts) override;
    int Shown() const { return shown_; }
    std::int64_t LastPts() const { return lastPts_; }

private:
    int shown_ = 0;
    std::int64_t lastPts_ = 0;
};

using TPreviewBitmapEvent = std::function<void(const void* sender, Bitmap24& bitmap,
                                               std::int32_t frameNumber, std::int64_t pts)>;

class PreviewDispatcher {
public:
    explicit PreviewDispatcher(const void* sender = nullptr) : sender_(sender) {}

    // Flags are read and changed under a process-wide lock, so the application
    // may switch previews while a run is active. Clearing pfPreview frees the window.
    unsigned Flags() const;
    void SetFlags(unsigned flags);
    void SetOnPreviewBitmap(TPreviewBitmapEvent handler) { onBitmap_ = std::move(handler); }

    // Offers a picture; shows it when a flag is set and the interval has
    // passed since the last one (nowUs: wall clock).
    void Offer(const AVFrame* picture, std::int32_t frameNumber, std::int64_t ptsUs,
               std::int64_t nowUs, std::int64_t intervalUs);

    void FreeBuffers();

private:
    void clearFlag(unsigned flag);

    const void* sender_;
    unsigned flags_ = 0;
    TPreviewBitmapEvent onBitmap_;
    std::unique_ptr<TPreviewer> window_;
    TFrameToBitmap converter_;
    std::int64_t lastPreview_ = 0;
};

}  // namespace kolmo
