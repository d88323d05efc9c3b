// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pipeline/video/VideoPreprocess.h"

#include <vector>

#include "services/FFmpegLogger.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kolmo {

// Prepares each decoded picture by optional line blending, followed by either the custom hook or
// the plug-in chain. Process chains Deinterlace and RunHooks; both edit only work_, a private copy
// filled by prepareWork, so the decoder's frame stays as it was. With no effect active the decoded
// pointer itself comes back. A conversion failure or StopHook sets hookStopped_, which lets the
// plug-ins take over from the next picture until the run is reset or a hook is set.
bool DeinterlaceInPlace(AVFrame* frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
        desc->comp[0].depth != 8 || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return false;
    std::vector<std::uint8_t> previous;
    for (int p = 0; p < desc->nb_components && frame->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        // Subsampled chroma sizes round up, so a 5-pixel-wide picture with a shift of 1 has 3
        // chroma samples per line.
        const int w = chroma ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        const int h = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        if (h < 3) continue;
        std::uint8_t* base = frame->data[p];
        const int stride = frame->linesize[p];
        previous.assign(base, base + w);  // the original line above the current one
        for (int y = 1; y < h - 1; ++y) {
            std::uint8_t* line = base + static_cast<std::ptrdiff_t>(y) * stride;
            const std::uint8_t* below = line + stride;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t original = line[x];
                // The weights are 1:2:1 and the added 2 rounds to nearest: 0, 255, 0 gives 512 >>
                // 2 = 128, and three times 255 gives 255, so the byte cannot overflow.
                line[x] = static_cast<std::uint8_t>((previous[x] + 2 * original + below[x] + 2) >> 2);
                // The next line must blend with the unblended value, which line[x] no longer
                // holds.
                previous[x] = original;
            }
        }
    }
    return true;
}

bool VideoPreprocessor::prepareWork(const AVFrame* decoded) {
    // RunHooks may be handed work_ by Deinterlace, and its blended pixels must be kept.
    if (decoded == work_.get()) return true;
    if (!work_ || work_->width != decoded->width || work_->height != decoded->height ||
        work_->format != decoded->format) {
        work_ = makeFrame();
        if (work_) {
            work_->format = decoded->format;
            work_->width = decoded->width;
            work_->height = decoded->height;
            // The buffer size follows from format, width and height, so they are set first.
            if (av_frame_get_buffer(work_.get(), 0) < 0) work_.reset();
        }
    } else if (av_frame_make_writable(work_.get()) < 0) {
        work_.reset();
    }
    if (work_ && av_frame_copy(work_.get(), decoded) >= 0) {
        av_frame_copy_props(work_.get(), decoded);
        return true;
    }
    TFFLogger::Logger().Log(logSender_, llError, "hook buf malloc error.");
    return false;
}

const AVFrame* VideoPreprocessor::Process(const AVFrame* decoded, std::int64_t ptsUs) {
    return RunHooks(Deinterlace(decoded), ptsUs);
}

const AVFrame* VideoPreprocessor::Deinterlace(const AVFrame* decoded) {
    if (!deinterlace_ || !prepareWork(decoded)) return decoded;
    if (!DeinterlaceInPlace(work_.get())) TFFLogger::Logger().Log(logSender_, llError, "Deinterlacing failed.");
    return work_.get();
}

const AVFrame* VideoPreprocessor::RunHooks(const AVFrame* picture, std::int64_t ptsUs) {
    // Counted even when nothing is hooked, so a hook set mid-run gets the picture's number in the
    // run, starting at 1.
    ++hookFrameCount_;
    const bool plugins = frameHooks_ && !frameHooks_->Empty();
    const bool hook = HasCustomHook();
    if (!hook && !plugins) return picture;
    if (!prepareWork(picture)) return picture;
    if (hook) {
        runCustomHook(work_.get(), ptsUs);
    } else {
        HookPicture pic{};
        for (int i = 0; i < 4; ++i) {
            pic.data[i] = work_->data[i];
            pic.linesize[i] = work_->linesize[i];
        }
        frameHooks_->Process(&pic, work_->format, work_->width, work_->height, ptsUs);
    }
    return work_.get();
}

void VideoPreprocessor::runCustomHook(AVFrame* picture, std::int64_t ptsUs) {
    TFFLogger& log = TFFLogger::Logger();
    if (!converter_.Convert(picture)) {
        log.Log(logSender_, llError, "Cannot initialize the toRGB conversion context");
        hookStopped_ = true;
        return;
    }
    TCustomHookArgs args{*converter_.Bitmap(), hookFrameCount_, ptsUs};
    try {
        customHook_(logSender_, args);
    } catch (const std::exception& e) {
        log.Log(logSender_, llError, std::string("Error occurs OnCustomHook: ") + e.what());
        // Whatever the hook drew before throwing is discarded, but the hook stays enabled for the
        // next picture unless it had set StopHook.
        args.Update = false;
    }
    if (args.Update && !converter_.ConvertBack(picture)) {
        log.Log(logSender_, llError, "Cannot initialize the fromRGB conversion context");
        hookStopped_ = true;
    }
    if (args.StopHook) hookStopped_ = true;
}

void VideoPreprocessor::FreeBuffers() {
    work_.reset();
    converter_.Reset();
}

}  // namespace kolmo
