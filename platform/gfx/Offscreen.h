// Real GL rendering without a visible window, for image tests and
// benchmarks: a hidden SDL window of its own (under Xvfb, or SDL's offscreen
// driver with EGL when there is no display) stands in for the game window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace plat::gfx::offscreen {

// Starts SDL video when nobody has, and creates the hidden window once per
// process (the first window opened stays). False with a reason when no GL window can be made.
bool Open(int windowWidth, int windowHeight, std::string* why);
// Instead of the hidden window: a shown one covering the screen, as the
// game's own in full screen, for benchmarks that measure what the player
// gets (the frame drawn at the screen's size, a swap that shows it).
bool OpenFullScreen(std::string* why);
// The SDL_Window* of the hidden window (null before Open).
void* Window();
// True when that window is SDL's offscreen driver's, for want of a display:
// nothing is shown and a swap waits for nothing.
bool WithoutDisplay();
// Shows or hides the window (presentation tests read what is shown).
void Show(bool shown);
// Makes CreateSystem hand out GL systems whose devices draw into the hidden
// window whatever window the caller names. Uninstall restores the default.
void Install();
void Uninstall();

// Pixels: 0xAARRGGBB rows, top first. A PNG file of them and back.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels);
// Encoded files in memory, for tests and benchmarks that need image files.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels);
// A JPEG in libjpeg's own progression when `progressive`, else baseline.
std::vector<uint8_t> EncodeJpeg(int width, int height, const std::vector<uint32_t>& pixels, int quality,
                                bool progressive = false);

}  // namespace plat::gfx::offscreen
