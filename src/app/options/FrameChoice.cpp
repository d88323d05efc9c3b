// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/FrameChoice.h"

#include <algorithm>
#include <cmath>

#include "app/settings/AppText.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/SizeLimit.h"
#include "app/options/ValueRanges.h"
#include "services/StringFormat.h"

namespace kolmo {

namespace {

// Settles the size and pixel shape of an encoded frame from the profile's choices, the job's crop
// and the source. ChooseFrame first gets a candidate size, then tests its range, then either fits
// it as a limit or picks a pixel shape. A refusal returns before any other field is set, so a
// caller tests Refusal first. The disc table serves the option builder too, for target type,
// aspect ratio and buffer.
constexpr int kKiB = 1024 * 8;
// Format names stay in lower case here, because DiscTargetOf lowers the profile's format and then
// compares exactly. Buffers are in bits, the unit of the bit rates they are compared with: 224 *
// 8192 is 1835008.
constexpr TDiscTarget kDiscs[] = {
    {"ntsc-dvd", 3, 2, "720x480", 224 * kKiB}, {"pal-dvd", 3, 1, "720x576", 224 * kKiB},
    {"ntsc-vcd", 1, 2, nullptr, 40 * kKiB},    {"pal-vcd", 1, 1, nullptr, 40 * kKiB},
    {"ntsc-svcd", 2, 2, nullptr, 112 * kKiB},  {"pal-svcd", 2, 1, nullptr, 112 * kKiB}};

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Encoders take 4:2:0 pictures of even sides only.
int evenDown(int side) { return side / 2 * 2; }

// FromSource is also set when just one side came from the source. ChooseFrame then rounds both
// sides to even and may keep the source's pixel shape.
struct TSize {
    int Width = 0, Height = 0;
    bool FromSource = false;
};

// The profile's frame size W x H, or the source's.
TSize profileSize(const TProfileChoices& choices, const std::string& videoCodec, const TSourceFacts& source,
                  const TAskDefaultSize& askDefaultSize) {
    const std::string text = choices.Para("paraVideoSize", "null");
    const int SW = source.UprightWidth(), SH = source.UprightHeight();
    if (text == kAsSource) return {SW, SH, true};
    // Past this test a picture profile's text has an "x" with something on both sides, so the
    // split below finds two parts.
    if (AsksDefaultSize(choices)) {
        // Without a callback nobody can answer, and the source's size is used as if the answer
        // were no.
        if (askDefaultSize && askDefaultSize()) return {320, 240, false};
        return {SW, SH, true};
    }
    const auto x = text.find('x');
    const auto width = ParseInteger(text.substr(0, x)), height = ParseInteger(text.substr(x + 1));
    // A side that is no number takes the source's: "640xabc" on a 1920x1080 source gives 640x1080,
    // marked as from the source.
    TSize size{width.value_or(SW), height.value_or(SH), !width || !height};
    if (SameText(videoCodec, "h263") &&
        std::string("704x576,352x288,176x144,160x120,128x96").find(text) == std::string::npos) {
        // A width from 177 to 352 becomes 352x288 and a larger one 704x576, so 320x240 turns into
        // 352x288 and 640x480 into 704x576.
        if (size.Width > 176 && size.Width <= 352) size = {352, 288, false};
        else if (size.Width > 352) size = {704, 576, false};
    }
    return size;
}

// The kept part of the upright source as it is shown, in square pixels.
TFrameSize shownKeptPart(const TlvFilesRecord& job, const TSourceFacts& source) {
    const int width = source.UprightWidth() - job.CropLeft - job.CropRight;
    const int height = source.UprightHeight() - job.CropTop - job.CropBottom;
    // Only the width is stretched: 720x576 with 16:15 pixels is shown as 768x576.
    return {static_cast<int>(std::lround(width * source.UprightSampleAspect().Value())), height};
}

}  // namespace

const TDiscTarget* DiscTargetOf(const TProfileChoices& choices) {
    const std::string format = LowerCase(choices.Format());
    for (const TDiscTarget& disc : kDiscs)
        if (format == disc.Format) return &disc;
    return nullptr;
}

TRatio DiscDisplay(const TDiscTarget& disc, const TProfileChoices& choices) {
    // The null test comes first because a string cannot be compared with a null pointer. The size
    // must match as text: an NTSC DVD at "704x480" stays 4:3.
    const bool wide = disc.Wide && choices.Para("paraVideoSize", "null") == disc.Wide;
    return wide ? TRatio{16, 9} : TRatio{4, 3};
}

TFrameChoice ChooseFrame(const TlvFilesRecord& job, const TProfileChoices& choices, const std::string& videoCodec,
                         const TSourceFacts& source, const TAskDefaultSize& askDefaultSize) {
    TFrameChoice frame;
    // A picture larger than any frame still scales down into one.
    if (std::min(source.UprightWidth(), source.UprightHeight()) < kSmallestSide) {
        frame.Refusal = "The video's picture is " + sizeText(source.UprightWidth(), source.UprightHeight()) +
                        ": " + FrameSizeRange() + ".";
        return frame;
    }
    TSize size = profileSize(choices, videoCodec, source, askDefaultSize);
    // Only a source's size is rounded, 853x481 to 852x480; a size typed in the profile goes to the
    // range check as it is.
    if (size.FromSource) size = {evenDown(size.Width), evenDown(size.Height), true};
    if (!FrameSizeInRange(size.Width, size.Height)) {
        frame.Refusal = "The frame size " + sizeText(size.Width, size.Height) + " cannot be encoded: " +
                        FrameSizeRange() + ".";
        return frame;
    }
    frame.Width = size.Width;
    frame.Height = size.Height;
    frame.Limit = SameText(choices.Definition("SizeIsLimit", "0"), "1");
    if (frame.Limit) {
        // A size that is a limit is fitted to the picture's shape: no bars to add.
        const TFrameSize fitted = FitInside(shownKeptPart(job, source), {frame.Width, frame.Height});
        frame.Width = fitted.Width;
        frame.Height = fitted.Height;
    } else if (const TDiscTarget* disc = DiscTargetOf(choices)) {
        // Discs are tested before FromSource, so a disc frame at the source's size still gets the
        // disc's shape. A 720x576 frame shown 4:3 has 16:15 pixels.
        frame.Pixel = PixelShapeFor(DiscDisplay(*disc, choices), frame.Width, frame.Height);
    } else if (size.FromSource) {
        frame.Pixel = source.UprightSampleAspect();
    }
    return frame;
}

}  // namespace kolmo
