// The sound device, opened at start-up on the default playback device and
// released at exit. Nothing plays through it: the DirectMusic holder's
// performance opens the mixer that the effects use.
#pragma once

#include "app/Singleton.h"
#include "platform/audio/Audio.h"

class CDirectSound : public TSingleton<CDirectSound> {
public:
    static constexpr const char* kSourceFile = "DirectSound.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CDirectSound();

    void Init(plat::Window* window);
    void Shutdown();

    plat::audio::SoundDevice* GetDevice() const { return m_pDevice; }

private:
    friend class TSingleton<CDirectSound>;
    CDirectSound() = default;

    plat::audio::SoundDevice* m_pDevice = nullptr;
};
