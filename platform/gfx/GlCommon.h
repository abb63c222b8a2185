// What the GL device and the capture's replay program share, so that the
// replay does the device's work and no copy of it: where the back buffer
// sits in a window, and the text of the shader programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::gfx {

// A rectangle in GL window coordinates (origin bottom-left).
struct Viewport {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Viewport&) const = default;
};

// The largest rectangle of the back buffer's aspect centred in a window,
// black bars beside or above it.
Viewport Letterbox(int windowWidth, int windowHeight, int width, int height);

// The frame buffer object a hidden window's frames are drawn into: a colour
// texture and a 24-bit depth buffer of width x height, left bound; false if
// it is incomplete (the names made are the caller's to delete either way).
bool CreateFrameBuffer(int width, int height, unsigned* fbo, unsigned* colour, unsigned* depth);
// A texture as the device makes one: 0xAARRGGBB pixels, top level only,
// point sampled, coordinates wrapping; 0 where GL refuses it.
unsigned CreatePointTexture(int width, int height, const uint32_t* pixels);
// The GL factor of one of the device's blend values (one where unknown).
unsigned BlendFactor(uint32_t blend);
// The GL test of one of the device's depth comparisons (less or equal where
// unknown).
unsigned DepthFunc(uint32_t comparison);

// Binds where a frame is drawn: the window's own back buffer scissored to
// target (direct, so clears and large points stay out of the bars), or the
// whole framebuffer object fbo.
void BindFrameTarget(bool direct, unsigned fbo, const Viewport& target);
// Clears the frame (bits as glClear's). Drawn straight into a window, the
// whole window is cleared: the renderer clears whole buffers on its fast
// path but draws a scissored clear over every pixel; the bars are made
// black again at Present.
void ClearFrame(bool direct, unsigned bits);
// The framebuffer object's width x height frame scaled into the window's
// back buffer with its aspect kept, black bars beside or above it; leaves
// the window's framebuffer bound for drawing.
void BlitFrameToWindow(unsigned fbo, int width, int height, int windowWidth, int windowHeight);
// Clears the window's back buffer around target to black (the default
// framebuffer bound, the scissor test left on).
void ClearBars(const Viewport& target, int windowWidth, int windowHeight);
// Rows of pixels scaled to another size, each taking its nearest source pixel.
std::vector<uint32_t> ScaleNearest(const std::vector<uint32_t>& pixels, int width, int height, int toWidth,
                                   int toHeight);

// A linked program of the given stages (a null fragment source is no
// stage); 0 on failure, with the compiler's or linker's words in why.
unsigned LinkProgram(const char* vertexSource, const char* fragmentSource, std::string* why);

// The lit program's vertex stage for the given light types (0 off, then the
// LightType values): each light's kind is fixed in the text, so a vertex
// pays only for the lights that are on and the branches they take.
std::string LitVertexShader(const int (&lightTypes)[3]);
// Stage 0 of the lit program: colour texture x lit colour, alpha from the texture.
extern const char* const kLitFragmentShader;
// Unlit points sized by their distance from the eye (the vertex stage only).
extern const char* const kPointVertexShader;

}  // namespace plat::gfx
