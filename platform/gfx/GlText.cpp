/*
 * Finds an installed face for a requested family and weight through fontconfig, trying the exact
 * family, then a look-alike from a fixed table, then fontconfig's own substitute. Create renders
 * the printable Latin-1 glyphs of that face with FreeType into one square texture that carries
 * coverage in alpha, and records each glyph's place and metrics. Layout then turns text into quads
 * over that texture using only the table Create filled. Create and the destructor call GL, so the
 * caller must have the context current.
 */
#include "platform/gfx/GlText.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace plat::gfx {

namespace {

// Pairs a family name the game asks for with an installed family to try when the first one is
// missing.
struct LookAlike {
    const char* family;
    const char* standIn;
};
// Families the game asks for and the free faces drawn to the same metrics or look.
constexpr LookAlike kLookAlikes[] = {
    {"Arial", "Liberation Sans"},
    {"Century Gothic", "URW Gothic"},
};

// Weights of 600 and above ask for bold, others for regular; only upright, scalable faces are
// requested.
bool MatchFamily(const std::string& family, int weight, FontMatch* out) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0, w = 0;
    // A match without a file name counts as no match.
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        // The strings are copied out before the match pattern is destroyed, because fontconfig's
        // getters return pointers into it.
        out->file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out->index = index;
        if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) out->family = reinterpret_cast<const char*>(fam);
        // The matched face counts as bold from demibold up, which later decides whether glyphs are
        // emboldened synthetically.
        out->bold = FcPatternGetInteger(match, FC_WEIGHT, 0, &w) == FcResultMatch && w >= FC_WEIGHT_DEMIBOLD;
    }
    FcPatternDestroy(match);
    return ok;
}

FT_Library Library() {
    static FT_Library library = nullptr;
    static std::once_flag once;
    // FreeType is initialised once per process; if that fails, every later call returns null and
    // every atlas creation fails.
    std::call_once(once, [] {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    });
    return library;
}

}  // namespace

bool MatchFont(const std::string& family, int weight, FontMatch* out) {
    if (!FcInit()) return false;
    FontMatch m;
    // An installed face whose family equals the request, ignoring case, wins outright. For "Arial"
    // with no Arial installed, the loop below tries Liberation Sans and takes it only if
    // fontconfig returns that family by name.
    if (MatchFamily(family, weight, &m) && strcasecmp(m.family.c_str(), family.c_str()) == 0) {
        *out = m;
        return true;
    }
    for (const auto& l : kLookAlikes) {
        if (strcasecmp(l.family, family.c_str()) != 0) continue;
        FontMatch alike;
        if (MatchFamily(l.standIn, weight, &alike) && strcasecmp(alike.family.c_str(), l.standIn) == 0) {
            *out = alike;
            return true;
        }
    }
    // An empty file means the first match failed outright; otherwise fontconfig's substitute from
    // the first attempt is used.
    if (m.file.empty()) return false;
    *out = m;
    return true;
}

GlyphAtlas* GlyphAtlas::Create(int height, int weight, const std::string& family, std::string* why) {
    if (height <= 0 || height > 512) {
        *why = "font height out of range";
        return nullptr;
    }
    FT_Library lib = Library();
    FontMatch match;
    if (!lib || !MatchFont(family, weight, &match)) {
        *why = "no installed font";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, match.file.c_str(), match.index, &face) != 0) {
        *why = "font file does not open: " + match.file;
        return nullptr;
    }
    // The cell height is the face's Windows ascent plus descent where the
    // face has them, else its own ascender and descender.
    double cellUnits = double(face->ascender - face->descender);
    double ascentUnits = double(face->ascender);
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent > 0) {
        cellUnits = double(os2->usWinAscent) + double(os2->usWinDescent);
        ascentUnits = double(os2->usWinAscent);
    }
    // A face reporting no positive cell falls back to one em.
    if (cellUnits <= 0) cellUnits = face->units_per_EM;
    // Example: 2048 units per em, Windows ascent 1854 and descent 434 give a cell of 2288 units.
    // For height 16, ppem is about 14.32, set as 917 in 26.6 at 72 dpi, and the ascent rounds to
    // 13 pixels.
    double ppem = height * double(face->units_per_EM) / cellUnits;
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
    // Synthetic emboldening only when bold is asked for and the matched face is not bold already.
    bool embolden = weight >= 600 && !match.bold;

    auto* atlas = new GlyphAtlas();
    atlas->m_match = match;
    atlas->m_height = height;
    atlas->m_ascent = int(std::lround(ascentUnits * ppem / face->units_per_EM));
    int size = 256;
    while (size < height * 16 + 64 && size < 4096) size *= 2;
    atlas->m_atlasSize = size;
    // Texels start as transparent white, so a glyph's colour comes entirely from glColor
    // modulating its alpha.
    std::vector<uint32_t> pixels(size_t(size) * size, 0x00FFFFFFu);
    int penX = 1, penY = 1, rowHeight = 0;
    for (int c = 32; c < 256; ++c) {
        // Codes 127 to 159 are skipped; characters without a glyph get FreeType's glyph index 0.
        if (c >= 127 && c < 160) continue;
        FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        Glyph& g = atlas->m_glyphs[c];
        g.w = int(bm.width);
        g.h = int(bm.rows);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        // The advance is in 26.6 fixed point; adding 32 before shifting rounds it to the nearest
        // pixel.
        g.advance = int((face->glyph->advance.x + 32) >> 6);
        // Glyphs are packed on shelves with a one-pixel gap: a glyph that doesn't fit starts a new
        // row below the tallest glyph of the current one.
        if (penX + g.w + 1 > size) {
            penX = 1;
            penY += rowHeight + 1;
            rowHeight = 0;
        }
        // Once the atlas is full the rest of the glyphs keep zero size and zero advance, so Layout
        // neither draws nor advances for them.
        if (penY + g.h + 1 > size) break;
        g.x = penX;
        g.y = penY;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                uint8_t a = bm.buffer[y * bm.pitch + x];
                pixels[size_t(penY + y) * size + size_t(penX + x)] = uint32_t(a) << 24 | 0xFFFFFFu;
            }
        penX += g.w + 1;
        if (g.h > rowHeight) rowHeight = g.h;
    }
    // Only the metrics recorded above are kept; the face is not needed after rendering.
    FT_Done_Face(face);

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // BGRA with 8_8_8_8_REV reads each uint32_t 0xAARRGGBB value as alpha, red, green, blue; one
    // level, nearest filtering.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    atlas->m_texture = name;
    return atlas;
}

GlyphAtlas::~GlyphAtlas() {
    // A zero texture name means none was created.
    if (m_texture) glDeleteTextures(1, &m_texture);
}

int GlyphAtlas::Layout(const char* text, size_t length, int x, int y, std::vector<GlyphQuad>* quads) const {
    int penX = x, lineTop = y, lines = 1;
    float inv = 1.0f / float(m_atlasSize);
    // Stops at length or at the first NUL, whichever comes first.
    for (size_t i = 0; i < length && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            penX = x;
            // A line feed returns to the starting x and moves down one cell height.
            lineTop += m_height;
            ++lines;
            continue;
        }
        const Glyph& g = m_glyphs[c];
        if (g.w > 0 && g.h > 0) {
            GlyphQuad q;
            q.x0 = float(penX + g.left);
            // The glyph's top is placed bitmap_top pixels above the baseline, which lies ascent
            // pixels below the cell's top.
            q.y0 = float(lineTop + m_ascent - g.top);
            q.x1 = q.x0 + float(g.w);
            q.y1 = q.y0 + float(g.h);
            q.u0 = g.x * inv;
            q.v0 = g.y * inv;
            q.u1 = (g.x + g.w) * inv;
            q.v1 = (g.y + g.h) * inv;
            quads->push_back(q);
        }
        // Glyphs with no bitmap, such as space, still advance the pen.
        penX += g.advance;
    }
    // "a\nb" at height 16 gives two lines, 32 pixels.
    return lines * m_height;
}

}  // namespace plat::gfx
