// Shared pieces of the model tests: a scratch run directory, a virtual
// clock, a scripted fighter and writers of key-track records.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TimeManager.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/FighterView.h"
#include "render/Model.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace testutil {

using ::ScratchDir;
using testfiles::WriteFile;

// The frame clock on the headless counter, set to a given time.
inline void StartClock() {
    // The headless backend is started only once per process; later calls just reset the counter
    // and the time manager.
    if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
    plat::headless::SetCounter(0);
    // Reset comes after the counter is zeroed, so the clock starts from time 0.
    CTimeManager::GetInstance()->Reset();
}
inline void SetClock(double seconds) {
    // Seconds become counter ticks at a million per second, rounded to the nearest one: 10.25
    // gives 10250000. Update must follow so the time manager sees the new count.
    plat::headless::SetCounter(static_cast<int64_t>(seconds * 1000000.0 + 0.5));
    CTimeManager::GetInstance()->Update();
}

// Every getter returns a public field that the tests set directly, so a test controls exactly what
// the model reads about the fighter.
class FakeFighter : public IFighterView {
public:
    int action = 0;
    float actionTime = 0;
    int movement = 0;
    int cleared = 0;  // how many times SetAction(0) came
    Vec3 position;
    Mat4 world = plat::MatIdentity();
    int GetAction() override { return action; }
    float GetActionTime() override { return actionTime; }
    int GetMovement() override { return movement; }
    void SetAction(int a) override {
        action = a;
        // Counting the SetAction(0) calls lets a test see when the model has ended an action.
        if (a == 0) ++cleared;
    }
    Vec3 GetPosition() override { return position; }
    Mat4 GetWorldMatrix() override { return world; }
};

// Fighters 0 and 1 of the tests, with their models.
inline FighterRef g_Fighters[2];
// Any index other than 0 or 1 gets an empty FighterRef.
inline FighterRef TestLookup(int i) { return (i == 0 || i == 1) ? g_Fighters[i] : FighterRef{}; }
// Installs the lookup for the scope's lifetime; the destructor unhooks it before it empties both
// entries.
struct FighterScope {
    FighterScope(FakeFighter* f0, CModel* m0, FakeFighter* f1 = nullptr, CModel* m1 = nullptr) {
        g_Fighters[0] = {f0, m0};
        g_Fighters[1] = {f1, m1};
        SetFighterLookup(TestLookup);
    }
    ~FighterScope() {
        SetFighterLookup(nullptr);
        g_Fighters[0] = g_Fighters[1] = {};
    }
};

// Key-track file building.
struct Bytes {
    std::string b;
    // Values are appended as their raw 4 bytes in host byte order.
    Bytes& I32(int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); return *this; }
    Bytes& F32(float v) { b.append(reinterpret_cast<const char*>(&v), 4); return *this; }
    Bytes& U8(uint8_t v) { b.push_back(static_cast<char>(v)); return *this; }
    // A 32-bit length prefix followed by the bytes, with no terminator.
    Bytes& Str(const std::string& s) { I32(static_cast<int32_t>(s.size())); b += s; return *this; }
};
struct Key {
    float t, x, y, z, w;
};
struct Track {
    std::string name;
    uint8_t half;
    std::vector<Key> pos, scale, rot;
};
// Writes slot, length and track count, then for each track its name, half byte and three
// count-prefixed key lists. Position and scale keys drop w, while rotation keys keep it. One track
// "hips" with 1 position key, 0 scale keys and 2 rotation keys takes 12 + 8 + 1 + 20 + 4 + 44 = 89
// bytes.
inline void PutRecord(Bytes& out, int32_t slot, int32_t length, const std::vector<Track>& tracks) {
    out.I32(slot).I32(length).I32(static_cast<int32_t>(tracks.size()));
    for (const Track& t : tracks) {
        out.Str(t.name).U8(t.half);
        out.I32(static_cast<int32_t>(t.pos.size()));
        for (const Key& k : t.pos) out.F32(k.t).F32(k.x).F32(k.y).F32(k.z);
        out.I32(static_cast<int32_t>(t.scale.size()));
        for (const Key& k : t.scale) out.F32(k.t).F32(k.x).F32(k.y).F32(k.z);
        out.I32(static_cast<int32_t>(t.rot.size()));
        for (const Key& k : t.rot) out.F32(k.t).F32(k.x).F32(k.y).F32(k.z).F32(k.w);
    }
}

// Each component is checked against its own tolerance, 1e-4 by default.
inline void ExpectVec(const Vec3& a, const Vec3& b, const std::string& what, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace testutil
