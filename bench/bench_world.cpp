// The world's costs on the sample warehouse, each beside a simple reference:
// loading both level files with the grid and buffer builds (reference: the
// same bytes through the tokenizer alone), the nearby-triangle query
// (reference: a scan of every triangle) and one physics step of 20 awake
// crates. The recording device stands in for the graphics device.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "render/Direct3D.h"
#include "app/ScriptParser.h"
#include "app/TimeManager.h"
#include "platform/gfx/Recording.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "world/Item.h"
#include "world/LevelManager.h"

namespace {

constexpr const char* kCollision = "Visuals\\collisionwarehouse.rtg";
constexpr const char* kVisual = "Visuals\\warehouse.rtg";

void WriteErrorImage(const std::string& path) {
    // An 8 x 8 24-bit bitmap.
    std::vector<uint8_t> b = {'B', 'M'};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    put(54 + 8 * 24, 4), put(0, 4), put(54, 4), put(40, 4), put(8, 4), put(8, 4), put(1, 2), put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    for (int i = 0; i < 64; ++i) put(0xFF00FF, 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A scratch run folder that sees the sample Visuals, the headless window
// layer, the recording device behind the renderer, and the frame clock.
struct World {
    bool ok = false;
    World() {
        char tmpl[] = "/tmp/krv_bench_world_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        std::filesystem::current_path(tmpl);
        std::filesystem::create_directories("Visuals");
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::string(KRV_RUN_DIR) + "/Visuals", ec))
            std::filesystem::create_symlink(e.path(), "Visuals/" + e.path().filename().string(), ec);
        // The run folder's own error image when it has one; never written through the link.
        if (!std::filesystem::exists("Visuals/error.bmp")) {
            std::filesystem::remove("Visuals/error.bmp", ec);
            WriteErrorImage("Visuals/error.bmp");
        }
        plat::OsStartup(plat::OsBackendKind::Headless);
        plat::gfx::recording::Install();
        ok = CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768);
        CLevelManager::GetInstance();
        CTimeManager::GetInstance()->Reset();
        ok = ok && std::filesystem::exists(std::string(KRV_RUN_DIR) + "/Visuals/warehouse.rtg");
        if (!ok) std::fprintf(stderr, "no sample warehouse or no renderer\n");
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_LoadBothLevels(benchmark::State& state) {
    if (!TheWorld().ok) return state.SkipWithError("no world");
    CDirect3D* r = CDirect3D::Get();
    CLevelManager* level = CLevelManager::Get();
    for (auto _ : state) {
        level->LoadLevel(kCollision);
        level->LoadLevel(kVisual);
        state.PauseTiming();
        r->ReleaseLevel();
        level->UnloadLevel();
        plat::gfx::recording::ClearLog();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadBothLevels)->Unit(benchmark::kMillisecond);

void BM_TokenizeBothLevels(benchmark::State& state) {
    if (!TheWorld().ok) return state.SkipWithError("no world");
    char token[CScriptParser::kTokenSize];
    size_t tokens = 0;
    for (auto _ : state) {
        for (const char* path : {kCollision, kVisual}) {
            char* text = CScriptParser::LoadFile(path);
            CScriptParser p;
            p.SetBuffer(text);
            while (p.NextToken()) tokens += p.GetToken(token, sizeof token) > 0;
            if (g_pMemoryTracker) g_pMemoryTracker->Unregister(text);
            delete[] text;
        }
    }
    benchmark::DoNotOptimize(tokens);
}
BENCHMARK(BM_TokenizeBothLevels)->Unit(benchmark::kMillisecond);

// Query points over the floor, deterministic, with the items' and a fighter's radius.
struct QueryPoint {
    float x, z, radius;
};
std::vector<QueryPoint> QueryPoints() {
    std::vector<QueryPoint> q;
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 256; ++i) q.push_back({-48 + 96 * next(), -33 + 66 * next(), i % 2 ? 1.0f : 0.5f});
    return q;
}

// The collision level's triangles as the grid was built from them.
const std::vector<LevelVertex>& CollisionTriangles() {
    static std::vector<LevelVertex> tris = [] {
        std::vector<LevelVertex> t;
        std::string s;
        {
            std::ifstream in(std::string(KRV_RUN_DIR) + "/Visuals/collisionwarehouse.rtg", std::ios::binary);
            s.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::vector<char> text(s.begin(), s.end());
        text.push_back('\0');
        CLevelManager* level = CLevelManager::Get();
        level->ReadLevelText(text.data(), "collision");
        for (int j = 0; j < level->GetObjectCount(); ++j)
            for (int p = 0; p < level->GetObjects()[j].nPolygons; ++p)
                for (const LevelVertex& v : level->GetObjects()[j].pPolygons[p].v) t.push_back(v);
        level->UnloadLevel();
        return t;
    }();
    return tris;
}

void EnsureCollisionGrid() {
    CDirect3D* r = CDirect3D::Get();
    if (r->GetCollisionGrid()) return;
    r->ReleaseLevel();
    CLevelManager::Get()->LoadLevel(kCollision);
}

void BM_NearbyTriangles(benchmark::State& state) {
    if (!TheWorld().ok) return state.SkipWithError("no world");
    EnsureCollisionGrid();
    CDirect3D* r = CDirect3D::Get();
    const auto points = QueryPoints();
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const QueryPoint& q = points[i++ % points.size()];
        int count = 0;
        LevelVertex* t = r->GetNearbyTriangles(q.x, q.z, q.radius, &count);
        found += size_t(count);
        delete[] t;
    }
    state.counters["triangles"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NearbyTriangles)->Unit(benchmark::kNanosecond);

// Every triangle whose rectangle on x-z meets the query square, copied out.
void BM_NearbyTrianglesBruteForce(benchmark::State& state) {
    if (!TheWorld().ok) return state.SkipWithError("no world");
    const std::vector<LevelVertex>& tris = CollisionTriangles();
    const auto points = QueryPoints();
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const QueryPoint& q = points[i++ % points.size()];
        std::vector<const LevelVertex*> hits;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const LevelVertex* v = &tris[t];
            const float minX = std::min({v[0].pos.x, v[1].pos.x, v[2].pos.x});
            const float maxX = std::max({v[0].pos.x, v[1].pos.x, v[2].pos.x});
            const float minZ = std::min({v[0].pos.z, v[1].pos.z, v[2].pos.z});
            const float maxZ = std::max({v[0].pos.z, v[1].pos.z, v[2].pos.z});
            if (maxX >= q.x - q.radius && minX <= q.x + q.radius && maxZ >= q.z - q.radius && minZ <= q.z + q.radius)
                hits.push_back(v);
        }
        LevelVertex* out = new LevelVertex[3 * hits.size()];
        for (size_t h = 0; h < hits.size(); ++h) std::copy(hits[h], hits[h] + 3, out + 3 * h);
        found += hits.size();
        delete[] out;
    }
    state.counters["triangles"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NearbyTrianglesBruteForce)->Unit(benchmark::kNanosecond);

// Twenty crates resting on the floor, each nudged every frame (the nudge
// alternates, so none drifts off) so that every one takes a full step.
void BM_PhysicsStep20Crates(benchmark::State& state) {
    if (!TheWorld().ok) return state.SkipWithError("no world");
    EnsureCollisionGrid();
    std::vector<std::unique_ptr<CItem>> crates;
    for (int i = 0; i < 20; ++i) {
        Mat4 m = plat::MatIdentity();
        m._41 = float(i % 5) * 2.5f - 5.0f, m._42 = 0.5f, m._43 = float(i / 5) * 3.0f - 6.0f;
        crates.push_back(std::make_unique<CItem>());
        crates.back()->Init(5, m, 1, 1, 1, 0.5f);
    }
    CTimeManager* clock = CTimeManager::Get();
    float nudge = 1e-4f;
    int awake = 0;
    for (auto _ : state) {
        plat::headless::AdvanceCounter(1.0 / 60);
        clock->Update();
        nudge = -nudge;
        for (auto& c : crates) {
            c->AddForce(Vec3(0, 0, nudge), 0);
            c->Update();
            c->ApplyGravity();
        }
        awake += crates[7]->IsAwake();
    }
    benchmark::DoNotOptimize(awake);
}
BENCHMARK(BM_PhysicsStep20Crates)->Unit(benchmark::kMicrosecond);

}  // namespace
