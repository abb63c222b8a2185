#include "ProfileIO.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Direct3D.h"
#include "platform/os/Paths.h"

namespace {

void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The file image: count, then per profile the name's length, the name without
// its NUL, one space and the four counters; little-endian throughout.
std::string Serialise(const std::vector<PlayerProfile*>& profiles) {
    std::string out;
    PutU32(&out, static_cast<uint32_t>(profiles.size()));
    for (const PlayerProfile* p : profiles) {
        const size_t length = strnlen(p->m_szName, sizeof p->m_szName - 1);
        PutU32(&out, static_cast<uint32_t>(length));
        out.append(p->m_szName, length);
        out.push_back(' ');
        for (int32_t counter : {p->m_nWins1, p->m_nLosses1, p->m_nWins2, p->m_nLosses2})
            PutU32(&out, static_cast<uint32_t>(counter));
    }
    return out;
}

}  // namespace

CProfileIO::CProfileIO() {
    AddProfile("Team Zor");
    m_pCurrent = m_Profiles[0];
}

CProfileIO::~CProfileIO() { Shutdown(); }

void CProfileIO::Shutdown() {
    for (PlayerProfile* p : m_Profiles) {
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(p);
        delete p;
    }
    m_Profiles.clear();
    m_Profiles.shrink_to_fit();
    m_pCurrent = nullptr;
}

void CProfileIO::AddProfile(const char* name) {
    auto* profile = new PlayerProfile{};
    if (g_pMemoryTracker) g_pMemoryTracker->Register(profile, static_cast<int>(sizeof(PlayerProfile)), kSourceFile, __LINE__);
    if (name) std::strncpy(profile->m_szName, name, sizeof profile->m_szName - 1);
    m_Profiles.push_back(profile);
}

int CProfileIO::SelectProfile(int index) {
    const int count = GetProfileCount();
    if (index >= count) return count - 1;
    if (index >= 0) {
        m_pCurrent = m_Profiles[static_cast<size_t>(index)];
        return index;
    }
    return 0;
}

PlayerProfile* CProfileIO::GetProfile(int index) {
    if (index < 0 || index >= GetProfileCount()) return nullptr;
    return m_Profiles[static_cast<size_t>(index)];
}

void CProfileIO::DrawCurrent() {
    CDirect3D* renderer = CDirect3D::Get();
    if (!m_pCurrent || !renderer) return;
    constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
    char name[sizeof m_pCurrent->m_szName];
    std::snprintf(name, sizeof name, "%.15s", m_pCurrent->m_szName);
    renderer->DrawText(name, 520, 250, kWhite, true);
    const int32_t counters[] = {m_pCurrent->m_nWins1, m_pCurrent->m_nLosses1, m_pCurrent->m_nWins2,
                                m_pCurrent->m_nLosses2};
    for (int i = 0; i < 4; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", counters[i]);
        renderer->DrawText(number, 520, 280 + 30 * i, kWhite, true);
    }
}

bool CProfileIO::Save(const char* path) {
    if (m_Profiles.empty() || !path) return false;
    // The new list goes to a scratch file beside the old one and replaces it
    // in one rename, so a failed write never leaves a cut-off profile file.
    const std::string target = plat::ResolvePath(path);
    const std::string scratch = target + ".tmp";
    const std::string bytes = Serialise(m_Profiles);
    FILE* f = std::fopen(scratch.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(scratch.c_str(), target.c_str()) == 0) return true;
    std::remove(scratch.c_str());
    return false;
}
