/*
 * Starts the audio components, creates the loader and the performance, and opens the performance
 * on a 64-channel 3D path. Shutdown undoes these steps; it also runs from the destructor and after
 * any failed Init step.
 */
#include "app/DS3DAudio.h"

#include "app/SoundShared.h"

const SourcePoint CDS3DAudio::kRegisteredAt = KRV_HERE;

namespace audio = plat::audio;

CDS3DAudio::~CDS3DAudio() { Shutdown(); }

void CDS3DAudio::Init() {
    audio::Result hr = audio::StartComponents();
    if (audio::Succeeded(hr)) {
        // Recorded so that Shutdown stops the components only if this call started them.
        m_bComponentsStarted = true;
        hr = audio::CreateLoader(&m_pLoader);
    }
    if (audio::Succeeded(hr)) hr = audio::CreatePerformance(&m_pPerformance);
    // 64 channels on the dynamic 3D default path.
    if (audio::Succeeded(hr)) hr = m_pPerformance->InitAudio(audio::AudioPathType::Dynamic3D, 64);
    if (audio::Failed(hr)) {
        ShowSoundError(hr);
        Shutdown();
    }
}

void CDS3DAudio::Shutdown() {
    if (m_pPerformance) m_pPerformance->Stop();
    if (m_pLoader) m_pLoader->Release();
    m_pLoader = nullptr;
    if (m_pPerformance) {
        m_pPerformance->CloseDown();
        m_pPerformance->Release();
    }
    m_pPerformance = nullptr;
    if (m_bComponentsStarted) audio::StopComponents();
    m_bComponentsStarted = false;
}
