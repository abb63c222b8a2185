// Where the device's frame is drawn and how it reaches the window: straight
// into a shown window's back buffer in the rectangle that keeps the aspect,
// or into the framebuffer object of the back buffer's size for a hidden
// window, copied scaled into the window at Present. Reading the frame back
// gives the back buffer's pixels either way.

#include "platform/gfx/GlDevice.h"
#include "platform/os/Os.h"

namespace plat::gfx {

// Chosen for a whole frame, after each Present: a window shown or resized
// since takes effect with the next frame.
void GlDevice::ChooseTarget() {
    SDL_GL_GetDrawableSize(m_window, &m_windowWidth, &m_windowHeight);
    const bool shown = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_HIDDEN) == 0;
    const Viewport box = Letterbox(m_windowWidth, m_windowHeight, m_width, m_height);
    m_direct = shown && m_windowDepth && box.w > 0 && box.h > 0 && !m_windowGone;
    m_target = m_direct ? box : Viewport{0, 0, m_width, m_height};
}

void GlDevice::BindTarget() { BindFrameTarget(m_direct, m_fbo, m_target); }

// Mesa's software rasterizer asks the X server for the window's size before
// it draws into the window's buffer for the first time after a swap or a new
// viewport, and takes the unset values of a request that failed (the window
// or the whole display gone) for the size: often gigabytes, which the next
// clear then fills for seconds while the game cannot leave. The window is
// asked for here first, right before such a draw, and once it is gone the
// frames go into the device's own buffer and Present shows nothing.
bool GlDevice::AskWindow() {
    m_askWindow = false;
    if (!m_windowGone && !plat::NativeWindowThere(m_window)) {
        m_windowGone = true;
        ChooseTarget();
        BindTarget();
    }
    return !m_windowGone;
}

// Nothing shows what is drawn once the window or its display is gone, so
// draws stop there. Drawing on into the device's own buffer would have
// Mesa's software rasterizer compile a program for each state of the rest of
// the frame anew for that buffer: seconds on a busy machine, in the middle
// of the game's way out.
bool GlDevice::BeginDraw() {
    MakeCurrent();
    return !m_windowGone && !DisplayLost();
}

// The window's back buffer around the frame, black.
void GlDevice::ClearBars() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    plat::gfx::ClearBars(m_target, m_windowWidth, m_windowHeight);
    BindTarget();
}

// The back buffer scaled into the window's drawable with its aspect kept,
// black bars beside or above it.
void GlDevice::BlitToWindow() {
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(m_window, &ww, &wh);
    BlitFrameToWindow(m_fbo, m_width, m_height, ww, wh);
}

Result GlDevice::ReadBackBuffer(int* width, int* height, std::vector<uint32_t>* pixels) {
    m_askWindow = true;
    MakeCurrent();
    glFinish();
    BindTarget();
    *width = m_width;
    *height = m_height;
    if (!m_direct) {
        ReadRows(0, 0, m_width, m_height, pixels);
        return kOk;
    }
    if (m_target.w == m_width && m_target.h == m_height) {
        glReadBuffer(GL_BACK);
        ReadRows(m_target.x, m_target.y, m_width, m_height, pixels);
        return kOk;
    }
    // Drawn scaled: the nearest window pixel of each back-buffer pixel.
    std::vector<uint32_t> shown;
    glReadBuffer(GL_BACK);
    ReadRows(m_target.x, m_target.y, m_target.w, m_target.h, &shown);
    *pixels = ScaleNearest(shown, m_target.w, m_target.h, m_width, m_height);
    return kOk;
}

Result GlDevice::ReadWindow(int* width, int* height, std::vector<uint32_t>* pixels) {
    m_context->MakeCurrent();
    if (!AskWindow()) return kFail;
    if (m_direct) ClearBars();
    else BlitToWindow();
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glReadBuffer(GL_BACK);
    SDL_GL_GetDrawableSize(m_window, width, height);
    ReadRows(0, 0, *width, *height, pixels);
    BindTarget();
    return kOk;
}

}  // namespace plat::gfx
