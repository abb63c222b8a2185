// Text for the GL backend: a face found through fontconfig, rasterised with
// FreeType into one texture of glyphs, laid out left to right from the top
// of the cell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plat::gfx {

struct GlyphQuad {
    float x0, y0, x1, y1;  // back-buffer pixels
    float u0, v0, u1, v1;
};

// The installed face that stands in for a family and weight: the file and
// the family name that fontconfig chose. Families without an installed face
// fall back on a look-alike ("Arial" -> Liberation Sans, "Century Gothic" ->
// URW Gothic) before fontconfig's own default.
struct FontMatch {
    std::string file;
    int index = 0;
    std::string family;
    bool bold = false;
};
bool MatchFont(const std::string& family, int weight, FontMatch* out);

class GlyphAtlas {
public:
    // height is the cell height (ascent plus descent) in pixels.
    static GlyphAtlas* Create(int height, int weight, const std::string& family, std::string* why);
    ~GlyphAtlas();

    unsigned TextureName() const { return m_texture; }
    std::string FaceFile() const { return m_match.file; }
    // Quads of the text whose cell starts at (x, y); bytes are Latin-1, a line
    // feed starts a new line. Returns the height of the text.
    int Layout(const char* text, size_t length, int x, int y, std::vector<GlyphQuad>* quads) const;

private:
    struct Glyph {
        int x = 0, y = 0, w = 0, h = 0;  // in the atlas
        int left = 0, top = 0, advance = 0;
    };
    GlyphAtlas() = default;

    FontMatch m_match;
    unsigned m_texture = 0;
    int m_atlasSize = 0;
    int m_height = 0;
    int m_ascent = 0;
    Glyph m_glyphs[256];
};

}  // namespace plat::gfx
