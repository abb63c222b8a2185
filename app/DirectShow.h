// The music player: mp3 tracks addressed by index, one of them current. The
// current track is kept running; when a track ends its notice message comes
// back through the window procedure, and the player moves on to the next
// track or plays the same one again, as chosen per track.
#pragma once

#include <vector>

#include "app/Singleton.h"
#include "app/WinMain.h"  // the end-of-track notices WM_MP3_NEXT and WM_MP3_LOOP
#include "platform/audio/Audio.h"

struct Mp3Track {
    plat::audio::MediaGraph* pGraph = nullptr;
    plat::audio::MediaControl* pControl = nullptr;
    plat::audio::MediaEvents* pEvent = nullptr;
    plat::audio::MediaSeeking* pSeeking = nullptr;
    plat::audio::BasicAudio* pAudio = nullptr;
    int nIndex = 0;
};

class CDirectShow : public TSingleton<CDirectShow> {
public:
    static constexpr const char* kSourceFile = "DirectShow.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CDirectShow();

    void Init();
    void Shutdown();
    // Appends a track and returns its index, or -1. The path must end in
    // ".mp3" (lower case) and be at most 99 characters long.
    int LoadMp3(const char* path);
    void SetCurrentTrack(int index);
    // Keeps the current track running; called once per frame.
    void Update();
    void RunTrack(int index);
    void StopCurrent();
    void RewindCurrent();
    void SetLooping(int index);
    // A track's end notice arrived: drains the current track's events and, on
    // its end, moves on (bAdvance) or plays it again.
    void HandleGraphEvent(bool bAdvance);
    void ReleaseTrack(int index);
    void ReleaseAll();

    int GetTrackCount() const { return m_nCount; }
    int GetCurrentTrack() const { return m_nCurrent; }

private:
    friend class TSingleton<CDirectShow>;
    CDirectShow() = default;

    bool IsTrack(int index) const { return index >= 0 && index < m_nCount; }
    void Rewind(int index);

    int m_nCount = 0;
    int m_nCurrent = 0;
    std::vector<Mp3Track> m_Tracks;
};
