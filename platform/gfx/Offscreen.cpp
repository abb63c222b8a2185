/*
 * Keeps one process-wide SDL window with OpenGL attributes, hidden for tests or covering the
 * desktop for benchmarks, and converts pixel arrays to and from PNG and JPEG. A window must be
 * opened before any system is requested. Install points the system factory at MakeOffscreenSystem,
 * which yields null while g_window is null. Each OffscreenSystem wraps a GL system and creates
 * that system's devices with g_window in place of the caller's window. The image helpers share
 * only the pixel convention: 0xAARRGGBB words, which on a little-endian machine lie in memory as
 * B, G, R, A bytes.
 */
#include "platform/gfx/Offscreen.h"

#include <SDL.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::gfx::offscreen {

namespace {

// The only window. It is set once by Open or OpenFullScreen and never destroyed here, so later
// opens return true without changing its size or mode.
SDL_Window* g_window = nullptr;

class OffscreenSystem : public System {
public:
    OffscreenSystem() : m_gl(CreateGlSystem()) {}
    ~OffscreenSystem() override {
        if (m_gl) m_gl->Release();
    }
    // Works on a copy of the parameters so the caller's struct keeps its own window. Fails with
    // kFail when the GL system was not made or no window exists.
    Result CreateDevice(const PresentParameters& params, Device** out) override {
        *out = nullptr;
        if (!m_gl || !g_window) return kFail;
        PresentParameters p = params;
        p.deviceWindow = g_window;
        return m_gl->CreateDevice(p, out);
    }

private:
    // The wrapped GL system, released in the destructor. When it is null, every CreateDevice
    // fails.
    System* m_gl;
};

// The version argument is ignored. With no window yet, the factory yields null instead of a
// system.
System* MakeOffscreenSystem(uint32_t) { return g_window ? new OffscreenSystem() : nullptr; }

}  // namespace

namespace {

// Tries the platform's default video driver first, then SDL's offscreen driver. The hint stays set
// after the fallback. A video subsystem that is already started is reused as is.
bool StartVideo(std::string* why) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // No display: SDL's own offscreen driver renders through EGL.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (why) *why = SDL_GetError();
    return false;
}

}  // namespace

bool OpenFullScreen(std::string* why) {
    if (g_window) return true;
    if (!StartVideo(why)) return false;
    SDL_DisplayMode mode{};
    // The window takes the size of display 0's desktop mode. A failed query or a zero or negative
    // size gives up with SDL's error text.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    // SDL reads GL attributes when it creates a window, so the 24-bit depth request must come
    // first.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g_window = SDL_CreateWindow("Kestrival bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, mode.w, mode.h,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!g_window && why) *why = SDL_GetError();
    SDL_PumpEvents();
    return g_window != nullptr;
}

bool Open(int windowWidth, int windowHeight, std::string* why) {
    if (g_window) return true;
    if (!StartVideo(why)) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    g_window = SDL_CreateWindow("Kestrival test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                                windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window && why) *why = SDL_GetError();
    return g_window != nullptr;
}

void* Window() { return g_window; }

// False before any window exists, even if SDL video was started on the offscreen driver.
bool WithoutDisplay() {
    const char* driver = g_window ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver && std::strcmp(driver, "offscreen") == 0;
}

void Show(bool shown) {
    if (!g_window) return;
    if (shown) SDL_ShowWindow(g_window);
    else SDL_HideWindow(g_window);
    SDL_PumpEvents();
}

void Install() { SetSystemFactory(&MakeOffscreenSystem); }
void Uninstall() { SetSystemFactory(nullptr); }

// Fails on an encoding error, a path that cannot be opened, a short write or a failed close. The
// file is closed on every path after it opens.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> bytes = EncodePng(width, height, pixels);
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // BGRA bytes read into each uint32_t give 0xAARRGGBB on a little-endian machine. libpng
    // converts any source format to this layout.
    image.format = PNG_FORMAT_BGRA;
    pixels->resize(size_t(image.width) * image.height);
    // Row stride 0 means rows packed at width pixels. On failure, width and height are untouched,
    // but pixels has already been resized.
    if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) return false;
    *width = int(image.width);
    *height = int(image.height);
    return true;
}

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first call passes a null buffer and only measures: libpng stores the needed byte count
    // in size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    // The second call stores the number of bytes actually written, so the vector is trimmed to
    // that.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, const std::vector<uint32_t>& pixels, int quality,
                                bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    // libjpeg-turbo's BGRX layout reads each word's bytes as B, G, R and ignores the fourth, so
    // alpha is dropped.
    c.in_color_space = JCS_EXT_BGRX;  // little-endian 0xAARRGGBB
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Each scanline is one row of width words. Row 2 of a 100-wide image starts at pixels[200].
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            reinterpret_cast<const JSAMPLE*>(pixels.data() + size_t(c.next_scanline) * size_t(width)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // jpeg_mem_dest allocated out with malloc. The bytes are copied into the vector before out is
    // freed.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

}  // namespace plat::gfx::offscreen

