// SPDX-License-Identifier: GPL-2.0-or-later
// What happens to every decoded picture before any crop or scale: optional
// deinterlacing, the application's custom hook (which edits the picture as a
// 24-bit bitmap) or the frame-hook plug-ins.
#pragma once

#include <cstdint>
#include <functional>

#include "services/AVPtr.h"
#include "services/Bitmap24.h"
#include "services/FrameHook.h"
#include "services/FrameToBitmap.h"

namespace kolmo {

// Arguments of the custom hook. Update asks for the bitmap to go back into
// the picture; StopHook asks never to be called again in this run.
struct TCustomHookArgs {
    Bitmap24& Bitmap;
    std::int32_t FrameNumber;
    std::int64_t PTS;  // microseconds
    bool Update = true;
    bool StopHook = false;
};
using TCustomHookEvent = std::function<void(const void* sender, TCustomHookArgs& args)>;

// Blends each line with its neighbours (8-bit planar formats). False for
// formats it cannot handle.
bool DeinterlaceInPlace(AVFrame* frame);

class VideoPreprocessor {
public:
    explicit VideoPreprocessor(const void* logSender = nullptr) : logSender_(logSender) {}

    void SetDeinterlace(bool on) { deinterlace_ = on; }
    void SetCustomHook(TCustomHookEvent hook) {
        customHook_ = std::move(hook);
        hookStopped_ = false;
    }
    // A hook is set and has not been stopped in this run.
    bool HasCustomHook() const { return customHook_ && !hookStopped_; }
    // The engine's plug-in chain (not owned); used when no custom hook is set.
    void SetFrameHooks(FrameHookChain* chain) { frameHooks_ = chain; }

    // Returns the picture to go on with: the decoded one, or the work picture
    // that holds the deinterlaced or hooked copy. ptsUs: the input position.
    const AVFrame* Process(const AVFrame* decoded, std::int64_t ptsUs);
    // The two halves of Process, for a stream that is turned upright in
    // between: fields are blended as they were recorded, the effects are
    // drawn on the picture as it is seen.
    const AVFrame* Deinterlace(const AVFrame* decoded);
    const AVFrame* RunHooks(const AVFrame* picture, std::int64_t ptsUs);

    std::int32_t HookFrameCount() const { return hookFrameCount_; }
    // A new run: counting restarts and a stopped hook is called again.
    void ResetRun() {
        hookFrameCount_ = 0;
        hookStopped_ = false;
    }
    // Frees the work picture and the converter.
    void FreeBuffers();

private:
    // Copies the picture into the work picture (nothing to do when it is the
    // work picture already); false when that fails, which is logged.
    bool prepareWork(const AVFrame* decoded);
    void runCustomHook(AVFrame* picture, std::int64_t ptsUs);

    const void* logSender_;
    bool deinterlace_ = false;
    TCustomHookEvent customHook_;
    bool hookStopped_ = false;  // by the hook itself or a conversion failure
    FrameHookChain* frameHooks_ = nullptr;
    AVFramePtr work_;
    TFrameToBitmap converter_;
    std::int32_t hookFrameCount_ = 0;
};

}  // namespace kolmo
