// Skinning one fighter per frame (the game's path through the model, bone
// matrices and the skin information) beside a minimal loop over the same
// vertices and weights, and loading a fighter from its part list.
//
// The fighter is the sample content's Sarn when the run directory holds it,
// else a generated stand-in of the same kind: a skinned body of 17 chained
// bones, two weights per vertex.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Os.h"
#include "render/Model.h"
#include "render/ModelMgr.h"

namespace {

constexpr int kRings = 120;     // along the body
constexpr int kSegments = 24;   // around it

// Builds a text .x file in memory. It holds 17 nested frames, then a mesh of kRings × kSegments
// vertices with positions, normals and texture coordinates, one material, and one SkinWeights
// block for each bone. The returned text ends by closing the mesh.
std::string StandInFighter() {
    std::string x = "xof 0302txt 0032\n";
    // A chain of the 17 bones, each 0.11 above its parent.
    std::string frames, close;
    // The frames are opened in order and all closed together afterwards, so each frame nests
    // inside the one before it. The first frame sits at the origin and each later one is 0.11
    // above its parent. CModel::kBoneNames must have at least 17 entries.
    for (int b = 0; b < 17; ++b) {
        frames += "Frame " + std::string(CModel::kBoneNames[b]) +
                  " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0," + (b ? "0.11" : "0") + ",0,1;; }\n";
        close += "}";
    }
    x += frames + close + "\n";
    // The position, normal and texture-coordinate lists each begin with the same count, n = 120 ×
    // 24 = 2880.
    const int n = kRings * kSegments;
    std::string v = std::to_string(n) + ";\n";
    std::string nrm = std::to_string(n) + ";\n";
    std::string uv = std::to_string(n) + ";\n";
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // a runs once around the circle over the segments. y runs from 0 at ring 0 to 1.87 at
            // the last ring; for example, ring 60 gives y = 1.87 × 60 / 119 ≈ 0.943.
            const float a = 6.2831853f * s / kSegments, y = 1.87f * r / (kRings - 1);
            char buf[160];
            // The last entry of each list ends with ";;" to close it; every other entry ends with
            // ",". The radius is 0.2.
            std::snprintf(buf, sizeof buf, "%f;%f;%f;%s", 0.2f * std::cos(a), y, 0.2f * std::sin(a),
                          (r == kRings - 1 && s == kSegments - 1) ? ";\n" : ",\n");
            v += buf;
            std::snprintf(buf, sizeof buf, "%f;0;%f;%s", std::cos(a), std::sin(a),
                          (r == kRings - 1 && s == kSegments - 1) ? ";\n" : ",\n");
            nrm += buf;
            // u is s/24 and v is r/120, so the last ring gets v = 119/120 rather than 1.
            std::snprintf(buf, sizeof buf, "%f;%f;%s", float(s) / kSegments, float(r) / kRings,
                          (r == kRings - 1 && s == kSegments - 1) ? ";\n" : ",\n");
            uv += buf;
        }
    std::string faces;
    int nf = 0;
    // Each quad joins ring r to ring r+1. The (s + 1) % kSegments term wraps the last segment back
    // to s = 0, giving nf = 119 × 24 = 2856 faces.
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
            faces += "4;" + std::to_string(a) + "," + std::to_string(a + kSegments) + "," +
                     std::to_string(b + kSegments) + "," + std::to_string(b) + ";,\n";
            ++nf;
        }
    // faces ends in ";,\n", so size() − 2 is the final comma. Replacing it with ';' ends the face
    // list.
    faces[faces.size() - 2] = ';';
    x += "Mesh Body {\n" + v + std::to_string(nf) + ";\n" + faces;
    // The normals reuse the face list unchanged because each vertex has exactly one normal at the
    // same index.
    x += "MeshNormals {\n" + nrm + std::to_string(nf) + ";\n" + faces + "}\n";
    x += "MeshTextureCoords {\n" + uv + "}\n";
    x += "MeshMaterialList { 1; 1; 0;; Material { 0.8;0.7;0.6;1;; 10; 0.2;0.2;0.2;; 0;0;0;; } }\n";
    // Each ring is shared between the two bones nearest its height.
    for (int b = 0; b < 17; ++b) {
        std::string idx, w;
        int count = 0;
        for (int r = 0; r < kRings; ++r) {
            // pos maps ring 0..119 onto bone positions 0..16; lo is the lower bone and t is the
            // fraction past it. For ring 60, pos ≈ 8.067, so bone 8 gets ≈ 0.933 and bone 9 gets ≈
            // 0.067.
            const float pos = 16.0f * r / (kRings - 1);
            const int lo = static_cast<int>(pos);
            const float t = pos - lo;
            float weight = 0;
            if (lo == b) weight = 1 - t;
            else if (lo + 1 == b) weight = t;
            // Rings where this bone has no share are skipped. The top ring lands exactly on pos =
            // 16, where lo + 1 would be bone 17, so bone 16 takes that ring alone with weight 1.
            if (weight <= 0 && !(lo == 16 && b == 16)) continue;
            if (lo == 16 && b == 16) weight = 1;
            for (int s = 0; s < kSegments; ++s) {
                // Appended piece by piece: a char pointer + temporary string
                // draws GCC's false -Wrestrict in a Release build.
                if (count) {
                    idx += ',';
                    w += ',';
                }
                idx += std::to_string(r * kSegments + s);
                w += std::to_string(weight);
                ++count;
            }
        }
        // The offset matrix moves y by −0.11 × b, which undoes the bone's height in the chain, so
        // the bind pose leaves every vertex where it is. Bone 8, for example, gets −0.88.
        char off[64];
        std::snprintf(off, sizeof off, "0,%f,0,1", -0.11f * b);
        x += "SkinWeights { \"" + std::string(CModel::kBoneNames[b]) + "\"; " + std::to_string(count) + "; " + idx +
             ";\n" + w + ";\n1,0,0,0, 0,1,0,0, 0,0,1,0, " + off + ";; }\n";
    }
    return x + "}\n";
}

// The run directory with the fighter's part list; made once per process.
struct FighterFiles {
    std::string partList;
    // Uses the sample Sarn when the run directory has it, otherwise writes the generated fighter
    // into a new temporary directory. Either way, the process working directory changes, so every
    // later relative path resolves there.
    FighterFiles() {
        const std::string sample = std::string(KRV_RUN_DIR) + "/Visuals/qz.sarn.bml";
        if (std::filesystem::exists(sample)) {
            std::filesystem::current_path(KRV_RUN_DIR);
            // The part list path uses backslashes, like the game's own paths, while the files on
            // disk are created with '/'.
            partList = "Visuals\\qz.sarn.bml";
            return;
        }
        char tmpl[] = "/tmp/krv_bench_XXXXXX";
        std::filesystem::current_path(mkdtemp(tmpl));
        std::filesystem::create_directories("Visuals");
        FILE* f = std::fopen("Visuals/qz.standin.x", "wb");
        const std::string x = StandInFighter();
        std::fwrite(x.data(), 1, x.size(), f);
        std::fclose(f);
        f = std::fopen("Visuals/qz.standin.bml", "wb");
        // The part list holds a directory, one part file, and END.
        std::fputs("Visuals qz.standin.x END\n", f);
        std::fclose(f);
        partList = "Visuals\\qz.standin.bml";
    }
};

// The files are set up once, on the first call. The headless OS backend is then started only if
// nothing has started it already.
const FighterFiles& Files() {
    static FighterFiles files;
    if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
    return files;
}

// Returns nullptr when LoadModel fails; otherwise the caller owns the model.
std::unique_ptr<CModel> LoadFighter() {
    auto model = std::make_unique<CModel>();
    if (!CModelMgr::GetInstance()->LoadModel(model.get(), Files().partList.c_str())) return nullptr;
    return model;
}

void BM_SkinFighter(benchmark::State& state) {
    auto model = LoadFighter();
    if (!model || !model->m_pSkinnedMesh) {
        state.SkipWithError("fighter did not load");
        return;
    }
    // The pose is driven through bone 8 when the model has one, and through the frame root
    // otherwise.
    FrameRecord* bone = model->m_pBones[8] ? model->m_pBones[8] : model->m_pFrameRoot;
    float a = 0;
    for (auto _ : state) {
        // The angle grows by 0.01 each iteration, so every UpdateSkinning call sees a new local
        // matrix on that bone.
        bone->TransformationMatrix = plat::MatRotationY(a += 0.01f);
        model->UpdateSkinning();
        benchmark::ClobberMemory();
    }
    // The counters are read after the loop from the skinned mesh and from the first mesh
    // container's skin information.
    state.counters["vertices"] = model->m_pSkinnedMesh->NumVertices();
    state.counters["bones"] = model->m_pMeshContainers->pSkinInfo->GetNumBones();
}
BENCHMARK(BM_SkinFighter)->Unit(benchmark::kMicrosecond);

// The memory-bound reference: the same positions, normals and influences in
// flat arrays, one pass, no matrix building, no frame tree.
void BM_MinimalSkinLoop(benchmark::State& state) {
    auto model = LoadFighter();
    if (!model || !model->m_pSkinnedMesh) {
        state.SkipWithError("fighter did not load");
        return;
    }
    // Works from the first mesh container's source mesh and skin information, the same data the
    // game path skins.
    const plat::XMesh& mesh = *model->m_pMeshContainers->MeshData.pMesh;
    const plat::SkinInfo& skin = *model->m_pMeshContainers->pSkinInfo;
    const uint32_t n = mesh.NumVertices();
    std::vector<float> pos(n * 3), nrm(n * 3), outPos(n * 3), outNrm(n * 3);
    for (uint32_t v = 0; v < n; ++v) {
        const Vec3 p = mesh.Position(v), q = mesh.Normal(v);
        pos[v * 3] = p.x, pos[v * 3 + 1] = p.y, pos[v * 3 + 2] = p.z;
        nrm[v * 3] = q.x, nrm[v * 3 + 1] = q.y, nrm[v * 3 + 2] = q.z;
    }
    // The influences are stored compressed by vertex: those of vertex v occupy indices [first[v],
    // first[v+1]) of bone and weight.
    std::vector<uint32_t> first(n + 1, 0), bone;
    std::vector<float> weight;
    {
        // The per-vertex lists are filled bone by bone, so each vertex's influences end up in
        // ascending bone order.
        std::vector<std::vector<std::pair<uint32_t, float>>> per(n);
        for (uint32_t b = 0; b < skin.GetNumBones(); ++b)
            for (size_t i = 0; i < skin.GetBone(b).vertices.size(); ++i)
                per[skin.GetBone(b).vertices[i]].push_back({b, skin.GetBone(b).weights[i]});
        for (uint32_t v = 0; v < n; ++v) {
            for (auto [b, w] : per[v]) bone.push_back(b), weight.push_back(w);
            first[v + 1] = static_cast<uint32_t>(bone.size());
        }
    }
    // Every bone gets the same fixed rotation, so the timed loop builds no matrices and walks no
    // hierarchy.
    std::vector<plat::Mat4> m(skin.GetNumBones(), plat::MatRotationY(0.3f));
    for (auto _ : state) {
        for (uint32_t v = 0; v < n; ++v) {
            const float* p = &pos[v * 3];
            const float* q = &nrm[v * 3];
            float r[6] = {0, 0, 0, 0, 0, 0};
            for (uint32_t i = first[v]; i < first[v + 1]; ++i) {
                const plat::Mat4& b = m[bone[i]];
                const float w = weight[i];
                // Positions are row vectors times the matrix, with the translation taken from
                // _41.._43. Normals, on lines r[3..5], skip the translation.
                r[0] += w * (p[0] * b._11 + p[1] * b._21 + p[2] * b._31 + b._41);
                r[1] += w * (p[0] * b._12 + p[1] * b._22 + p[2] * b._32 + b._42);
                r[2] += w * (p[0] * b._13 + p[1] * b._23 + p[2] * b._33 + b._43);
                r[3] += w * (q[0] * b._11 + q[1] * b._21 + q[2] * b._31);
                r[4] += w * (q[0] * b._12 + q[1] * b._22 + q[2] * b._32);
                r[5] += w * (q[0] * b._13 + q[1] * b._23 + q[2] * b._33);
            }
            outPos[v * 3] = r[0], outPos[v * 3 + 1] = r[1], outPos[v * 3 + 2] = r[2];
            outNrm[v * 3] = r[3], outNrm[v * 3 + 1] = r[4], outNrm[v * 3 + 2] = r[5];
        }
        benchmark::DoNotOptimize(outPos.data());
        benchmark::DoNotOptimize(outNrm.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = n;
}
BENCHMARK(BM_MinimalSkinLoop)->Unit(benchmark::kMicrosecond);

void BM_LoadFighter(benchmark::State& state) {
    // Calling Files() before the loop keeps the one-time file setup and OS startup out of the
    // timing.
    Files();
    for (auto _ : state) {
        auto model = LoadFighter();
        if (!model) {
            state.SkipWithError("fighter did not load");
            return;
        }
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(BM_LoadFighter)->Unit(benchmark::kMillisecond);

}  // namespace
