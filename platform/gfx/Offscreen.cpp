#include "platform/gfx/Offscreen.h"

#include <SDL.h>
#include <png.h>

#include <cstring>

namespace plat::gfx::offscreen {

namespace {

SDL_Window* g_window = nullptr;

class OffscreenSystem : public System {
public:
    OffscreenSystem() : m_gl(CreateGlSystem()) {}
    ~OffscreenSystem() override {
        if (m_gl) m_gl->Release();
    }
    Result CreateDevice(const PresentParameters& params, Device** out) override {
        *out = nullptr;
        if (!m_gl || !g_window) return kFail;
        PresentParameters p = params;
        p.deviceWindow = g_window;
        return m_gl->CreateDevice(p, out);
    }

private:
    System* m_gl;
};

System* MakeOffscreenSystem(uint32_t) { return g_window ? new OffscreenSystem() : nullptr; }

}  // namespace

bool Open(int windowWidth, int windowHeight, std::string* why) {
    if (g_window) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display: SDL's own offscreen driver renders through EGL.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (why) *why = SDL_GetError();
            return false;
        }
    }
    g_window = SDL_CreateWindow("Kestrival test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                                windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window && why) *why = SDL_GetError();
    return g_window != nullptr;
}

void* Window() { return g_window; }

void Show(bool shown) {
    if (!g_window) return;
    if (shown) SDL_ShowWindow(g_window);
    else SDL_HideWindow(g_window);
    SDL_PumpEvents();
}

void Install() { SetSystemFactory(&MakeOffscreenSystem); }
void Uninstall() { SetSystemFactory(nullptr); }

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    pixels->resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) return false;
    *width = int(image.width);
    *height = int(image.height);
    return true;
}

}  // namespace plat::gfx::offscreen
