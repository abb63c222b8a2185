// The 3D sound bank: every sound effect, loaded once from a wave file, each
// with its own 3D audio path and position. Callers keep the index a load
// returned; sounds loaded one after the other have consecutive indices.
#pragma once

#include <vector>

#include "app/Singleton.h"
#include "platform/audio/Audio.h"

struct Sound3DRecord {
    plat::audio::Segment* pSegment = nullptr;
    plat::audio::AudioPath* pAudioPath = nullptr;
    int nIndex = 0;
};

class CSound3D : public TSingleton<CSound3D> {
public:
    static constexpr const char* kSourceFile = "Sound3D.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CSound3D();

    // Borrows the performance and the loader of the DirectMusic holder.
    void Init(plat::audio::Performance* pPerformance, plat::audio::Loader* pLoader);
    // The new sound's index, or -1. A failure empties the bank.
    int LoadSound(const wchar_t* path);
    void SetSoundPosition(int index, float x, float y, float z);
    void SetListenerPosition(float x, float y, float z);
    // Starts the sound once; a sound still sounding goes on under the new one.
    void Play(int index);
    void ReleaseAll();

    int GetCount() const { return m_nCount; }

private:
    friend class TSingleton<CSound3D>;
    CSound3D() = default;

    bool IsSound(int index) const { return index >= 0 && index < m_nCount; }
    // Reports a failed call and gives up: the bank is emptied.
    void Fail(plat::audio::Result hr, const wchar_t* path = nullptr);

    int m_nCount = 0;
    plat::audio::Performance* m_pPerformance = nullptr;
    plat::audio::Loader* m_pLoader = nullptr;
    plat::audio::Buffer3D* m_p3DBuffer = nullptr;
    plat::audio::Listener3D* m_pListener = nullptr;
    std::vector<Sound3DRecord> m_Sounds;
};
