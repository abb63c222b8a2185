// The model's animation: the database and key-track readers, binding tracks
// to frames, the two-channel choice by priority and the key evaluation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/ScriptParser.h"
#include "platform/os/Paths.h"
#include "render/Model.h"

namespace {

// Database section keywords and the (top, bottom) priorities they set.
struct Section {
    const char* keyword;
    int top, bottom;
};
constexpr Section kSections[] = {
    {"IDLE", 0, 0}, {"MOVEMENT", 1, 2}, {"BODY", -1, 3}, {"ACTION", 2, 1},
    {"ATTACK", 3, -1}, {"HURT", 4, 4}, {"BLEND", 5, 5},
};

// A database can name at most this many entries; a larger count is capped.
constexpr int kMaxAnimEntries = 65536;

FighterRef NoFighter(int) { return {}; }
FighterLookup g_FighterLookup = NoFighter;

bool TopTimed(int priority) { return priority >= 2; }
bool BottomTimed(int priority) { return priority == 1 || priority >= 3; }

// Key-track file reading: every read is checked against the bytes left.
class TrackReader {
public:
    explicit TrackReader(FILE* f) : m_File(f) {
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        m_Left = n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool Read(void* out, size_t n) {
        if (n > m_Left || std::fread(out, 1, n, m_File) != n) {
            m_Left = 0;
            return false;
        }
        m_Left -= n;
        return true;
    }
    bool Int(int32_t* v) { return Read(v, 4); }
    // A count of items of the given size that the rest of the file can hold.
    bool Count(int32_t* n, size_t itemSize) {
        return Int(n) && *n >= 0 && static_cast<size_t>(*n) <= m_Left / itemSize;
    }
    size_t Left() const { return m_Left; }

private:
    FILE* m_File;
    size_t m_Left;
};

template <class Key>
bool ReadKeys(TrackReader& r, int32_t* count, Key** keys) {
    constexpr size_t kSize = sizeof(Key);  // packed: time then 3 or 4 floats
    static_assert(kSize == 16 || kSize == 20);
    if (!r.Count(count, kSize)) return false;
    *keys = ModelAlloc<Key>(static_cast<size_t>(*count));
    for (int32_t i = 0; i < *count; ++i)
        if (!r.Read(&(*keys)[i], kSize)) return false;
    return true;
}

}  // namespace

void SetFighterLookup(FighterLookup lookup) { g_FighterLookup = lookup ? lookup : NoFighter; }
FighterRef LookupFighter(int index) { return g_FighterLookup(index); }

IFighterView* CModel::Fighter(int index) const { return LookupFighter(index).fighter; }

// ---------------------------------------------------------------------------
// Animation database

void CModel::LoadAnimationDatabase() { LoadAnimationDatabaseFrom(kAnimDbPath); }

void CModel::LoadAnimationDatabaseFrom(const char* path) {
    ModelFree(m_pAnimDb);
    m_pAnimDb = nullptr;
    CScriptParser parser;
    char* text = CScriptParser::LoadFile(path);
    parser.SetBuffer(text);
    char token[1024] = {};
    bool more = parser.NextToken();
    parser.GetToken(token, sizeof token);
    long n = std::strtol(token, nullptr, 10);
    if (n < 0) n = -1;
    if (n >= kMaxAnimEntries) {
        plat::DataLog("%s: %ld animation entries, only %d are kept\n", path, n, kMaxAnimEntries);
        n = kMaxAnimEntries - 1;
    }
    m_nAnimCount = static_cast<int32_t>(n + 1);
    m_pAnimDb = ModelAlloc<AnimDbEntry>(static_cast<size_t>(m_nAnimCount));

    int top = 0, bottom = 0;
    bool ended = false;
    int unnumbered = 0;
    // The end of the text ends the list as END does.
    while (more && (more = parser.NextToken())) {
        parser.GetToken(token, sizeof token);
        if (strcasecmp(token, "END") == 0) {
            ended = true;
            break;
        }
        const Section* section = nullptr;
        for (const Section& s : kSections)
            if (strcasecmp(token, s.keyword) == 0) section = &s;
        if (section) {
            top = section->top;
            bottom = section->bottom;
            continue;
        }
        const int index = std::atoi(token);
        char* digitsEnd = nullptr;
        std::strtol(token, &digitsEnd, 10);
        if (digitsEnd == token || *digitsEnd != '\0') ++unnumbered;
        if (!(more = parser.NextToken())) break;
        parser.GetToken(token, sizeof token);
        if (index < 0 || index >= m_nAnimCount) {
            plat::DataLog("%s: animation index %d is outside 0 to %d, entry skipped\n", path, index,
                         m_nAnimCount - 1);
            continue;
        }
        AnimDbEntry& e = m_pAnimDb[index];
        // Longer names are cut to what the entry holds.
        std::memset(e.szName, 0, sizeof e.szName);
        std::memcpy(e.szName, token, strnlen(token, sizeof e.szName - 1));
        e.nTopPriority = top;
        e.nBottomPriority = bottom;
    }
    // A damaged database still gives what it names; one line says so (a
    // missing file has had its line from the loader).
    if (unnumbered > 0)
        plat::DataLog("%s: %d entries without a number, read as entry 0\n", path, unnumbered);
    if (text && !ended) plat::DataLog("%s: the list ends without END\n", path);
    ModelFree(text);
}

// ---------------------------------------------------------------------------
// Key tracks

void CModel::LoadKeyTracks(const char* path) {
    if (!path) return;
    FILE* f = plat::OpenDataFile(path);
    if (!f) return;
    TrackReader r(f);
    for (;;) {
        int32_t slotIndex;
        if (!r.Int(&slotIndex)) break;
        // The record is read whole into a scratch slot first: a record that
        // the file cuts short, or whose counts are impossible, is dropped and
        // the reading ends there, leaving the slot as it was.
        AnimSlot rec;
        bool ok = r.Int(&rec.nLength) && r.Count(&rec.nTracks, 1 + 4 * 4);
        if (ok) rec.pTracks = ModelAlloc<KeyTrack>(static_cast<size_t>(rec.nTracks));
        for (int32_t t = 0; ok && t < rec.nTracks; ++t) {
            KeyTrack& k = rec.pTracks[t];
            int32_t len;
            ok = r.Count(&len, 1);
            if (!ok) break;
            k.szName = ModelAlloc<char>(static_cast<size_t>(len) + 1);
            ok = r.Read(k.szName, static_cast<size_t>(len)) && r.Read(&k.bHalf, 1) &&
                 ReadKeys(r, &k.nPosKeys, &k.pPosKeys) && ReadKeys(r, &k.nScaleKeys, &k.pScaleKeys) &&
                 ReadKeys(r, &k.nRotKeys, &k.pRotKeys);
        }
        if (!ok) {
            plat::DataLog("%s: record for slot %d is cut short or damaged; reading stops\n", path,
                         slotIndex);
            FreeSlot(rec);
            break;
        }
        if (slotIndex < 0 || slotIndex >= kAnimSlots || rec.nLength < 0) {
            plat::DataLog("%s: record for slot %d (length %d) ignored\n", path, slotIndex, rec.nLength);
            FreeSlot(rec);
            continue;
        }
        FreeSlot(m_pAnimSlots[slotIndex]);
        m_pAnimSlots[slotIndex] = rec;
    }
    std::fclose(f);
}

void CModel::BindTracks() {
    for (int s = 0; s < kAnimSlots; ++s) {
        AnimSlot& slot = m_pAnimSlots[s];
        for (int32_t t = 0; t < slot.nTracks; ++t) slot.pTracks[t].pFrame = FindFrame(slot.pTracks[t].szName);
    }
}

// ---------------------------------------------------------------------------
// Playback

namespace {
// The stops that end a run, outside the stance and in it.
constexpr int kStopOut = 8;
constexpr int kStopIn = 9;
}  // namespace

void CModel::PlayAnimation(int fighter, int index, float duration) {
    if (index < 0 || duration < 0.0f) return;
    // An index past the database is an animation that does not exist, like
    // an entry without a name.
    if (index >= m_nAnimCount || m_pAnimDb[index].szName[0] == '\0') {
        if (IFighterView* f = Fighter(fighter)) f->SetAction(0);
        return;
    }
    const AnimDbEntry& e = m_pAnimDb[index];
    if (e.nTopPriority >= 2 && duration == 0.0f) return;
    const float now = Now();
    const float end = duration == 0.0f ? 0.0f : now + duration;
    if (e.nTopPriority >= m_Top.nPriority && index != m_Top.nIndex) m_Top = {index, e.nTopPriority, now, end};
    if (e.nBottomPriority >= m_Bottom.nPriority && index != m_Bottom.nIndex)
        m_Bottom = {index, e.nBottomPriority, now, end};
}

void CModel::ChooseAnimation(int fighter) {
    IFighterView* f = Fighter(fighter);
    if (!f || m_Top.nPriority > 1) return;
    const int a = f->GetAction();
    if (a != 0) {
        const float t = f->GetActionTime();
        PlayAnimation(fighter, a, t);
        if (a > 10 && a < 100) PlayAnimation(fighter, 10, t);
        else if (a > 110) PlayAnimation(fighter, 20, t);
        return;
    }
    const int m = f->GetMovement();
    if (m_Top.nPriority == 1 && m == 0) PlayAnimation(fighter, kStopIn, 0.25f);
    else if (m_Top.nPriority == 1 && m == 5) PlayAnimation(fighter, kStopOut, 0.25f);
    else PlayAnimation(fighter, 100 + m, 0.0f);
}

void CModel::UpdateAnimation(int fighter) {
    ChooseAnimation(fighter);
    const float now = Now();
    if (m_Top.nPriority >= 2) {
        if (m_Top.fEnd > now) {
            EvaluateAnimation(m_Top.nIndex, now - m_Top.fStart, 1);
            EvaluateAnimation(m_Bottom.nIndex, now - m_Top.fStart, 0);
        } else {
            // A stop holds the top channel without an action of its own: an
            // action taken meanwhile (an attack, a hit-stun) starts now rather
            // than ending with it.
            const bool stop = m_Top.nIndex == kStopOut || m_Top.nIndex == kStopIn;
            if (IFighterView* f = Fighter(fighter); f && !stop) f->SetAction(0);
            m_Bottom.nPriority = 0;
            m_Top.nPriority = 0;
            ChooseAnimation(fighter);
        }
    }
    if (m_Top.nPriority <= 1) {
        const float rate = (m_Top.nIndex == 100 || m_Top.nIndex == 105) ? 2500.0f : 5000.0f;
        EvaluateAnimation(m_Top.nIndex, (now - m_Top.fStart) * rate, 1);
        EvaluateAnimation(m_Bottom.nIndex, (now - m_Top.fStart) * rate, 0);
    }
}

namespace {

// Index of the last key whose time is below t (0 when none is), its
// successor (itself at the end) and the blend factor between them.
template <class Key>
void Bracket(const Key* keys, int n, float t, int* k0, int* k1, float* s) {
    int i = 0;
    for (int k = 0; k < n; ++k)
        if (keys[k].fTime < t) i = k;
    *k0 = i;
    *k1 = i + 1 < n ? i + 1 : i;
    float dt = keys[*k1].fTime - keys[*k0].fTime;
    if (dt == 0.0f) dt = 1.0f;
    *s = (t - keys[*k0].fTime) / dt;
}

Vec3 InterpolateVec(const AnimKey* keys, int n, float t) {
    int k0, k1;
    float s;
    Bracket(keys, n, t, &k0, &k1, &s);
    return keys[k0].vValue + (keys[k1].vValue - keys[k0].vValue) * s;
}

}  // namespace

void CModel::EvaluateAnimation(int index, float t, uint8_t half) {
    if (index < 0 || index >= kAnimSlots || !(t >= 0.0f)) return;
    const AnimSlot& slot = m_pAnimSlots[index];
    if (slot.nTracks <= 0 || !slot.pTracks) return;

    const bool timed = half ? TopTimed(m_Top.nPriority) : BottomTimed(m_Bottom.nPriority);
    if (timed) {
        // A span that is not positive (a timed bottom under an open-ended
        // top has the top's end 0) has no stretch: the first tick is shown.
        const float span = m_Top.fEnd - m_Top.fStart;
        t = span > 0.0f ? t / span * static_cast<float>(slot.nLength) : 0.0f;
    }
    if (t > static_cast<float>(slot.nLength)) {
        // A slot of length 0 cannot wrap: it stays at its first tick.
        t = slot.nLength > 0 ? static_cast<float>(std::fmod(std::trunc(static_cast<double>(t)), slot.nLength)) : 0.0f;
    }

    for (int32_t i = 0; i < slot.nTracks; ++i) {
        const KeyTrack& k = slot.pTracks[i];
        if (k.bHalf != half || !k.pFrame) continue;
        Mat4 m = plat::MatIdentity();
        if (k.nScaleKeys > 0) {
            const Vec3 sc = InterpolateVec(k.pScaleKeys, k.nScaleKeys, t);
            m = m * plat::MatScaling(sc.x, sc.y, sc.z);
        }
        if (k.nRotKeys > 0) {
            int k0, k1;
            float s;
            Bracket(k.pRotKeys, k.nRotKeys, t, &k0, &k1, &s);
            const Quat q = plat::QuatSlerp(plat::QuatInverse(k.pRotKeys[k0].qValue),
                                           plat::QuatInverse(k.pRotKeys[k1].qValue), s);
            m = m * plat::MatRotationQuat(q);
        }
        if (k.nPosKeys > 0) {
            const Vec3 p = InterpolateVec(k.pPosKeys, k.nPosKeys, t);
            m = m * plat::MatTranslation(p.x, p.y, p.z);
        }
        k.pFrame->TransformationMatrix = m;
    }
    UpdateSkinning();
}
