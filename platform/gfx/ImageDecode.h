// What the image decoders share: kept out of Image.h, which callers see.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/Image.h"

namespace plat::gfx::detail {

inline bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// The header's size against the side and pixel limits, before anything is
// allocated.
inline bool SizeAllowed(int64_t w, int64_t h, int maxSide) {
    const int64_t side = maxSide < kMaxImageSide ? maxSide : kMaxImageSide;
    return w > 0 && h > 0 && w <= side && h <= side && w * h <= kMaxImagePixels;
}

}  // namespace plat::gfx::detail
