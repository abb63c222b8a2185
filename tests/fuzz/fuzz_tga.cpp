// The TGA decoder on arbitrary bytes: it must refuse or decode, never read
// outside the input or allocate beyond the image limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::gfx::Image image;
    std::string why;
    if (plat::gfx::DecodeTga(data, size, &image, &why)) {
        if (image.pixels.size() != size_t(image.width) * size_t(image.height)) __builtin_trap();
    }
    return 0;
}
