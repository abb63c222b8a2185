/*
 * Loads mp3 files into per-track media graphs and plays them by index. LoadMp3 builds a graph with
 * its event, seeking, control and audio interfaces and registers the track's end notice. Update
 * runs the current track each frame. HandleGraphEvent, driven by the end notice, rewinds and stops
 * a finished track and then runs the next one or the same one. ReleaseTrack frees one track's
 * interfaces; ReleaseAll frees all of them and empties the list.
 */
#include "app/DirectShow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/SoundShared.h"

const SourcePoint CDirectShow::kRegisteredAt = KRV_HERE;

namespace audio = plat::audio;

namespace {

// Track paths become wide strings in a buffer of this many characters.
constexpr size_t kWidePathChars = 100;

}  // namespace

CDirectShow::~CDirectShow() = default;

void CDirectShow::Init() { audio::StartComponents(); }

void CDirectShow::Shutdown() {
    ReleaseAll();
    audio::StopComponents();
}

int CDirectShow::LoadMp3(const char* path) {
    const size_t length = path ? std::strlen(path) : 0;
    // A track that cannot be loaded stays silent; the log says which and why.
    auto refuse = [path](const std::string& why) {
        std::fprintf(stderr, "%s: the music file cannot be loaded (%s)\n", path ? path : "", why.c_str());
        return -1;
    };
    // The suffix check is case-sensitive, so "a.MP3" is refused; a null path counts as length 0
    // and is refused here too.
    if (length < 4 || std::strcmp(path + length - 4, ".mp3") != 0) return refuse("the name does not end in .mp3");
    // A 99-character path plus its terminator fills the 100-character buffer exactly; a path of
    // 100 characters is refused.
    if (length >= kWidePathChars)
        return refuse("the path is longer than " + std::to_string(kWidePathChars - 1) + " characters");

    Mp3Track track;
    wchar_t widePath[kWidePathChars];
    // Each byte, terminator included, is widened through unsigned char so that bytes above 127
    // keep their value instead of turning negative.
    for (size_t i = 0; i <= length; ++i) widePath[i] = static_cast<unsigned char>(path[i]);

    audio::Result hr = audio::CreateMediaGraph(&track.pGraph);
    if (audio::Succeeded(hr)) hr = track.pGraph->RenderFile(widePath);
    if (audio::Succeeded(hr)) hr = track.pGraph->QueryEvents(&track.pEvent);
    if (audio::Succeeded(hr)) hr = track.pGraph->QuerySeeking(&track.pSeeking);
    if (audio::Succeeded(hr)) hr = track.pGraph->QueryControl(&track.pControl);
    if (audio::Succeeded(hr)) hr = track.pGraph->QueryBasicAudio(&track.pAudio);
    if (audio::Succeeded(hr)) hr = track.pAudio->SetVolume(0);
    if (audio::Succeeded(hr)) hr = track.pAudio->SetBalance(0);
    if (audio::Failed(hr)) {
        // Nothing of a failed load stays behind.
        ReleaseAndClear(track.pAudio);
        ReleaseAndClear(track.pControl);
        ReleaseAndClear(track.pSeeking);
        ReleaseAndClear(track.pEvent);
        ReleaseAndClear(track.pGraph);
        return refuse(std::string(audio::ErrorName(hr)) + ": " + audio::ErrorDescription(hr));
    }
    // Every track moves on to the next at its end until SetLooping says otherwise.
    track.pEvent->SetNotifyWindow(g_hWnd, WM_MP3_NEXT, 0);
    // m_nCount equals the number of tracks pushed since the last ReleaseAll, so the returned index
    // is the track's position in m_Tracks.
    track.nIndex = m_nCount;
    m_Tracks.push_back(track);
    return m_nCount++;
}

void CDirectShow::SetCurrentTrack(int index) { m_nCurrent = index; }

void CDirectShow::Update() {
    // An index past the end is held at m_nCount, which IsTrack rejects, so once the last track has
    // advanced nothing runs.
    if (m_nCurrent >= m_nCount) m_nCurrent = m_nCount;
    RunTrack(m_nCurrent);
}

void CDirectShow::RunTrack(int index) {
    if (IsTrack(index)) m_Tracks[index].pControl->Run();
}

void CDirectShow::StopCurrent() {
    if (IsTrack(m_nCurrent)) m_Tracks[m_nCurrent].pControl->Stop();
}

void CDirectShow::Rewind(int index) {
    int64_t start = 0;
    m_Tracks[index].pSeeking->SetPositions(&start, audio::SeekMode::Absolute, nullptr, audio::SeekMode::NoPositioning);
}

void CDirectShow::RewindCurrent() {
    if (IsTrack(m_nCurrent)) Rewind(m_nCurrent);
}

void CDirectShow::SetLooping(int index) {
    if (IsTrack(index)) m_Tracks[index].pEvent->SetNotifyWindow(g_hWnd, WM_MP3_LOOP, 0);
}

void CDirectShow::HandleGraphEvent(bool bAdvance) {
    for (;;) {
        if (!IsTrack(m_nCurrent)) return;
        const int track = m_nCurrent;
        int32_t code = 0;
        intptr_t param1 = 0, param2 = 0;
        audio::MediaEvents* events = m_Tracks[track].pEvent;
        // A failed GetEvent ends the drain.
        if (audio::Failed(events->GetEvent(&code, &param1, &param2, 0))) return;
        events->FreeEventParams(code, param1, param2);
        // Events other than completion are freed and skipped.
        if (code != audio::kEventComplete) continue;
        Rewind(track);
        m_Tracks[track].pControl->Stop();
        // Without bAdvance the same rewound track runs again. With it the next index runs, and the
        // loop goes on draining that track's events.
        if (bAdvance) ++m_nCurrent;
        RunTrack(m_nCurrent);
    }
}

void CDirectShow::ReleaseTrack(int index) {
    if (index < 0 || index >= static_cast<int>(m_Tracks.size())) return;
    Mp3Track& track = m_Tracks[index];
    ReleaseAndClear(track.pAudio);
    // The track is stopped before its control interface is released.
    if (track.pControl) track.pControl->Stop();
    ReleaseAndClear(track.pControl);
    ReleaseAndClear(track.pSeeking);
    // The notice target is cleared before the event interface is released; the slot itself stays
    // in m_Tracks with null pointers.
    if (track.pEvent) track.pEvent->SetNotifyWindow(nullptr, 0, 0);
    ReleaseAndClear(track.pEvent);
    ReleaseAndClear(track.pGraph);
}

void CDirectShow::ReleaseAll() {
    for (int i = 0; i < static_cast<int>(m_Tracks.size()); ++i) ReleaseTrack(i);
    m_Tracks.clear();
    m_nCount = 0;
}
