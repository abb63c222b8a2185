#include "frontend/ProfileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/Paths.h"
#include "render/Direct3D.h"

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

// Far more than a player makes by hand (a profile is 21 to 36 bytes); a
// larger file is not read.
constexpr long kMaxFileBytes = 1 << 20;

uint32_t GetU32(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return v;
}

// The profiles of a whole file image, or an empty list and the reason.
std::vector<PlayerProfile> Parse(const std::string& bytes, std::string* why) {
    std::vector<PlayerProfile> out;
    if (bytes.size() < 4) {
        *why = "shorter than its profile count";
        return {};
    }
    const uint32_t count = GetU32(bytes, 0);
    // Each record takes at least 21 bytes: a count beyond that is damage.
    if (count == 0 || count > (bytes.size() - 4) / 21) {
        *why = "a profile count of " + std::to_string(count) + " does not fit the file's " +
               std::to_string(bytes.size()) + " bytes";
        return {};
    }
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "profile " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (bytes.size() - at < 4) {
            *why = which + " is cut short";
            return {};
        }
        const uint32_t length = GetU32(bytes, at);
        if (length > 15) {
            *why = which + " has a name of " + std::to_string(length) + " characters";
            return {};
        }
        if (bytes.size() - at < 21 + size_t(length)) {
            *why = which + " is cut short";
            return {};
        }
        PlayerProfile p{};
        std::memcpy(p.m_szName, bytes.data() + at + 4, length);
        if (std::memchr(p.m_szName, '\0', length) || bytes[at + 4 + length] != ' ') {
            *why = which + " is damaged";
            return {};
        }
        const size_t counters = at + 5 + length;
        p.m_nWins1 = int32_t(GetU32(bytes, counters));
        p.m_nLosses1 = int32_t(GetU32(bytes, counters + 4));
        p.m_nWins2 = int32_t(GetU32(bytes, counters + 8));
        p.m_nLosses2 = int32_t(GetU32(bytes, counters + 12));
        out.push_back(p);
        at += 21 + length;
    }
    if (at != bytes.size()) {
        *why = std::to_string(bytes.size() - at) + " bytes follow the last profile";
        return {};
    }
    return out;
}

// A free name beside the file for keeping a damaged one: ".bad", then ".bad2"
// and on, so that an earlier kept file is never replaced.
std::string AsideName(const std::string& target) {
    for (int n = 1; n < 1000; ++n) {
        std::string name = target + (n == 1 ? ".bad" : ".bad" + std::to_string(n));
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return {};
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
    if (!m_sProtectedPath.empty() && target == m_sProtectedPath) {
        std::fprintf(stderr, "%s: not saved, so that the unreadable file there is kept\n", target.c_str());
        return false;
    }
    const std::string scratch = target + ".tmp";
    const std::string bytes = Serialise(m_Profiles);
    FILE* f = std::fopen(scratch.c_str(), "wb");
    bool ok = f != nullptr;
    int error = errno;
    if (f) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fflush(f) == 0 && ok;
        ok = fsync(fileno(f)) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        error = errno;
        if (ok && std::rename(scratch.c_str(), target.c_str()) == 0) return true;
        if (ok) error = errno;
        std::remove(scratch.c_str());
    }
    std::fprintf(stderr, "%s: the profiles could not be saved (%s); they stay in memory\n", target.c_str(),
                 std::strerror(error));
    return false;
}

bool CProfileIO::Load(const char* path) {
    if (!path) return false;
    const std::string target = plat::ResolvePath(path);
    struct stat st;
    std::string why;
    std::string bytes;
    if (stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;  // a first run: the built-in profile
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";  // a FIFO or device is never opened: it could block start-up
    } else if (st.st_size > kMaxFileBytes) {
        why = std::to_string(st.st_size) + " bytes is more than a profile file holds";
    } else {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(target.c_str(), "rb"), &std::fclose);
        if (!f) {
            why = std::strerror(errno);
        } else {
            bytes.resize(size_t(st.st_size) + 1);  // one more: a file that grew since is not cut silently
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
            if (std::ferror(f.get())) why = "read error";
        }
    }
    std::vector<PlayerProfile> loaded;
    if (why.empty()) loaded = Parse(bytes, &why);
    if (!why.empty()) {
        // Kept aside, so that the next save cannot replace the profiles it may hold.
        const std::string aside = AsideName(target);
        if (!aside.empty() && std::rename(target.c_str(), aside.c_str()) == 0)
            std::fprintf(stderr, "%s: cannot be read whole (%s); kept as %s, starting from the built-in profile\n",
                         target.c_str(), why.c_str(), aside.c_str());
        else {
            std::fprintf(stderr,
                         "%s: cannot be read whole (%s) nor kept aside; starting from the built-in profile, "
                         "and the file is not saved over\n",
                         target.c_str(), why.c_str());
            m_sProtectedPath = target;
        }
        return false;
    }
    Shutdown();
    for (const PlayerProfile& p : loaded) {
        AddProfile(p.m_szName);
        *m_Profiles.back() = p;
    }
    m_pCurrent = m_Profiles[0];
    return true;
}
