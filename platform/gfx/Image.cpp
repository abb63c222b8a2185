/*
 * Turns an image file into a device texture: the whole file is read through the data-file opener
 * under a size cap, a decoder is chosen by the file's leading bytes with the device's largest
 * texture size as the side limit, colour-keyed pixels are cleared, and the texture is created at
 * the decoded size.
 */
#include "platform/gfx/Image.h"

#include <cstdio>
#include <cstring>

#include "platform/os/Paths.h"

namespace plat::gfx {

bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out, error, maxSide);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out, error, maxSide);
    // The eight-byte PNG signature.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(data, size, out, error, maxSide);
    // Targa has no signature, so every other file goes to it and its own header checks decide.
    return DecodeTga(data, size, out, error, maxSide);
}

void ApplyColourKey(Image* image, Argb key) {
    // The key must match a whole pixel, alpha included.
    if (key == 0) return;
    for (auto& p : image->pixels)
        if (p == key) p = 0;
}

namespace {
// 256 MiB; larger files fail before anything is read.
constexpr long kMaxFileBytes = 256L << 20;

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = plat::OpenDataFile(path);
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    // The size comes from seeking to the end; a failed tell or a size beyond the cap fails the
    // read.
    ok = ok && length >= 0 && length <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(size_t(length));
        // An empty file reads successfully and is left to the decoders to reject.
        ok = length == 0 || std::fread(bytes->data(), 1, size_t(length), f) == size_t(length);
    }
    std::fclose(f);
    return ok;
}
}  // namespace

Result CreateTextureFromFileEx(Device* device, const char* path, Argb colourKey, ImageInfo* info, Texture** out) {
    *out = nullptr;
    if (!device || !path) return kInvalidCall;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return kNotFound;
    Image image;
    std::string why;
    if (!DecodeImage(bytes.data(), bytes.size(), &image, &why, device->MaxTextureSize())) {
        plat::DataLog("%s: %s\n", path, why.c_str());
        return kFail;
    }
    ApplyColourKey(&image, colourKey);
    Result r = device->CreateTexture(image.width, image.height, image.pixels.data(), out);
    // The image size is reported only when the texture was created.
    if (r == kOk && info) {
        info->width = image.width;
        info->height = image.height;
    }
    return r;
}

Result CreateTextureFromFile(Device* device, const char* path, Texture** out) {
    return CreateTextureFromFileEx(device, path, 0, nullptr, out);
}

}  // namespace plat::gfx
