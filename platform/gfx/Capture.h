// One frame's graphics work, taken from a device as the caller drew it, and
// a minimal GL program that draws the same work again: the same vertices,
// textures, states, points, sprites and text, without the caller around it.
// Benchmarks compare the two to see what the caller costs beyond its pixels.
//
// The capturing device wraps the device of whatever factory was installed
// (the GL one or the hidden-window one) and passes every call on; while a
// capture runs it also writes the calls down, up to the next Present.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/GlText.h"

namespace plat::gfx::capture {

struct TextureData {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
};

// The contents of one vertex buffer as a draw saw them. A buffer written
// during the frame is dynamic: the replay uploads it again every frame, as
// the caller did; the others are uploaded once.
struct BufferData {
    uint32_t fvf = 0;
    bool dynamic = false;
    std::vector<uint8_t> bytes;
};

struct FontData {
    int height = 0, weight = 0;
    std::string face;
};

// Every device state a draw depends on.
struct DrawState {
    uint32_t states[int(RenderState::Count)] = {};
    plat::Mat4 transforms[3];
    Light lights[3];
    bool lightOn[3] = {};
    Material material;
    int texture = 0;  // Texture::Id of the bound texture, 0 for none
    uint32_t fvf = kFvfXyz;
};

enum class CommandKind { Clear, Draw, Text, Sprite };

struct Command {
    CommandKind kind = CommandKind::Draw;
    // Clear.
    uint32_t clearFlags = 0;
    Argb colour = 0;  // also the colour of text and sprites
    float clearZ = 1;
    // Draw: from a buffer (buffer >= 0, its bytes from bufferOffset on) or
    // from the caller's memory (vertices, and indices when indexed).
    DrawState state;
    PrimitiveType type = PrimitiveType::TriangleList;
    uint32_t primitiveCount = 0;
    uint32_t stride = 0;
    int buffer = -1;
    uint32_t bufferOffset = 0, startVertex = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    bool indexed = false;
    IndexFormat indexFormat = IndexFormat::U16;
    uint32_t minIndex = 0, vertexCount = 0;
    // Text: the font and the text from (x, y). Sprite: one quad of texture.
    int font = -1;
    std::string text;
    int x = 0, y = 0;
    GlyphQuad quad{};
};

struct Frame {
    int width = 0, height = 0;
    std::map<int, TextureData> textures;  // by Texture::Id
    std::vector<BufferData> buffers;
    std::vector<FontData> fonts;
    std::vector<Command> commands;

    int Count(CommandKind kind) const;
    // Vertices drawn by Draw commands, of every primitive type or of one.
    uint64_t DrawnVertices() const;
    uint64_t DrawnPoints() const;
};

// Wraps the current factory's systems (install after the factory whose
// devices are to be captured); Uninstall puts that factory back.
void Install();
void Uninstall();
// Records from now to the next Present of the last device made (false when
// there is none).
bool Start();
// True once a started capture reached its Present.
bool Done();
// The frame of the last capture; moved out, so a second call gets an empty one.
Frame Take();

// The minimal program: draws a captured frame with plain GL calls and the
// device's own programs, in a GL context of its own on the window (or the
// current one without a window), setting only the state that changes from
// one draw to the next. It draws where the device would: straight into a
// shown window at its size, else into its own back buffer shown as the
// device presents it.
class Replay {
public:
    Replay() = default;
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Uploads the textures, the static buffers and the fonts and lays the
    // text out. window is the SDL_Window* to show frames in (null: none).
    bool Load(const Frame& frame, void* window, std::string* why);
    // One frame: every command, then the back buffer into the window.
    void DrawFrame();
    // The frame at the back buffer's size, rows of 0xAARRGGBB, top row first.
    void Read(int* width, int* height, std::vector<uint32_t>* pixels);

private:
    struct Impl;
    Impl* m_impl = nullptr;
};

}  // namespace plat::gfx::capture
