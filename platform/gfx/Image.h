// Image files to pixels: JPEG, PNG, BMP and TGA, decoded to 0xAARRGGBB rows,
// top row first, at the file's own size. Bad or absurd files fail with a
// reason and never allocate more than the limit below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace plat::gfx {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, width * height, top row first
};

// Images larger than this in either direction, or with more pixels than
// kMaxImagePixels, are refused before anything is allocated.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(8192) * 8192;

// maxSide lowers the side limit, for a device whose textures are smaller;
// the header's size is checked against it before any pixel is decoded.
bool DecodeBmp(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide = kMaxImageSide);
bool DecodeTga(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide = kMaxImageSide);
// Corrupt or cut-off data fails at the decoder's first warning about it.
bool DecodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide = kMaxImageSide);
// The file's samples scaled to eight bits, with no gamma or colour-space
// conversion; a file whose image data is whole loads even if later chunks are cut off.
bool DecodePng(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide = kMaxImageSide);
// Chooses the decoder by the file's signature (TGA, which has none, last).
bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide = kMaxImageSide);

// Pixels equal to the key become transparent black; key 0 keys nothing.
void ApplyColourKey(Image* image, Argb key);

struct ImageInfo {
    int width = 0;   // of the image in the file
    int height = 0;
};

// Reads the file through the path resolver (a regular file only), decodes it
// unless it is larger than the device's largest texture, applies the colour
// key and creates a texture at the file's size.
Result CreateTextureFromFileEx(Device* device, const char* path, Argb colourKey, ImageInfo* info, Texture** out);
Result CreateTextureFromFile(Device* device, const char* path, Texture** out);

}  // namespace plat::gfx
