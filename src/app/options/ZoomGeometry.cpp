// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/ZoomGeometry.h"

#include <algorithm>
#include <cmath>

#include "services/StringFormat.h"

namespace kolmo {

namespace {

int even(long long v) { return static_cast<int>(2 * (v / 2)); }

std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// How a picture of w x h frame pixels is shown: "W:H" on square pixels.
std::string shown(int w, int h, TRatio pixel) {
    return std::to_string(static_cast<long long>(w) * pixel.Num) + ":" +
           std::to_string(static_cast<long long>(h) * pixel.Den);
}

// The filter text, by named arguments so that no positional order of the
// libraries' filter can move the picture.
std::string padFilter(int w, int h, int x, int y, bool black) {
    return StrFormat("pad=w=%d:h=%d:x=%d:y=%d", w, h, x, y) + (black ? ":color=black" : "");
}

// How many pixels of the frame one source pixel is wide.
double widthScale(const TPixelShapes& px) { return px.Source.Value() / px.Frame.Value(); }

int keptWidth(const TZoomInput& in) { return in.SourceWidth - in.JobCrop.Left - in.JobCrop.Right; }
int keptHeight(const TZoomInput& in) { return in.SourceHeight - in.JobCrop.Top - in.JobCrop.Bottom; }

// The source as the zoom sees it: the part the job's crop keeps, its width
// in pixels of the frame.
TZoomInput keptPart(const TZoomInput& in, const TPixelShapes& px) {
    TZoomInput kept = in;
    kept.SourceWidth = static_cast<int>(std::lround(keptWidth(in) * widthScale(px)));
    kept.SourceHeight = keptHeight(in);
    return kept;
}

// The job's margins become the engine's crop bands.
void cropBands(const TZoomInput& in, TZoomResult& r) {
    r.OutputCrop = in.JobCrop;
    r.SetsCrop = in.JobCrop.Any();
}

struct Pads {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
};

// The letterbox checks, in order; a later check that applies overwrites.
Pads letterboxPads(const TZoomInput& in) {
    const int SW = in.SourceWidth, SH = in.SourceHeight, W = in.Width, H = in.Height;
    const double a = static_cast<double>(SW) / W, b = static_cast<double>(SH) / H;
    Pads p;
    const auto bars = [&](bool vertical, bool horizontal) {
        p.Top = p.Bottom = vertical ? PadVertical(in, a) : 0;
        p.Left = p.Right = horizontal ? PadHorizontal(in, b) : 0;
    };
    if (SW >= W && H >= SH) {
        p.Top = p.Bottom = PadVertical(in, static_cast<double>(SW) / W);
        p.Left = p.Right = 0;
    }
    if (W >= SW && SH >= H) {
        p.Left = p.Right = PadHorizontal(in, static_cast<double>(SH) / H);
        p.Top = p.Bottom = 0;
    }
    if (W >= SW && H >= SH) bars(a >= b, a <= b);
    if (SW >= W && SH >= H) bars(a > b, a <= b);
    if (W == SW && H == SH) p = Pads{};
    return p;
}

// Full screen: the kept part fills the frame, whatever its shape.
TZoomResult full(const TZoomInput& in, const TPixelShapes& px) {
    TZoomResult r;
    cropBands(in, r);
    r.FrameSize = size(in.Width, in.Height);
    r.AspectRatio = shown(in.Width, in.Height, px.Frame);
    return r;
}

// Letter box: the kept part is scaled to fit the frame with its shape kept,
// and the rest of the frame is black bars.
TZoomResult letterbox(const TZoomInput& in, const TPixelShapes& px) {
    const Pads p = letterboxPads(keptPart(in, px));
    const int IW = in.Width - p.Left - p.Right, IH = in.Height - p.Top - p.Bottom;
    TZoomResult r;
    cropBands(in, r);
    r.FrameSize = size(IW, IH);
    r.AspectRatio = shown(IW, IH, px.Frame);
    r.Filters = padFilter(in.Width, in.Height, p.Left, p.Top, false);
    return r;
}

// Pan and scan: the kept part is cut at the sides, or at top and bottom, to
// the frame's shape, centred, then fills the frame.
TZoomResult panAndScan(const TZoomInput& in, const TPixelShapes& px) {
    const TCrop& j = in.JobCrop;
    const long double w = keptWidth(in), h = keptHeight(in);
    // The shape, in source pixels, that shows as the frame does.
    const long double frame = static_cast<long double>(in.Width) / in.Height / widthScale(px);
    TZoomResult r;
    r.OutputCrop = j;
    r.SetsCrop = true;
    if (h > 0 && w / h > frame) {
        const long long extra = static_cast<long long>((w - h * frame) / 2.0L);
        r.OutputCrop.Left = even(j.Left + extra);
        r.OutputCrop.Right = even(j.Right + extra);
    } else if (w > 0 && w / h < frame) {
        const long long extra = static_cast<long long>((h - w / frame) / 2.0L);
        r.OutputCrop.Top = even(j.Top + extra);
        r.OutputCrop.Bottom = even(j.Bottom + extra);
    }
    r.FrameSize = size(in.Width, in.Height);
    r.AspectRatio = shown(in.Width, in.Height, px.Frame);
    return r;
}

// Centre: the kept part keeps its own size (as it is shown), centred in a
// black W x H frame; what does not fit is cut evenly from both sides.
TZoomResult centre(const TZoomInput& in, const TPixelShapes& px) {
    const TZoomInput kept = keptPart(in, px);
    const int cw = std::min(kept.SourceWidth, in.Width), ch = std::min(kept.SourceHeight, in.Height);
    // The source pixels across that cw frame pixels show.
    const int w = keptWidth(in);
    const int sourceCw =
        cw == kept.SourceWidth ? w : std::min(w, static_cast<int>(std::lround(cw / widthScale(px))));
    const int cutW = w - sourceCw, cutH = kept.SourceHeight - ch;
    TZoomResult r;
    r.OutputCrop = in.JobCrop;
    r.OutputCrop.Left += even(cutW / 2);
    r.OutputCrop.Right += cutW - even(cutW / 2);
    r.OutputCrop.Top += even(cutH / 2);
    r.OutputCrop.Bottom += cutH - even(cutH / 2);
    r.SetsCrop = r.OutputCrop.Any();
    r.FrameSize = size(cw, ch);
    r.AspectRatio = shown(cw, ch, px.Frame);
    r.Filters = padFilter(in.Width, in.Height, even((in.Width - cw) / 2), even((in.Height - ch) / 2), true);
    return r;
}

}  // namespace

int PadVertical(const TZoomInput& in, double r) {
    return std::max(0, 2 * ((in.Height - even(static_cast<long long>(std::trunc(in.SourceHeight / r)))) / 4));
}

int PadHorizontal(const TZoomInput& in, double r) {
    return std::max(0, 2 * ((in.Width - even(static_cast<long long>(std::trunc(in.SourceWidth / r)))) / 4));
}

std::string CropProblem(int width, int height, const TCrop& c) {
    if (c.Left + c.Right < width && c.Top + c.Bottom < height) return {};
    return StrFormat("The crop (top %d, bottom %d, left %d, right %d) leaves nothing of the %dx%d picture", c.Top,
                     c.Bottom, c.Left, c.Right, width, height);
}

TZoomResult ComputeZoom(const TZoomInput& in, const TPixelShapes& pixels) {
    if (in.SourceWidth <= 0 || in.SourceHeight <= 0 || in.Width <= 0 || in.Height <= 0) return {};
    if (in.Zoom == "full") return full(in, pixels);
    if (in.Zoom == "lbox") return letterbox(in, pixels);
    if (in.Zoom == "pan") return panAndScan(in, pixels);
    if (in.Zoom == "center") return centre(in, pixels);
    return {};
}

}  // namespace kolmo
