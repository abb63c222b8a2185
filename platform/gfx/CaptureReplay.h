// The capture's replay program, private to platform/gfx: a captured frame
// worked out into GL steps once (CaptureReplayLoad.cpp: the context, the
// target, programs, textures, buffers and the steps) and drawn by the frame
// loop (CaptureReplay.cpp), which sets only the state that changes from one
// step to the next.
#pragma once

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Capture.h"
#include "platform/gfx/GlCommon.h"

namespace plat::gfx::capture {

// The light uniforms of one draw, compared as a block.
struct LitBlock {
    GLfloat world[16], normal[9], matDiffuse[4], matAmbient[4], matEmissive[4], globalAmbient[4];
    GLint vertexColour, textured, types[3];
    GLfloat pos[9], dir[9], diffuse[12], ambient[12], atten[12], cone[9];
};

// The fixed state of one draw, compared field by field with what is set.
struct Fixed {
    bool depthTest = true, depthWrite = true, blend = false, pointSprite = false, lit = false, textured = false;
    bool scaledPoints = false;  // sized by the point program
    GLenum depthFunc = GL_LEQUAL, src = GL_ONE, dst = GL_ZERO, shade = GL_SMOOTH;
    int cull = 0;  // 0 none, else the GL face removed
    GLuint texture = 0;
    GLfloat pointSize = 1, pointMin = 0, pointMax = 64;
    bool operator==(const Fixed&) const = default;
};

// The point program's uniforms of one draw.
struct PointBlock {
    GLfloat size = 0, scale[3] = {}, clamp[2] = {};
    bool operator==(const PointBlock&) const = default;
};

struct Step {
    CommandKind kind;
    // Clear.
    GLbitfield clearBits = 0;
    GLfloat clearColour[4] = {};
    GLfloat clearZ = 1;
    // Draw.
    Fixed fixed;
    GLfloat projection[16], modelView[16];
    int lit = -1;  // index into the light blocks
    PointBlock point;  // for unlit points sized by distance
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 0;
    GLint first = 0;
    GLuint buffer = 0;              // 0: caller memory
    const uint8_t* base = nullptr;  // in the buffer (as an offset) or in memory
    GLsizei stride = 0;
    uint32_t fvf = kFvfXyz;
    const void* indices = nullptr;
    GLenum indexType = GL_UNSIGNED_SHORT;
    GLuint minIndex = 0, maxIndex = 0;
    // Text and sprites: quads of x, y, u, v.
    GLuint quadTexture = 0;
    GLubyte colour[4] = {};
    std::vector<GLfloat> quads;
};


struct Replay::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;  // its own, on the window
    int width = 0, height = 0;
    // As the device: straight into a shown window at its size in the
    // rectangle that keeps the aspect, else into an own back buffer.
    bool direct = false;
    Viewport target;
    int windowWidth = 0, windowHeight = 0;
    GLuint fbo = 0, colour = 0, depth = 0, pointProgram = 0;
    struct {
        GLint size, scale, clamp;
    } pu{};
    struct LitUniforms {
        GLint world, normal, matDiffuse, matAmbient, matEmissive, globalAmbient, vertexColour, textured, pos, dir,
            diffuse, ambient, atten, cone;
    };
    // The lit programs by light types (first + 4 x second + 16 x third).
    GLuint programs[64] = {};
    LitUniforms uniforms[64] = {};
    std::map<int, GLuint> textures;
    std::vector<GLuint> buffers;  // per snapshot
    std::vector<const BufferData*> dynamic;
    std::vector<GLuint> dynamicNames;
    std::vector<std::unique_ptr<GlyphAtlas>> fonts;
    std::vector<LitBlock> litBlocks;
    std::vector<std::vector<uint8_t>> memory;  // vertices and indices of the caller-memory draws
    std::vector<Step> steps;
    Frame frame;

    // What is set now; unknown at the start of a frame.
    bool known = false;
    bool in2D = false;
    bool matricesKnown = false;
    Fixed current;
    int currentLit = -2;  // -1 unlit, -2 unknown
    int currentProgram = -1;  // 0 none, 1 lit, 2 points, -1 unknown
    PointBlock currentPoint;
    bool pointKnown = false;
    GLfloat currentProjection[16], currentModelView[16];
    uint32_t currentFvf = 0;
    const uint8_t* currentBase = nullptr;
    GLuint currentBuffer = 0;

    bool Build(std::string* why);
    bool BuildTarget(std::string* why);
    bool BuildPrograms(std::string* why);
    void Prepare();
    float Scale() const { return float(target.h) / float(height); }
    void BindTarget();
    void ApplyFixed(const Fixed& f);
    void Draw(const Step& s);
    void Quads(const Step& s);
    void Show();
    void MakeCurrent() {
        if (context && SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
    }
    ~Impl();
};


}  // namespace plat::gfx::capture
