// SPDX-License-Identifier: GPL-2.0-or-later
// Bitmap subtitles: the subtitle thread decodes them into a queue of four,
// the display blends the current one into each picture and retires it when
// its time is over.
#include <algorithm>
#include <chrono>

#include "player/PlaySession.h"

namespace kolmo {

namespace {

// BT.601 studio range in fixed point with 10 fractional bits.
constexpr int kScaleBits = 10;
// Half a unit, added before the shift so that the result is rounded instead of cut off.
constexpr int kHalf = 1 << (kScaleBits - 1);
constexpr int fix(double x) { return static_cast<int>(x * (1 << kScaleBits) + 0.5); }

// Turns a word of alpha, red, green and blue, from the top byte down, into alpha, Y, U and V in
// the same order. Opaque white 0xffffffff gives Y = 16 + 219 = 235 and U = V = 128, so 0xffeb8080.
std::uint32_t rgbaToYuva(std::uint32_t argb) {
    const int a = static_cast<int>(argb >> 24);
    const int r = static_cast<int>((argb >> 16) & 0xff);
    const int g = static_cast<int>((argb >> 8) & 0xff);
    const int b = static_cast<int>(argb & 0xff);
    const int y = 16 + ((fix(0.25679) * r + fix(0.50413) * g + fix(0.09791) * b + kHalf) >> kScaleBits);
    const int u = 128 + ((-fix(0.14823) * r - fix(0.29099) * g + fix(0.43922) * b + kHalf) >> kScaleBits);
    const int v = 128 + ((fix(0.43922) * r - fix(0.36779) * g - fix(0.07143) * b + kHalf) >> kScaleBits);
    auto clip = [](int c) { return static_cast<std::uint32_t>(std::clamp(c, 0, 255)); };
    return (static_cast<std::uint32_t>(a) << 24) | (clip(y) << 16) | (clip(u) << 8) | clip(v);
}

}  // namespace

void PlaySession::subtitleThread() {
    for (;;) {
        while (paused_.load() && !subtitleQueue_.Aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QueuedPacket item;
        if (subtitleQueue_.Get(item, true) < 0) break;
        if (item.IsFlush()) {
            // Resets the decoder only. Subtitles already queued are removed by retireSubtitles
            // when subClearAll_ is set.
            avcodec_flush_buffers(subtitleCodec_.get());
            continue;
        }
        {
            std::unique_lock<std::mutex> guard(subLock_);
            // Room is made sure of before decoding, which then runs without the lock. The play
            // thread only lowers the count, so the slot is still free when the subtitle is stored.
            subCond_.wait(guard, [this] { return subCount_ < 4 || subtitleQueue_.Aborted(); });
            if (subtitleQueue_.Aborted()) break;
        }
        const AVPacket* packet = item.Packet.get();
        // In seconds: a pts of 90000 with a time base of 1/1000 gives 90.0. A packet without a
        // time counts as 0.0.
        const double pts = packet->pts != AV_NOPTS_VALUE
                               ? static_cast<double>(packet->pts) * av_q2d(subtitleStream_->time_base)
                               : 0.0;
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(subtitleCodec_.get(), &sub, &got,
                                     const_cast<AVPacket*>(packet)) < 0 || !got)
            continue;
        if (sub.format != 0) {  // only bitmap subtitles are shown
            avsubtitle_free(&sub);
            continue;
        }
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            AVSubtitleRect* rect = sub.rects[i];
            if (!rect->data[1]) continue;
            auto* palette = reinterpret_cast<std::uint32_t*>(rect->data[1]);
            // Converted in place once per subtitle, so that blending can use the entries directly
            // for each picture.
            for (int c = 0; c < rect->nb_colors; ++c) palette[c] = rgbaToYuva(palette[c]);
        }
        std::lock_guard<std::mutex> guard(subLock_);
        subtitles_[subWrite_].Take(sub, pts);
        subWrite_ = (subWrite_ + 1) % 4;
        ++subCount_;
    }
}

// Play thread, before a picture is shown.
void PlaySession::retireSubtitles() {
    std::lock_guard<std::mutex> guard(subLock_);
    if (subClearAll_) {
        for (SubPicture& sp : subtitles_) sp.Free();
        // Equal indices and a zero count make the queue empty; the notify then lets a subtitle
        // thread waiting for room go on.
        subRead_ = subWrite_ = subCount_ = 0;
        subClearAll_ = false;
        subCond_.notify_all();
        return;
    }
    if (subCount_ == 0) return;
    // Refresh stores the picture's pts here before it calls this method, except for a redraw,
    // which keeps the earlier time.
    const double now = currentPts_.load();
    SubPicture& first = subtitles_[subRead_];
    // The display times are milliseconds relative to PTS: with PTS 10.0 and an end of 3000 the
    // subtitle goes once now is past 13.0.
    bool retire = now > first.PTS + first.Sub.end_display_time / 1000.0;
    if (!retire && subCount_ > 1) {
        const SubPicture& second = subtitles_[(subRead_ + 1) % 4];
        // A successor ends the current subtitle early: if it starts at 12.0, the first one goes
        // after 12.0 even with an end at 13.0. At most one is retired per call.
        retire = now > second.PTS + second.Sub.start_display_time / 1000.0;
    }
    if (retire) {
        first.Free();
        subRead_ = (subRead_ + 1) % 4;
        --subCount_;
        subCond_.notify_all();
    }
}

// Blends the current subtitle into a YUV 4:2:0 picture that is not on display.
void PlaySession::blendSubtitles(AVFrame* frame, double pts) {
    std::lock_guard<std::mutex> guard(subLock_);
    if (subCount_ == 0) return;
    const SubPicture& sp = subtitles_[subRead_];
    if (pts < sp.PTS + sp.Sub.start_display_time / 1000.0) return;
    for (unsigned i = 0; i < sp.Sub.num_rects; ++i) {
        const AVSubtitleRect* rect = sp.Sub.rects[i];
        if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1]) continue;
        const auto* palette = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
        // Clips the rectangle to the picture. With x = -4 and w = 20 the columns 0 to 15 are
        // drawn, and colour() still subtracts rect->x, so column 0 reads bitmap column 4.
        const int x0 = std::max(rect->x, 0);
        const int y0 = std::max(rect->y, 0);
        const int x1 = std::min(rect->x + rect->w, frame->width);
        const int y1 = std::min(rect->y + rect->h, frame->height);
        if (x0 >= x1 || y0 >= y1) continue;
        auto colour = [&](int x, int y) {
            const int index = rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)];
            // An index beyond the palette yields alpha 0, which leaves the picture unchanged.
            return index < rect->nb_colors ? palette[index] : 0u;
        };
        // Luma, sample by sample.
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = colour(x, y);
                const int a = static_cast<int>(c >> 24);
                // Weighted by alpha out of 255: luma 235 at alpha 128 over 16 gives (30080 + 2032)
                // / 255 = 125.
                row[x] = static_cast<std::uint8_t>((a * static_cast<int>((c >> 16) & 0xff) +
                                                    (255 - a) * row[x]) / 255);
            }
        }
        // Chroma: each sample mixes the one to four luma positions it covers.
        for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
            std::uint8_t* rowU = frame->data[1] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[1];
            std::uint8_t* rowV = frame->data[2] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[2];
            // The bounds include partly covered samples: for x0 = 3 and x1 = 6, cx runs from 1 to
            // 2, and sample 1 covers columns 2 and 3.
            for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
                int n = 0, alpha = 0, u = 0, v = 0;
                for (int y = 2 * cy; y < 2 * cy + 2; ++y)
                    for (int x = 2 * cx; x < 2 * cx + 2; ++x) {
                        // Positions outside the clipped rectangle are not counted in n, so an edge
                        // sample averages only the covered ones and keeps their full alpha.
                        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
                        const std::uint32_t c = colour(x, y);
                        alpha += static_cast<int>(c >> 24);
                        u += static_cast<int>((c >> 8) & 0xff);
                        v += static_cast<int>(c & 0xff);
                        ++n;
                    }
                if (n == 0) continue;
                const int a = alpha / n;
                rowU[cx] = static_cast<std::uint8_t>((a * (u / n) + (255 - a) * rowU[cx]) / 255);
                rowV[cx] = static_cast<std::uint8_t>((a * (v / n) + (255 - a) * rowV[cx]) / 255);
            }
        }
    }
}

}  // namespace kolmo
