// The graphics device the renderer draws through: one back buffer, fixed
// function transforms, three-light vertex lighting with range and spot cones,
// one texture stage, vertex buffers, point sprites, fonts and sprites.
// Two backends: OpenGL (a real window or a hidden one for image tests) and a
// recording device that logs every call and can be told to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/maths/Maths.h"

namespace plat::gfx {

using Argb = plat::Argb;

// Result codes: 0 is success, anything else a failure.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = -1;
constexpr Result kInvalidCall = -2;
constexpr Result kNotFound = -3;
constexpr Result kOutOfMemory = -4;
inline bool Failed(Result r) { return r != kOk; }

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Vertex layout flags; the values are the classic ones so callers can quote
// them (0x1D2 level vertices, 0x42 point vertices, 0x112 mesh vertices).
enum : uint32_t {
    kFvfXyz = 0x002,
    kFvfNormal = 0x010,
    kFvfDiffuse = 0x040,
    kFvfSpecular = 0x080,
    kFvfTex1 = 0x100,
};
constexpr uint32_t kFvfKnown = kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex1;

// Where each element of a layout sits inside one vertex, in the order the
// flags list them (position, normal, diffuse, specular, one texture pair);
// -1 for an absent element. The one definition of the vertex format: the
// device's arrays and the meshes' vertex memory both follow it.
struct VertexLayout {
    uint32_t fvf = 0;
    uint32_t stride = 0;
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    int texcoord = -1;
    // The position is always there; bits outside kFvfKnown take no room.
    static VertexLayout FromFvf(uint32_t fvf);
};
// Bytes per vertex of a layout made of the flags above; 0 for an unknown one.
uint32_t FvfStride(uint32_t fvf);

enum class PrimitiveType { PointList = 1, LineList = 2, TriangleList = 4, TriangleStrip = 5 };
enum class TransformKind { World = 0, View = 1, Projection = 2 };
enum class IndexFormat { U16, U32 };

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2 };

enum class RenderState {
    ZEnable,
    ZWriteEnable,
    ZFunc,
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    CullMode,
    Lighting,
    Ambient,
    ShadeMode,
    SpecularEnable,
    NormalizeNormals,
    PointSpriteEnable,
    PointScaleEnable,
    PointSize,     // float
    PointSizeMin,  // float
    PointSizeMax,  // float
    PointScaleA,   // float
    PointScaleB,   // float
    PointScaleC,   // float
    Count
};
enum : uint32_t { kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6 };
enum : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };
enum : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
enum : uint32_t { kCmpLess = 2, kCmpLessEqual = 4, kCmpAlways = 8 };

// Float states travel as their bit pattern.
uint32_t FloatBits(float f);
float BitsFloat(uint32_t bits);

// A new device's render states: every state the game relies on without
// setting it starts at the classic device's default.
void SetDefaultRenderStates(uint32_t (&states)[int(RenderState::Count)]);

enum class LightType { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType type = LightType::Point;
    plat::ColorF diffuse{0, 0, 0, 0};
    plat::ColorF specular{0, 0, 0, 0};
    plat::ColorF ambient{0, 0, 0, 0};
    plat::Vec3 position{0, 0, 0};
    plat::Vec3 direction{0, 0, 0};
    float range = 0;
    float falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};
constexpr int kMaxLights = 8;

struct Material {
    plat::ColorF diffuse{0, 0, 0, 0};
    plat::ColorF ambient{0, 0, 0, 0};
    plat::ColorF specular{0, 0, 0, 0};
    plat::ColorF emissive{0, 0, 0, 0};
    float power = 0;
};

// Reference-counted objects: Release drops one reference and deletes the
// object with the last one.
class RefCounted {
public:
    void AddRef() { ++m_refs; }
    int Release() {
        int left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    int m_refs = 1;
};

class Texture : public RefCounted {
public:
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Serial number, unique per process; the recording device logs it.
    int Id() const { return m_id; }

protected:
    Texture(int width, int height);
    int m_width, m_height, m_id;
};

enum : uint32_t { kUsageWriteOnly = 0x8, kUsagePoints = 0x40 };
enum class Pool { Default, Managed, SystemMem };

class VertexBuffer : public RefCounted {
public:
    // Whole-buffer write access; the data reaches the device on Unlock.
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    uint32_t Length() const { return m_length; }
    uint32_t Fvf() const { return m_fvf; }

protected:
    VertexBuffer(uint32_t length, uint32_t fvf) : m_length(length), m_fvf(fvf) {}
    uint32_t m_length, m_fvf;
};

enum : uint32_t { kTextNoClip = 0x100 };

class Font : public RefCounted {
public:
    // Draws from the rectangle's top-left corner; count -1 is the whole text.
    virtual int DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) = 0;
    // The face file the font resolved to (empty on the recording device).
    virtual std::string FaceFile() const = 0;
};

enum : uint32_t { kSpriteAlphaBlend = 0x10 };

class Sprite : public RefCounted {
public:
    virtual Result Begin(uint32_t flags) = 0;
    // Top-left corner at position; the source rectangle or the whole texture;
    // colour modulates the texels (alpha included).
    virtual Result Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                        Argb colour) = 0;
    virtual Result End() = 0;
};

struct PresentParameters {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    uint32_t backBufferFormat = 0;
    int backBufferCount = 0;
    int multiSampleType = 0;
    int multiSampleQuality = 0;
    uint32_t swapEffect = 0;
    void* deviceWindow = nullptr;  // the SDL_Window* for the GL backend
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    uint32_t autoDepthStencilFormat = 0;
    uint32_t flags = 0;
    int fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = 0;
};
enum : uint32_t {
    kFormatA8R8G8B8 = 21,
    kFormatD16 = 80,
    kSwapDiscard = 1,
    kPresentLockableBackBuffer = 1,
    kPresentIntervalImmediate = 0x80000000u,
};

class Device : public RefCounted {
public:
    virtual Result Clear(uint32_t flags, Argb colour, float z, uint32_t stencil) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present() = 0;

    virtual Result SetTransform(TransformKind kind, const plat::Mat4& matrix) = 0;
    virtual Result GetTransform(TransformKind kind, plat::Mat4* matrix) = 0;
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    Result SetRenderStateF(RenderState state, float value) { return SetRenderState(state, FloatBits(value)); }
    virtual uint32_t GetRenderState(RenderState state) = 0;
    virtual Result SetLight(int index, const Light& light) = 0;
    virtual Result LightEnable(int index, bool enable) = 0;
    virtual Result SetMaterial(const Material& material) = 0;

    // Stage 0 only; null turns texturing off. The device holds a reference
    // to the bound texture (and to the bound vertex buffer) until it is unbound.
    virtual Result SetTexture(int stage, Texture* texture) = 0;
    // A texture of the given size from rows of 0xAARRGGBB pixels, top row first.
    virtual Result CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) = 0;
    // The largest width or height a texture may have. Image files larger
    // than this are refused before they are decoded.
    virtual int MaxTextureSize() { return 16384; }

    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBuffer** out) = 0;
    virtual Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    // Vertices from the caller's memory in the current layout.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const void* indices, IndexFormat format,
                                          const void* vertices, uint32_t stride) = 0;

    // height is the cell height in pixels, weight 400 normal and 700 bold.
    virtual Result CreateFont(int height, int weight, const char* face, Font** out) = 0;
    virtual Result CreateSprite(Sprite** out) = 0;

    // The back buffer as rows of 0xAARRGGBB, top row first (for image tests).
    virtual Result ReadBackBuffer(int* width, int* height, std::vector<uint32_t>* pixels) = 0;
    // The window as presented, top row first (for presentation tests).
    virtual Result ReadWindow(int* width, int* height, std::vector<uint32_t>* pixels) = 0;
};

// The device factory, standing for the runtime object.
class System : public RefCounted {
public:
    virtual Result CreateDevice(const PresentParameters& params, Device** out) = 0;
};

// The system of the current backend: OpenGL unless a test installed another
// factory. Null when no system can be made.
System* CreateSystem(uint32_t sdkVersion);
using SystemFactory = System* (*)(uint32_t sdkVersion);
// Replaces the factory (null restores the OpenGL one); returns the old one.
SystemFactory SetSystemFactory(SystemFactory factory);
// The OpenGL system itself.
System* CreateGlSystem();

}  // namespace plat::gfx
