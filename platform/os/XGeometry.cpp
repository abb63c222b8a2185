// The process's own XGetGeometry, linked only into the executables that draw
// into a window of the display (the game and the tests of its real window):
// a library exporting it would put it into every program of the project.
//
// Mesa's software rasterizer sizes a window's buffers from XGetGeometry
// without looking at whether the request succeeded: for a window or a whole
// display that is gone it takes whatever its stack held for the size, often
// gigabytes, and its next clear fills that for seconds while the game cannot
// leave. The device asks for the window itself before such a draw, but the
// server can still go in the microseconds between that question and Mesa's.
// So the process's own XGetGeometry (exported from the executable, which the
// dynamic linker searches before libX11 for every library, Mesa's too) fills
// the answers of a failed request with the drawable's last known geometry,
// or a 1 x 1 one, and still reports the failure to its caller.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <iterator>
#include <mutex>

namespace {

using RealXGetGeometry = Status (*)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                                    unsigned*);

// libX11's own; null, said once, where the process has none loaded: every
// size request then fails with a 1 x 1 answer.
RealXGetGeometry LibX11XGetGeometry() {
    void* found = dlsym(RTLD_NEXT, "XGetGeometry");
    if (!found) {
        const char* why = dlerror();
        std::fprintf(stderr, "libX11's XGetGeometry is not found (%s); every window size request fails\n",
                     why ? why : "no reason given");
    }
    return reinterpret_cast<RealXGetGeometry>(found);
}

}  // namespace

extern "C" Status XGetGeometry(Display* display, Drawable drawable, ::Window* root, int* x, int* y,
                               unsigned* width, unsigned* height, unsigned* border, unsigned* depth) {
    static const RealXGetGeometry real = LibX11XGetGeometry();
    struct Known {
        Display* display = nullptr;
        Drawable drawable = 0;
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 1, height = 1, border = 0, depth = 0;
    };
    // The game has one window; a few more drawables (Mesa's, a test's) fit.
    static Known known[8];
    static unsigned next = 0;
    static std::mutex mutex;
    Known got;
    const Status status =
        real ? real(display, drawable, &got.root, &got.x, &got.y, &got.width, &got.height, &got.border, &got.depth)
             : 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Known* slot = nullptr;
        for (Known& k : known)
            if (k.display == display && k.drawable == drawable) slot = &k;
        if (status) {
            if (!slot) slot = &known[next++ % std::size(known)];
            got.display = display;
            got.drawable = drawable;
            *slot = got;
        } else {
            got = slot ? *slot : Known{};
        }
    }
    *root = got.root;
    *x = got.x;
    *y = got.y;
    *width = got.width;
    *height = got.height;
    *border = got.border;
    *depth = got.depth;
    return status;
}
