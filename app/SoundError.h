// The sound devices report a failed call in a message box with the result's
// name as caption and its description as text.
#pragma once

#include "platform/audio/Audio.h"
#include "platform/os/Os.h"

inline void ShowSoundError(plat::audio::Result hr) {
    plat::ShowMessageBox(nullptr, plat::audio::ErrorDescription(hr), plat::audio::ErrorName(hr));
}
