// PNG files through the image dispatcher as textures load them: refused or
// decoded within the side limit, never read outside the input, then keyed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only PNG input: anything else would go to another decoder.
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return 0;
    plat::gfx::Image image;
    std::string why;
    if (!plat::gfx::DecodeImage(data, size, &image, &why, 4096)) return 0;
    if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) __builtin_trap();
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) __builtin_trap();
    plat::gfx::ApplyColourKey(&image, 0xFFFF00FF);
    return 0;
}
