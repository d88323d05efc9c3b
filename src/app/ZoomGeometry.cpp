#include "app/ZoomGeometry.h"

#include <algorithm>
#include <cmath>

#include "services/StringFormat.h"

namespace kolmo {

namespace {

int even(long long v) { return static_cast<int>(2 * (v / 2)); }

std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string ratio(int w, int h) { return std::to_string(w) + ":" + std::to_string(h); }

// The filter texts, by named arguments so that no positional order of the
// libraries' filters can move the kept region.
std::string cropFilter(int x, int y, int w, int h) { return StrFormat("crop=w=%d:h=%d:x=%d:y=%d", w, h, x, y); }
std::string scaleFilter(int w, int h) { return StrFormat("scale=w=%d:h=%d", w, h); }
std::string padFilter(int w, int h, int x, int y, bool black) {
    return StrFormat("pad=w=%d:h=%d:x=%d:y=%d", w, h, x, y) + (black ? ":color=black" : "");
}

// The source as the zoom sees it: the part the job's crop keeps.
TZoomInput keptPart(const TZoomInput& in) {
    TZoomInput kept = in;
    kept.SourceWidth = in.SourceWidth - in.JobCrop.Left - in.JobCrop.Right;
    kept.SourceHeight = in.SourceHeight - in.JobCrop.Top - in.JobCrop.Bottom;
    return kept;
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

TZoomResult full(const TZoomInput& in) {
    TZoomResult r;
    if (in.JobCrop.Any()) {
        r.OutputCrop = in.JobCrop;
        r.SetsCrop = true;
    }
    r.FrameSize = size(in.Width, in.Height);
    r.AspectRatio = ratio(in.Width, in.Height);
    return r;
}

// Letter box: the picture (after the job's crop) is scaled to fit the frame
// with its shape kept, and the rest of the frame is black bars.
TZoomResult letterbox(const TZoomInput& in) {
    const TZoomInput kept = keptPart(in);
    const Pads p = letterboxPads(kept);
    const int IW = in.Width - p.Left - p.Right, IH = in.Height - p.Top - p.Bottom;
    const std::string pad = padFilter(in.Width, in.Height, p.Left, p.Top, false);
    TZoomResult r;
    r.AspectRatio = ratio(IW, IH);
    if (in.JobCrop.Any()) {
        r.Filters = cropFilter(in.JobCrop.Left, in.JobCrop.Top, kept.SourceWidth, kept.SourceHeight) + "," +
                    scaleFilter(IW, IH) + "," + pad;
    } else {
        r.FrameSize = size(IW, IH);
        r.Filters = pad;
    }
    return r;
}

// Pan and scan: the picture (after the job's own crop) is cut at the sides,
// or at top and bottom, to 4:3, centred, then fills the frame.
TZoomResult panAndScan(const TZoomInput& in) {
    const TCrop& j = in.JobCrop;
    const long double w = in.SourceWidth - j.Left - j.Right, h = in.SourceHeight - j.Top - j.Bottom;
    TZoomResult r;
    r.OutputCrop = j;
    r.SetsCrop = true;
    if (h > 0 && w / h > 4.0L / 3.0L) {
        const long long extra = static_cast<long long>((w - h * 4.0L / 3.0L) / 2.0L);
        r.OutputCrop.Left = even(j.Left + extra);
        r.OutputCrop.Right = even(j.Right + extra);
    } else if (w > 0 && w / h < 4.0L / 3.0L) {
        const long long extra = static_cast<long long>((h - w * 3.0L / 4.0L) / 2.0L);
        r.OutputCrop.Top = even(j.Top + extra);
        r.OutputCrop.Bottom = even(j.Bottom + extra);
    }
    r.FrameSize = size(in.Width, in.Height);
    r.AspectRatio = ratio(in.Width, in.Height);
    return r;
}

// Centre: the picture keeps its own size (after the job's crop), centred in a
// black W x H frame; what does not fit is cut evenly from both sides.
TZoomResult centre(const TZoomInput& in) {
    const TCrop& j = in.JobCrop;
    const int w = in.SourceWidth - j.Left - j.Right, h = in.SourceHeight - j.Top - j.Bottom;
    const int cw = std::min(w, in.Width), ch = std::min(h, in.Height);
    TZoomResult r;
    r.OutputCrop = j;
    r.OutputCrop.Left += even((w - cw) / 2);
    r.OutputCrop.Right += w - cw - even((w - cw) / 2);
    r.OutputCrop.Top += even((h - ch) / 2);
    r.OutputCrop.Bottom += h - ch - even((h - ch) / 2);
    r.SetsCrop = r.OutputCrop.Any();
    r.AspectRatio = ratio(in.Width, in.Height);
    r.Filters = padFilter(in.Width, in.Height, even((in.Width - cw) / 2), even((in.Height - ch) / 2), true);
    return r;
}

}  // namespace

int PadVertical(const TZoomInput& in, double r) {
    return 2 * ((in.Height - even(static_cast<long long>(std::trunc(in.SourceHeight / r)))) / 4);
}

int PadHorizontal(const TZoomInput& in, double r) {
    return 2 * ((in.Width - even(static_cast<long long>(std::trunc(in.SourceWidth / r)))) / 4);
}

std::string CropProblem(int width, int height, const TCrop& c) {
    if (c.Left + c.Right < width && c.Top + c.Bottom < height) return {};
    return StrFormat("The crop (top %d, bottom %d, left %d, right %d) leaves nothing of the %dx%d picture", c.Top,
                     c.Bottom, c.Left, c.Right, width, height);
}

TZoomResult ComputeZoom(const TZoomInput& in) {
    if (in.SourceWidth <= 0 || in.SourceHeight <= 0 || in.Width <= 0 || in.Height <= 0) return {};
    if (in.Zoom == "full") return full(in);
    if (in.Zoom == "lbox") return letterbox(in);
    if (in.Zoom == "pan") return panAndScan(in);
    if (in.Zoom == "center") return centre(in);
    return {};
}

}  // namespace kolmo
