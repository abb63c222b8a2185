/*
 * Loads sound segments into a bank of records kept in load order, each with its own 3D audio path,
 * then positions and plays them through the performance and loader that Init stored. Init must
 * come first, or LoadSound returns -1. The shared buffer and listener members hold whichever
 * interface was fetched last. Any failed call is reported and empties the bank.
 */
#include "app/Sound3D.h"

#include "app/SoundShared.h"

const SourcePoint CSound3D::kRegisteredAt = KRV_HERE;

namespace audio = plat::audio;

// ReleaseAll runs at shutdown before the bank is released.
CSound3D::~CSound3D() = default;

void CSound3D::Init(audio::Performance* pPerformance, audio::Loader* pLoader) {
    m_pPerformance = pPerformance;
    m_pLoader = pLoader;
    m_nCount = 0;
}

void CSound3D::Fail(audio::Result hr, const wchar_t* path) {
    // With a path, the message names the file. Without one, only the result is shown.
    if (path) ShowSoundFileError(hr, path);
    else ShowSoundError(hr);
    ReleaseAll();
}

int CSound3D::LoadSound(const wchar_t* path) {
    // Without both interfaces from Init, nothing is loaded and the bank stays as it was.
    if (!m_pPerformance || !m_pLoader) return -1;

    Sound3DRecord record;
    // Each later step runs only while hr still succeeds, so the first failure skips the rest and
    // is the one reported.
    audio::Result hr = m_pLoader->LoadSegmentFromFile(path, &record.pSegment);
    if (audio::Succeeded(hr)) hr = record.pSegment->Download(m_pPerformance);
    if (audio::Succeeded(hr)) hr = record.pSegment->SetRepeats(0);
    // Every sound gets a 64-channel dynamic 3D path of its own, so each has
    // its own position.
    if (audio::Succeeded(hr))
        hr = m_pPerformance->CreateStandardAudioPath(audio::AudioPathType::Dynamic3D, 64, true, &record.pAudioPath);
    if (audio::Succeeded(hr)) {
        // The previous sound's interface is released before the new one is fetched, so no
        // reference is dropped without a Release.
        ReleaseAndClear(m_p3DBuffer);
        hr = record.pAudioPath->GetBuffer3D(&m_p3DBuffer);
    }
    if (audio::Succeeded(hr)) {
        ReleaseAndClear(m_pListener);
        hr = record.pAudioPath->GetListener(&m_pListener);
    }
    if (audio::Failed(hr)) {
        // The record was never pushed, so ReleaseAll cannot reach it; its partial interfaces are
        // released here.
        ReleaseAndClear(record.pAudioPath);
        ReleaseAndClear(record.pSegment);
        Fail(hr, path);
        return -1;
    }
    // With two sounds loaded, the new record gets index 2, lands at m_Sounds[2], 2 is returned and
    // the count becomes 3.
    record.nIndex = m_nCount;
    m_Sounds.push_back(record);
    return m_nCount++;
}

void CSound3D::SetSoundPosition(int index, float x, float y, float z) {
    if (!IsSound(index)) return;
    // The buffer is fetched again from this sound's own path, because the shared member may hold
    // another sound's buffer.
    ReleaseAndClear(m_p3DBuffer);
    audio::Result hr = m_Sounds[index].pAudioPath->GetBuffer3D(&m_p3DBuffer);
    if (audio::Succeeded(hr)) hr = m_p3DBuffer->SetPosition(x, y, z);
    if (audio::Failed(hr)) Fail(hr);
}

void CSound3D::SetListenerPosition(float x, float y, float z) {
    // Every path reaches the same one listener.
    for (int i = 0; i < m_nCount; ++i) {
        ReleaseAndClear(m_pListener);
        audio::Result hr = m_Sounds[i].pAudioPath->GetListener(&m_pListener);
        if (audio::Succeeded(hr)) hr = m_pListener->SetPosition(x, y, z);
        if (audio::Failed(hr)) {
            // Fail has emptied the bank, so the loop must stop rather than index cleared records.
            Fail(hr);
            return;
        }
    }
}

void CSound3D::Play(int index) {
    if (!IsSound(index)) return;
    // IsSound holds only after a successful load, which required a performance from Init.
    m_pPerformance->PlaySegment(m_Sounds[index].pSegment, m_Sounds[index].pAudioPath);
}

void CSound3D::ReleaseAll() {
    ReleaseAndClear(m_p3DBuffer);
    ReleaseAndClear(m_pListener);
    for (Sound3DRecord& record : m_Sounds) {
        ReleaseAndClear(record.pAudioPath);
        ReleaseAndClear(record.pSegment);
    }
    m_Sounds.clear();
    // After this, the next load starts again at index 0.
    m_nCount = 0;
}
