// The player profiles: a name and wins and losses with each character. The
// list starts from the profile file of earlier runs, or from the built-in
// profile when there is none; the profile menu adds more and saves the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Singleton.h"

struct PlayerProfile {
    char m_szName[16];
    int32_t m_nWins1;    // rounds won as Sarn
    int32_t m_nLosses1;  // rounds lost as Sarn
    int32_t m_nWins2;    // rounds won as Kelv
    int32_t m_nLosses2;  // rounds lost as Kelv
};

// One more round in a counter. A counter of the profile file may already
// stand at its largest value: it stays there rather than turn negative.
inline void CountRound(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

// A total over both characters, exact for any two counters.
inline int64_t CountTotal(int32_t first, int32_t second) { return int64_t(first) + second; }

// Created with plain new: not recorded by the tracking allocator.
class CProfileIO : public TSingleton<CProfileIO, false> {
public:
    static constexpr const char* kSourceFile = "ProfileIO.cpp";

    void Shutdown();
    // Appends a zeroed profile named with the first 15 characters of name.
    void AddProfile(const char* name);
    // The index actually used: clamped into the list. The selection follows
    // only an index that is already inside it.
    int SelectProfile(int index);
    // Null outside the list.
    PlayerProfile* GetProfile(int index);
    int GetProfileCount() const { return static_cast<int>(m_Profiles.size()); }
    PlayerProfile* GetCurrent() const { return m_pCurrent; }
    // The selected profile's name and counters on the profile menu.
    void DrawCurrent();
    // Writes the whole list, or leaves the file as it was and logs why. True
    // when written.
    // The profile file in the working folder.
    static constexpr const char* kFileName = "PlayerProfiles.pfl";
    bool Save(const char* path);
    // Start-up: the list becomes the file's profiles, with the first selected.
    // Without a file the built-in profile stays. A file that cannot be read
    // whole is renamed aside (never overwritten later) and logged, and the
    // built-in profile stays. True when the file's profiles were taken.
    bool Load(const char* path);

private:
    friend class TSingleton<CProfileIO, false>;
    CProfileIO();
    ~CProfileIO();

    std::vector<PlayerProfile*> m_Profiles;
    PlayerProfile* m_pCurrent = nullptr;
    // A profile file that could be neither read nor renamed aside: never saved over.
    std::string m_sProtectedPath;
};
