// SPDX-License-Identifier: GPL-2.0-or-later
// The watermark text rendered once into an overlay and laid over every
// picture from there: rendering text costs far more than blending it.
#pragma once

#include <string>

#include "app/batch/JobRecord.h"
#include "effects/Overlay.h"

namespace kolmo {

class Bitmap24;

// The text in its font and colour on a transparent ground, as large as the
// text's lines. The size is in points at 96 dots per inch.
TOverlay RenderText(const std::string& text, const TFontSpec& font);

class TTextStamp {
public:
    // Draws the text with its top-left corner at (x, y); renders it again only
    // when the text or the font changed.
    void Draw(Bitmap24& picture, const std::string& text, const TFontSpec& font, int x, int y);

private:
    std::string text_;
    TFontSpec font_;
    bool rendered_ = false;
    TOverlay stamp_;
};

}  // namespace kolmo
