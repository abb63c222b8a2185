// Shared by the sound managers: failed calls are reported in a message box
// with the result's name as caption and its description as text, and
// interfaces are released and cleared in one step.
#pragma once

#include <string>

#include "platform/audio/Audio.h"
#include "platform/os/Paths.h"
#include "platform/os/Os.h"

inline void ShowSoundError(plat::audio::Result hr) {
    plat::ShowMessageBox(nullptr, plat::audio::ErrorDescription(hr), plat::audio::ErrorName(hr));
}

// A failed load names its file, so the player knows which one to replace.
inline void ShowSoundFileError(plat::audio::Result hr, const wchar_t* path) {
    const std::string text =
        std::string("Sound file \"") + plat::WideToUtf8(path) + "\": " + plat::audio::ErrorDescription(hr);
    plat::ShowMessageBox(nullptr, text.c_str(), plat::audio::ErrorName(hr));
}

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
