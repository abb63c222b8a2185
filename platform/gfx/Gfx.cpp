/*
 * Works out where each element of a vertex sits for a set of layout flags, fills a new device's
 * render states with their defaults, moves float states in and out of their bit patterns, numbers
 * textures, and picks the backend that CreateSystem builds. The layout that FromFvf returns sets
 * both the stride that FvfStride reports and the element offsets.
 */
#include "platform/gfx/Gfx.h"

#include <atomic>
#include <cstring>

namespace plat::gfx {

VertexLayout VertexLayout::FromFvf(uint32_t fvf) {
    VertexLayout l;
    l.fvf = fvf;
    // The position (three floats, 12 bytes) always comes first, and each present element follows
    // in flag order; for 0x1D2 the normal is at 12, diffuse at 24, specular at 28, texcoord at 32,
    // and the stride is 40.
    uint32_t off = 12;
    if (fvf & kFvfNormal) { l.normal = int(off); off += 12; }
    if (fvf & kFvfDiffuse) { l.diffuse = int(off); off += 4; }
    if (fvf & kFvfSpecular) { l.specular = int(off); off += 4; }
    if (fvf & kFvfTex1) { l.texcoord = int(off); off += 8; }
    l.stride = off;
    return l;
}

uint32_t FvfStride(uint32_t fvf) {
    // Unlike FromFvf, which ignores unknown bits, this refuses them and also refuses a layout
    // without a position; 0x42 (position and diffuse) gives 16.
    if ((fvf & ~kFvfKnown) != 0 || (fvf & kFvfXyz) == 0) return 0;
    return VertexLayout::FromFvf(fvf).stride;
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void SetDefaultRenderStates(uint32_t (&states)[int(RenderState::Count)]) {
    // Every state not named below starts at zero; for the float states, zero bits are 0.0f.
    for (auto& s : states) s = 0;
    using RS = RenderState;
    states[int(RS::ZEnable)] = 1;
    states[int(RS::ZWriteEnable)] = 1;
    states[int(RS::ZFunc)] = kCmpLessEqual;
    states[int(RS::SrcBlend)] = kBlendOne;
    states[int(RS::DestBlend)] = kBlendZero;
    states[int(RS::CullMode)] = kCullCcw;
    states[int(RS::Lighting)] = 1;
    states[int(RS::ShadeMode)] = kShadeGouraud;
    states[int(RS::PointSize)] = FloatBits(1.0f);
    states[int(RS::PointSizeMax)] = FloatBits(64.0f);
    states[int(RS::PointScaleA)] = FloatBits(1.0f);
}

float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

namespace {
// Ids start at 1 and come from an atomic counter, so textures made on different threads still get
// distinct ids.
std::atomic<int> g_nextTextureId{1};
SystemFactory g_factory = nullptr;
}  // namespace

Texture::Texture(int width, int height) : m_width(width), m_height(height), m_id(g_nextTextureId++) {}

System* CreateSystem(uint32_t sdkVersion) {
    // With no factory installed, the OpenGL system is built.
    return g_factory ? g_factory(sdkVersion) : CreateGlSystem();
}

SystemFactory SetSystemFactory(SystemFactory factory) {
    SystemFactory old = g_factory;
    g_factory = factory;
    return old;
}

}  // namespace plat::gfx
