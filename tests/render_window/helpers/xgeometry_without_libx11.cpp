// A program with the process's own XGetGeometry and no libX11: two size
// requests, each answer on a line of stdout ("status width height").
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    for (int i = 0; i < 2; ++i) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        const Status status = XGetGeometry(nullptr, 1, &root, &x, &y, &width, &height, &border, &depth);
        std::printf("%d %u %u\n", status, width, height);
    }
    return 0;
}
