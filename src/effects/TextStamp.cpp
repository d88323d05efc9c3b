// SPDX-License-Identifier: GPL-2.0-or-later
#include "effects/TextStamp.h"

namespace kolmo {

// Caches one rendered overlay keyed by text and font; the position is not part of the key, so
// moving the text costs only a blend.
void TTextStamp::Draw(Bitmap24& picture, const std::string& text, const TFontSpec& font, int x, int y) {
    if (!rendered_ || text != text_ || !(font == font_)) {
        stamp_ = RenderText(text, font);
        text_ = text;
        font_ = font;
        rendered_ = true;
    }
    BlendOverlay(picture, stamp_, x, y, 256, TBlendStyle::Alpha);
}

}  // namespace kolmo
