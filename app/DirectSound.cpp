#include "app/DirectSound.h"

#include "app/SoundShared.h"

const SourcePoint CDirectSound::kRegisteredAt = KRV_HERE;

namespace audio = plat::audio;

// The module manager's Shutdown releases the device; the destructor does not.
CDirectSound::~CDirectSound() = default;

void CDirectSound::Init(plat::Window* window) {
    audio::Result hr = audio::CreateSoundDevice(&m_pDevice);
    if (audio::Failed(hr)) {
        ShowSoundError(hr);
        return;
    }
    hr = m_pDevice->SetCooperativeLevel(window, audio::CoopLevel::Normal);
    if (audio::Failed(hr)) ShowSoundError(hr);  // the device is kept
}

void CDirectSound::Shutdown() {
    if (m_pDevice) m_pDevice->Release();
    m_pDevice = nullptr;
}
