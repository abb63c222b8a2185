#include "ContentFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MemoryTracker.h"
#include "ScriptParser.h"
#include "platform/os/Paths.h"

namespace content_test {

using plat::Mat4;
using plat::Vec3;

std::string RunPath(const std::string& gamePath) {
    const std::string resolved = plat::ResolvePath(std::string(KRV_RUN_DIR) + "/" + gamePath);
    std::ifstream f(resolved, std::ios::binary);
    return f ? resolved : std::string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Tokens(const std::string& gamePath) {
    std::vector<std::string> out;
    const std::string path = RunPath(gamePath);
    if (path.empty()) return out;
    char* text = CScriptParser::LoadFile(path.c_str());
    CScriptParser p;
    p.SetBuffer(text);
    char token[CScriptParser::kTokenSize];
    while (p.NextToken()) {
        p.GetToken(token, sizeof token);
        out.emplace_back(token);
    }
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(text);
    delete[] text;
    return out;
}

std::vector<std::string> GamePaths() {
    std::vector<std::string> p = {
        "Visuals/error.bmp", "Visuals\\QZ_particle.bmp", "Visuals\\QZ_smoke.bmp", "Visuals\\QZ_water.bmp",
        "Visuals\\QZ_spark.bmp", "sounds\\Pommel_1A.wav", "sounds\\LightSwitchOn_1A.wav",
        "Visuals\\QZ_KestrivalSPLASH.jpg", "Visuals\\QZ_Temp_Menu.jpg", "Visuals\\Lobby.Outline.jpg",
        "visuals\\Host.Pressed.jpg", "visuals\\Host.MouseOver.jpg", "visuals\\Join.Pressed.jpg",
        "visuals\\Join.MouseOver.jpg", "visuals\\Return.MouseOver.jpg", "visuals\\Sarn.On.jpg",
        "visuals\\Sarn.MouseOver.jpg", "visuals\\Sarn.Pressed.jpg", "visuals\\Kelv.On.jpg",
        "visuals\\Kelv.MouseOver.jpg", "visuals\\Kelv.Pressed.jpg", "visuals\\Play.On.jpg",
        "visuals\\Play.MouseOver.jpg", "Visuals\\ERROR_Screen.jpg", "Visuals\\QZ_Profile_Menu.jpg",
        "Visuals\\QZ_Credits.jpg", "Visuals\\Credits.Return.tga", "Visuals\\QZ_BattleInit.jpg",
        "Visuals\\QZ_BattleShutdown.jpg", "Visuals\\cursor.bmp", "sounds//head over heels.mp3",
        "sounds//Classic.mp3", "sounds//Classic2.mp3", "Visuals\\collisionwarehouse.rtg", "Visuals\\warehouse.rtg",
        "Visuals\\qz.anim.adb", "Visuals\\qz.sarn.bml", "Visuals\\qz.kelv.bml", "Visuals\\qz.sarn.ml2",
        "Visuals\\qz.kelv.ml2", "Visuals\\qz.crate.x", "Visuals\\qz.fireExtinguisher.x", "Visuals\\items.qz",
        "Visuals\\combatgrid.tga", "Visuals\\QZ_Controls.bmp", "Visuals\\YouWin.tga", "Visuals\\YouLose.tga",
        "Visuals\\Outline.Bottom.tga", "Visuals\\Outline.Top.tga", "Visuals\\ColorBar.tga",
        "sounds//MainTheme.mp3", "sounds//FightTheme.mp3"};
    for (int i = 4; i <= 10; ++i) p.push_back("sounds\\Swing_" + std::to_string(i) + "A.wav");
    for (int i = 1; i <= 10; ++i) p.push_back("sounds\\BladeOnBlade_" + std::to_string(i) + "A.wav");
    for (int i = 1; i <= 3; ++i) p.push_back("sounds\\RippingCloth_" + std::to_string(i) + "A.wav");
    for (const char* who : {"Kelv", "Sarn"}) {
        p.push_back(std::string("Visuals\\") + who + ".Red.tga");
        for (const char* colour : {"Blue", "Yellow"})
            for (const char* part : {"torso", "LeftArm", "RightArm", "LeftLeg", "RightLeg", "Head"})
                p.push_back(std::string("Visuals\\") + who + "." + colour + "." + part + ".tga");
    }
    return p;
}

Vec3 LevelTri::Normal() const { return plat::Normalize(plat::Cross(p[1] - p[2], p[0] - p[2])); }

namespace {

// The level loader's reading steps over a token list.
class Scanner {
public:
    explicit Scanner(std::vector<std::string> t) : m_t(std::move(t)) {}
    bool Advance() {
        if (m_i + 1 >= m_t.size()) return m_done = true, false;
        ++m_i;
        return true;
    }
    const std::string& Cur() const { return m_t[m_i]; }
    bool ScanTo(const char* k) {
        while (!m_done && Cur() != k) Advance();
        return !m_done;
    }
    bool Done() const { return m_done; }

private:
    std::vector<std::string> m_t;
    size_t m_i = 0;
    bool m_done = false;
};

}  // namespace

Level ReadLevel(const std::string& gamePath) {
    Level lv;
    auto tokens = Tokens(gamePath);
    if (tokens.empty()) return lv;
    Scanner s(std::move(tokens));
    if (!s.ScanTo("NUMBER_OF_OBJECTS") || !s.Advance()) return lv;
    lv.objects = std::atoi(s.Cur().c_str());
    bool flags[5];
    const char* names[5] = {"OUTPUT_VERT_NORMS", "OUTPUT_VERT_COLORS", "OUTPUT_TEX_COORDS", "SHOW_INDEX_COUNTERS",
                            "OUTPUT_MATERIALS"};
    for (int i = 0; i < 5; ++i) {
        s.ScanTo(names[i]);
        s.Advance();
        flags[i] = s.Cur() == "on";
    }
    const bool norms = flags[0], uvs = flags[2], counters = flags[3];
    if (flags[4]) s.ScanTo("MATERIAL_LIST");
    s.Advance();
    lv.materials = std::atoi(s.Cur().c_str());
    s.ScanTo("MATERIAL");
    for (int i = 0; i < lv.materials && s.Cur() != "END_MATERIAL_LIST"; ++i) {
        lv.textures.emplace_back();
        while (s.Advance() && s.Cur() != "MATERIAL" && s.Cur() != "END_MATERIAL_LIST")
            if (s.Cur() == "TEXTURE_FILENAME" && s.Advance()) {
                const std::string& t = s.Cur();
                lv.textures.back() = t.substr(t.find_last_of('/') == std::string::npos ? 0 : t.find_last_of('/') + 1);
            }
    }
    for (int j = 0; j < lv.objects && !s.Done(); ++j) {
        s.ScanTo("OBJECT_START");
        s.Advance();
        s.Advance();
        const int v = std::atoi(s.Cur().c_str() + 1);
        int n = 0, t = 0;
        if (norms) s.Advance(), n = std::atoi(s.Cur().c_str() + 1);
        if (uvs) s.Advance(), t = std::atoi(s.Cur().c_str() + 1);
        s.Advance();
        const int polys = std::atoi(s.Cur().c_str() + 1);
        s.ScanTo("USES_MATERIAL");
        s.Advance();
        lv.objectMaterial.push_back(std::atoi(s.Cur().c_str()));
        s.ScanTo("VERTEX");
        s.Advance();
        std::vector<Vec3> pos;
        for (int i = 0; i < v; ++i) {
            if (counters) s.Advance();
            float c[3];
            for (float& x : c) s.Advance(), x = float(std::atof(s.Cur().c_str()));
            pos.push_back({c[0], c[1], -c[2]});
        }
        s.ScanTo("NORMAL");
        for (int i = 0; i < n * (counters ? 4 : 3); ++i) s.Advance();
        s.ScanTo("TEXCOORD");
        for (int i = 0; i < t * (counters ? 3 : 2); ++i) s.Advance();
        s.ScanTo("POLYGON");
        for (int p = 0; p < polys; ++p) {
            if (counters) s.Advance();
            s.Advance();
            LevelTri tri;
            for (int k = 0; k < 3; ++k) {
                s.Advance();
                const int idx = std::atoi(s.Cur().c_str());
                if (idx < 0 || idx >= v) {
                    lv.indicesInRange = false;
                    continue;
                }
                tri.p[k] = pos[size_t(idx)];
            }
            for (int list = 0; list < (norms ? 1 : 0) + (uvs ? 1 : 0); ++list) {
                s.Advance();
                for (int k = 0; k < 3; ++k) {
                    s.Advance();
                    const int idx = std::atoi(s.Cur().c_str());
                    if (idx < 0 || idx >= (list == 0 && norms ? n : t)) lv.indicesInRange = false;
                }
            }
            lv.tris.push_back(tri);
        }
        s.ScanTo("OBJECT_END");
    }
    return lv;
}

std::vector<AnimEntry> ReadAnimDb(const std::string& gamePath) {
    const auto t = Tokens(gamePath);
    std::vector<AnimEntry> db;
    if (t.empty()) return db;
    db.resize(size_t(std::max(0, std::atoi(t[0].c_str()) + 1)));
    const std::map<std::string, std::pair<int, int>> sections = {
        {"IDLE", {0, 0}}, {"MOVEMENT", {1, 2}}, {"BODY", {-1, 3}}, {"ACTION", {2, 1}},
        {"ATTACK", {3, -1}}, {"HURT", {4, 4}}, {"BLEND", {5, 5}}};
    std::pair<int, int> cur{0, 0};
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    for (size_t i = 1; i < t.size() && upper(t[i]) != "END"; ++i) {
        const auto sec = sections.find(upper(t[i]));
        if (sec != sections.end()) {
            cur = sec->second;
            continue;
        }
        const int idx = std::atoi(t[i].c_str());
        if (idx < 0 || size_t(idx) >= db.size() || i + 1 >= t.size()) return {};
        db[size_t(idx)] = {cur.first, cur.second, t[++i]};
    }
    return db;
}

bool ReadKeyTracks(const std::string& gamePath, std::map<int, Slot>* slots) {
    const std::string path = RunPath(gamePath);
    if (path.empty()) return false;
    const std::vector<uint8_t> b = ReadBytes(path);
    size_t at = 0;
    auto i32 = [&](int32_t* v) {
        if (at + 4 > b.size()) return false;
        std::memcpy(v, &b[at], 4);
        at += 4;
        return true;
    };
    auto keys = [&](std::vector<Key>* out, int comps) {
        int32_t n;
        if (!i32(&n) || n < 0 || at + size_t(n) * size_t(4 + 4 * comps) > b.size()) return false;
        for (int32_t k = 0; k < n; ++k) {
            Key key{};
            std::memcpy(&key.t, &b[at], 4);
            std::memcpy(key.v, &b[at + 4], size_t(4 * comps));
            at += size_t(4 + 4 * comps);
            out->push_back(key);
        }
        return true;
    };
    while (at < b.size()) {
        int32_t slot, length, count;
        if (!i32(&slot) || !i32(&length) || !i32(&count) || slot < 0 || slot > 199 || count < 0) return false;
        Slot s;
        s.length = length;
        for (int32_t k = 0; k < count; ++k) {
            int32_t len;
            if (!i32(&len) || len < 0 || at + size_t(len) + 1 > b.size()) return false;
            Track tr;
            tr.bone.assign(reinterpret_cast<const char*>(&b[at]), size_t(len));
            at += size_t(len);
            tr.half = b[at++];
            if (!keys(&tr.pos, 3) || !keys(&tr.scale, 3) || !keys(&tr.rot, 4)) return false;
            s.tracks.push_back(std::move(tr));
        }
        (*slots)[slot] = std::move(s);
    }
    return true;
}

// ---------------------------------------------------------------------------
// .x text

namespace {

class XTokens {
public:
    explicit XTokens(const std::string& text) {
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == ',') {
                ++i;
            } else if (c == '{' || c == '}') {
                m_t.emplace_back(1, c), ++i;
            } else if (c == '"') {
                const size_t e = text.find('"', i + 1);
                m_t.push_back(text.substr(i, e - i + 1));
                i = e == std::string::npos ? text.size() : e + 1;
            } else {
                size_t e = i;
                while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) &&
                       std::strchr(";,{}\"", text[e]) == nullptr)
                    ++e;
                m_t.push_back(text.substr(i, e - i));
                i = e;
            }
        }
    }
    bool More() const { return m_i < m_t.size(); }
    std::string Next() { return m_i < m_t.size() ? m_t[m_i++] : std::string(); }
    std::string Peek() const { return m_i < m_t.size() ? m_t[m_i] : std::string(); }
    float F() { return float(std::atof(Next().c_str())); }
    int I() { return std::atoi(Next().c_str()); }

private:
    std::vector<std::string> m_t;
    size_t m_i = 0;
};

Mat4 ReadMatrix(XTokens& t) {
    Mat4 m;
    float* f = &m._11;
    for (int i = 0; i < 16; ++i) f[i] = t.F();
    return m;
}

bool ReadFrame(XTokens& t, XFile* x, int parent, std::string* error) {
    XFrame f;
    f.name = t.Next();
    f.parent = parent;
    f.local = plat::MatIdentity();
    if (t.Next() != "{") return *error = "frame " + f.name + " has no body", false;
    const int self = int(x->frames.size());
    x->frames.push_back(f);
    while (t.More()) {
        const std::string w = t.Next();
        if (w == "}") return true;
        if (w == "FrameTransformMatrix") {
            if (t.Next() != "{") return *error = "bad matrix", false;
            x->frames[size_t(self)].local = ReadMatrix(t);
            if (t.Next() != "}") return *error = "bad matrix end in " + f.name, false;
        } else if (w == "Frame") {
            if (!ReadFrame(t, x, self, error)) return false;
        } else {
            return *error = "unexpected " + w + " in frame " + f.name, false;
        }
    }
    return *error = "frame " + f.name + " not closed", false;
}

bool ReadMesh(XTokens& t, XFile* x, std::string* error) {
    if (t.Peek() != "{") t.Next();  // name
    if (t.Next() != "{") return *error = "mesh has no body", false;
    const int nv = t.I();
    for (int i = 0; i < nv; ++i) x->positions.push_back({t.F(), t.F(), t.F()});
    const int nf = t.I();
    for (int i = 0; i < nf; ++i) {
        if (t.I() != 3) return *error = "a face is not a triangle", false;
        x->faces.push_back({t.I(), t.I(), t.I()});
    }
    while (t.More()) {
        const std::string w = t.Next();
        if (w == "}") return true;
        if (t.Next() != "{") return *error = "no body for " + w, false;
        if (w == "MeshNormals") {
            const int n = t.I();
            for (int i = 0; i < n; ++i) x->normals.push_back({t.F(), t.F(), t.F()});
            const int f = t.I();
            if (f != nf) return *error = "normal faces differ", false;
            for (int i = 0; i < f * 4; ++i) t.Next();
        } else if (w == "MeshTextureCoords") {
            const int n = t.I();
            for (int i = 0; i < n; ++i) x->uvs.push_back({t.F(), t.F()});
        } else if (w == "MeshMaterialList") {
            x->materials = t.I();
            const int f = t.I();
            for (int i = 0; i < f; ++i) x->faceMaterial.push_back(t.I());
            for (int m = 0; m < x->materials; ++m) {
                if (t.Next() != "Material") return *error = "material missing", false;
                if (t.Peek() != "{") t.Next();
                t.Next();
                for (int i = 0; i < 11; ++i) t.F();
                std::string tex;
                if (t.Peek() == "TextureFilename") {
                    t.Next(), t.Next();
                    tex = t.Next();
                    tex = tex.size() >= 2 ? tex.substr(1, tex.size() - 2) : "";
                    t.Next();
                }
                x->textures.push_back(tex);
                if (t.Next() != "}") return *error = "material not closed", false;
            }
        } else if (w == "XSkinMeshHeader") {
            for (int i = 0; i < 3; ++i) t.I();
        } else if (w == "SkinWeights") {
            XFile::Skin s;
            s.bone = t.Next();
            s.bone = s.bone.size() >= 2 ? s.bone.substr(1, s.bone.size() - 2) : s.bone;
            const int n = t.I();
            for (int i = 0; i < n; ++i) s.vertices.push_back(t.I());
            for (int i = 0; i < n; ++i) s.weights.push_back(t.F());
            s.offset = ReadMatrix(t);
            x->skins.push_back(s);
        } else {
            return *error = "unknown mesh part " + w, false;
        }
        if (t.Next() != "}") return *error = w + " not closed", false;
    }
    return *error = "mesh not closed", false;
}

}  // namespace

bool ReadX(const std::string& gamePath, XFile* x, std::string* error) {
    const std::string path = RunPath(gamePath);
    if (path.empty()) return *error = "missing", false;
    const std::vector<uint8_t> b = ReadBytes(path);
    const std::string text(b.begin(), b.end());
    if (text.compare(0, 16, "xof 0302txt 0032") != 0) return *error = "bad header", false;
    XTokens t(text.substr(16));
    while (t.More()) {
        const std::string w = t.Next();
        if (w == "Frame") {
            if (!ReadFrame(t, x, -1, error)) return false;
        } else if (w == "Mesh") {
            if (!ReadMesh(t, x, error)) return false;
        } else {
            return *error = "unexpected top-level " + w, false;
        }
    }
    return true;
}

std::map<std::string, Mat4> Pose(const XFile& x, const Slot& slot, float tick) {
    std::vector<Mat4> local;
    for (const XFrame& f : x.frames) local.push_back(f.local);
    auto lerpKeys = [&](const std::vector<Key>& keys, float t, size_t* k0, size_t* k1, float* s) {
        size_t a = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].t < t) a = i;
        const size_t b = a + 1 < keys.size() ? a + 1 : a;
        float dt = keys[b].t - keys[a].t;
        if (dt == 0) dt = 1;
        *k0 = a, *k1 = b, *s = (t - keys[a].t) / dt;
    };
    for (const Track& tr : slot.tracks) {
        int fi = -1;
        for (size_t i = 0; i < x.frames.size(); ++i)
            if (x.frames[i].name == tr.bone) fi = int(i);
        if (fi < 0) continue;
        Mat4 m = plat::MatIdentity();
        size_t a, b;
        float s;
        if (!tr.scale.empty()) {
            lerpKeys(tr.scale, tick, &a, &b, &s);
            const Key &p = tr.scale[a], &q = tr.scale[b];
            m = plat::MatMultiply(m, plat::MatScaling(p.v[0] + (q.v[0] - p.v[0]) * s, p.v[1] + (q.v[1] - p.v[1]) * s,
                                                      p.v[2] + (q.v[2] - p.v[2]) * s));
        }
        if (!tr.rot.empty()) {
            lerpKeys(tr.rot, tick, &a, &b, &s);
            const plat::Quat p = plat::QuatInverse({tr.rot[a].v[0], tr.rot[a].v[1], tr.rot[a].v[2], tr.rot[a].v[3]});
            const plat::Quat q = plat::QuatInverse({tr.rot[b].v[0], tr.rot[b].v[1], tr.rot[b].v[2], tr.rot[b].v[3]});
            m = plat::MatMultiply(m, plat::MatRotationQuat(plat::QuatSlerp(p, q, s)));
        }
        if (!tr.pos.empty()) {
            lerpKeys(tr.pos, tick, &a, &b, &s);
            const Key &p = tr.pos[a], &q = tr.pos[b];
            m = plat::MatMultiply(m, plat::MatTranslation(p.v[0] + (q.v[0] - p.v[0]) * s,
                                                          p.v[1] + (q.v[1] - p.v[1]) * s,
                                                          p.v[2] + (q.v[2] - p.v[2]) * s));
        }
        local[size_t(fi)] = m;
    }
    std::map<std::string, Mat4> combined;
    std::vector<Mat4> world(x.frames.size());
    for (size_t i = 0; i < x.frames.size(); ++i) {  // parents come before children in file order
        world[i] = x.frames[i].parent < 0 ? local[i] : plat::MatMultiply(local[i], world[size_t(x.frames[i].parent)]);
        combined[x.frames[i].name] = world[i];
    }
    return combined;
}

}  // namespace content_test
