// SPDX-License-Identifier: GPL-2.0-or-later
// The watermark text drawn with FreeType in a font fontconfig chooses for
// the family, weight and slant asked for (the desktop's own font choice, with
// its substitutes), characters the font lacks taken from another font that
// has them. Lines break at "\n", tabs stop every eight spaces; the box is as
// wide as the widest line and as tall as the lines' spacing.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/TextStamp.h"

namespace kolmo {

namespace {

struct FtLibraryDeleter {
    void operator()(FT_Library p) const { FT_Done_FreeType(p); }
};
struct FtFaceDeleter {
    void operator()(FT_Face p) const { FT_Done_Face(p); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcCharSetDeleter {
    void operator()(FcCharSet* p) const { FcCharSetDestroy(p); }
};
using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FcCharSetPtr = std::unique_ptr<FcCharSet, FcCharSetDeleter>;

constexpr int kTabSpaces = 8;

// UTF-8 to code points; a byte that starts no valid sequence stands for itself.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = i + extra < text.size() || extra == 0;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(valid ? c : lead);
        i += valid ? extra + 1 : 1;
    }
    return out;
}

// One font file loaded at the text's pixel size, with what fontconfig says
// must be synthesised (a bold or italic the family does not have).
struct Face {
    FtFacePtr face;
    std::string file;
    int index = 0;
    bool embolden = false, oblique = false;
};

class FontSet {
public:
    FontSet(FT_Library library, const TFontSpec& spec, int pixels) : library_(library), pixels_(pixels) {
        static std::once_flag init;
        std::call_once(init, [] { FcInit(); });
        pattern_.reset(FcPatternCreate());
        FcPatternAddString(pattern_.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(spec.Name.c_str()));
        FcPatternAddInteger(pattern_.get(), FC_WEIGHT, spec.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern_.get(), FC_SLANT, spec.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddDouble(pattern_.get(), FC_PIXEL_SIZE, pixels);
        FcConfigSubstitute(nullptr, pattern_.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern_.get());
        italic_ = spec.Italic;
        load(pattern_.get());
    }

    // The first face (the one asked for); null when no font could be loaded.
    const Face* Primary() const { return faces_.empty() ? nullptr : &faces_.front(); }

    // The face that draws c: the first loaded one that has it, else the one
    // fontconfig finds for it, else the primary face (its missing-glyph box).
    const Face* For(char32_t c) {
        for (const Face& f : faces_)
            if (FT_Get_Char_Index(f.face.get(), c) != 0) return &f;
        if (tried_.insert(c).second) {
            FcPatternPtr wanted(FcPatternDuplicate(pattern_.get()));
            FcCharSetPtr chars(FcCharSetCreate());
            FcCharSetAddChar(chars.get(), c);
            FcPatternAddCharSet(wanted.get(), FC_CHARSET, chars.get());
            if (load(wanted.get()) && FT_Get_Char_Index(faces_.back().face.get(), c) != 0) return &faces_.back();
        }
        return Primary();
    }

private:
    bool load(FcPattern* wanted) {
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(nullptr, wanted, &result));
        FcChar8* file = nullptr;
        int index = 0, slant = FC_SLANT_ROMAN;
        FcBool embolden = FcFalse;
        if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return false;
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
        FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
        const std::string path = reinterpret_cast<const char*>(file);
        for (const Face& f : faces_)
            if (f.file == path && f.index == index) return false;  // already tried for this text
        FT_Face face = nullptr;
        if (FT_New_Face(library_, path.c_str(), index, &face) != 0) return false;
        FtFacePtr owned(face);
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels_)) != 0) return false;
        faces_.push_back({std::move(owned), path, index, embolden == FcTrue, italic_ && slant == FC_SLANT_ROMAN});
        return true;
    }

    FT_Library library_;
    int pixels_;
    bool italic_ = false;
    FcPatternPtr pattern_;
    std::deque<Face> faces_;  // glyphs keep pointers to faces: they never move
    std::set<char32_t> tried_;
};

struct Glyph {
    const Face* face;
    FT_UInt index;
};

// Loads and renders one glyph into the face's slot; false when it cannot.
bool RenderGlyph(const Glyph& g) {
    FT_Face face = g.face->face.get();
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (g.face->embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (g.face->oblique) FT_GlyphSlot_Oblique(face->glyph);
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

// The glyph's advance in 26.6 pixels (after any synthesis).
FT_Pos Advance(const Glyph& g) {
    FT_Face face = g.face->face.get();
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return 0;
    if (g.face->embolden) FT_GlyphSlot_Embolden(face->glyph);
    return face->glyph->advance.x;
}

// A line's glyphs and where each starts (26.6), tabs expanded.
struct Line {
    std::vector<Glyph> glyphs;
    std::vector<FT_Pos> x;
    FT_Pos width = 0;
};

std::vector<Line> LayOut(const std::vector<char32_t>& text, FontSet& fonts) {
    const Face* primary = fonts.Primary();
    const FT_Pos tab = kTabSpaces * Advance({primary, FT_Get_Char_Index(primary->face.get(), U' ')});
    std::vector<Line> lines(1);
    for (char32_t c : text) {
        Line& line = lines.back();
        if (c == U'\n') {
            lines.emplace_back();
            continue;
        }
        if (c == U'\r') continue;
        if (c == U'\t') {
            if (tab > 0) line.width = (line.width / tab + 1) * tab;
            continue;
        }
        const Face* face = fonts.For(c);
        const Glyph g{face, FT_Get_Char_Index(face->face.get(), c)};
        line.glyphs.push_back(g);
        line.x.push_back(line.width);
        line.width += Advance(g);
    }
    return lines;
}

int Round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// Draws the slot's coverage into the overlay's alpha with its origin at
// (x, baseline); coverage adds up where glyphs overlap.
void Stamp(TOverlay& overlay, FT_GlyphSlot slot, int x, int baseline) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = x + slot->bitmap_left, top = baseline - slot->bitmap_top;
    for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
        const int y = top + row;
        if (y < 0 || y >= overlay.Height) continue;
        const unsigned char* in = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (int col = 0; col < static_cast<int>(bitmap.width); ++col) {
            const int px = left + col;
            if (px < 0 || px >= overlay.Width || in[col] == 0) continue;
            std::uint8_t& alpha = overlay.Pixel(px, y)[3];
            alpha = static_cast<std::uint8_t>(std::min(255, alpha + in[col]));
        }
    }
}

void Rule(TOverlay& overlay, int x0, int x1, int top, int thickness) {
    for (int y = std::max(0, top); y < std::min(overlay.Height, top + thickness); ++y)
        for (int x = std::max(0, x0); x < std::min(overlay.Width, x1); ++x) overlay.Pixel(x, y)[3] = 255;
}

// Underline and strike-out from the face's own metrics where it has them.
void DrawRules(TOverlay& overlay, const TFontSpec& spec, FT_Face face, int width, int baseline, int ascent) {
    const int thickness =
        std::max(1, Round26(FT_MulFix(std::max<FT_Short>(face->underline_thickness, 1), face->size->metrics.y_scale)));
    if (spec.Underline) {
        const int below = FT_IS_SCALABLE(face) ? -Round26(FT_MulFix(face->underline_position, face->size->metrics.y_scale))
                                               : std::max(1, ascent / 10);
        Rule(overlay, 0, width, baseline + std::max(1, below) - thickness / 2, thickness);
    }
    if (spec.StrikeOut) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const int above = os2 && os2->yStrikeoutPosition > 0
                              ? Round26(FT_MulFix(os2->yStrikeoutPosition, face->size->metrics.y_scale))
                              : ascent / 3;
        Rule(overlay, 0, width, baseline - above - thickness / 2, thickness);
    }
}

}  // namespace

TOverlay RenderText(const std::string& text, const TFontSpec& spec) {
    if (text.empty()) return {};
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) return {};
    FtLibraryPtr library(raw);
    const int pixels = std::max(1, static_cast<int>(std::lround(spec.Size * 96.0 / 72.0)));
    FontSet fonts(library.get(), spec, pixels);
    const Face* primary = fonts.Primary();
    if (primary == nullptr) return {};
    const FT_Size_Metrics& metrics = primary->face->size->metrics;
    const int ascent = Round26(metrics.ascender), descent = Round26(-metrics.descender);
    const int spacing = std::max(ascent + descent, Round26(metrics.height));

    const std::vector<Line> lines = LayOut(CodePoints(text), fonts);
    FT_Pos widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    TOverlay overlay;
    overlay.Width = Round26(widest);
    overlay.Height = static_cast<int>(lines.size() - 1) * spacing + ascent + descent;
    if (overlay.Empty()) return {};
    overlay.Pixels.assign(static_cast<std::size_t>(overlay.Width) * overlay.Height * 4, 0);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int baseline = static_cast<int>(i) * spacing + ascent;
        for (std::size_t k = 0; k < lines[i].glyphs.size(); ++k)
            if (RenderGlyph(lines[i].glyphs[k]))
                Stamp(overlay, lines[i].glyphs[k].face->face->glyph, Round26(lines[i].x[k]), baseline);
        DrawRules(overlay, spec, primary->face.get(), Round26(lines[i].width), baseline, ascent);
    }
    // The colour on every pixel; the alpha says how much of it shows.
    const std::uint8_t blue = spec.Color & 0xFF, green = (spec.Color >> 8) & 0xFF, red = (spec.Color >> 16) & 0xFF;
    for (int y = 0; y < overlay.Height; ++y)
        for (int x = 0; x < overlay.Width; ++x) {
            std::uint8_t* p = overlay.Pixel(x, y);
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    return overlay;
}

}  // namespace kolmo
