// The player profiles: a name and wins and losses with each character. The
// list always holds the built-in profile; the profile menu adds more and
// saves the list to a file that the game never reads back.
#pragma once

#include <cstdint>
#include <vector>

#include "Singleton.h"

struct PlayerProfile {
    char m_szName[16];
    int32_t m_nWins1;    // rounds won as Sarn
    int32_t m_nLosses1;  // rounds lost as Sarn
    int32_t m_nWins2;    // rounds won as Kelv
    int32_t m_nLosses2;  // rounds lost as Kelv
};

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
    // Writes the whole list, or leaves the file as it was. True when written.
    bool Save(const char* path);

private:
    friend class TSingleton<CProfileIO, false>;
    CProfileIO();
    ~CProfileIO();

    std::vector<PlayerProfile*> m_Profiles;
    PlayerProfile* m_pCurrent = nullptr;
};
