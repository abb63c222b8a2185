// Shared by the sound managers: failed calls are reported in a message box
// with the result's name as caption and its description as text, and
// interfaces are released and cleared in one step.
#pragma once

#include "platform/audio/Audio.h"
#include "platform/os/Os.h"

inline void ShowSoundError(plat::audio::Result hr) {
    plat::ShowMessageBox(nullptr, plat::audio::ErrorDescription(hr), plat::audio::ErrorName(hr));
}

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
