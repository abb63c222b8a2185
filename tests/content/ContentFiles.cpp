/*
 * Reads the generated content in the run directory the way the game's loaders read it, so the
 * tests can check it. RunPath finds a file. ReadBytes and Tokens return its raw bytes or the game
 * tokenizer's output, and the format readers build on those. ReadLevel walks a token list with a
 * small forward-only cursor that scans to keywords. ReadAnimDb gives every entry the priority pair
 * of the section it falls in, and ReadKeyTracks decodes count-prefixed binary records of slots,
 * tracks and keys. GamePaths and RequestedAnimations build the fixed lists that the tests iterate
 * over.
 */
#include "tests/content/ContentFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/MemoryTracker.h"
#include "app/ScriptParser.h"
#include "platform/os/Paths.h"

namespace content_test {

using plat::Mat4;
using plat::Vec3;

// The build's run directory is joined to the game path and passed to plat::ResolvePath. The result
// is returned only if it opens as a file, so every caller treats an empty string as a missing
// file.
std::string RunPath(const std::string& gamePath) {
    const std::string resolved = plat::ResolvePath(std::string(KRV_RUN_DIR) + "/" + gamePath);
    std::ifstream f(resolved, std::ios::binary);
    return f ? resolved : std::string();
}

// A path that cannot be opened yields an empty vector rather than an error, because the stream
// iterators start at end.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The game's own CScriptParser splits the file, so tests see the same tokens the game sees. A
// missing file gives an empty list.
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
    // The LoadFile buffer is unregistered from the memory tracker, when one exists, before it is
    // freed, so the tracker keeps no record of freed memory.
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(text);
    delete[] text;
    return out;
}

// Mixed separators ('/', '\\', '//') and mixed letter case are kept exactly as written, because
// each spelling must resolve through RunPath the way the game resolves it.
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
        "Visuals\\QZ_BattleShutdown.jpg", "Visuals\\cursor.bmp", "Visuals\\Kestrival.Icon.png", "sounds//head over heels.mp3",
        "sounds//Classic.mp3", "sounds//Classic2.mp3", "Visuals\\collisionwarehouse.rtg", "Visuals\\warehouse.rtg",
        "Visuals\\qz.anim.adb", "Visuals\\qz.sarn.bml", "Visuals\\qz.kelv.bml", "Visuals\\qz.sarn.ml2",
        "Visuals\\qz.kelv.ml2", "Visuals\\qz.crate.x", "Visuals\\qz.fireExtinguisher.x", "Visuals\\items.qz",
        "Visuals\\combatgrid.tga", "Visuals\\QZ_Controls.bmp", "Visuals\\YouWin.tga", "Visuals\\YouLose.tga",
        "Visuals\\Outline.Bottom.tga", "Visuals\\Outline.Top.tga", "Visuals\\ColorBar.tga",
        "sounds//MainTheme.mp3", "sounds//FightTheme.mp3"};
    // Generated names are Swing_4A..10A (7), BladeOnBlade_1A..10A (10) and RippingCloth_1A..3A
    // (3). With the two listed .wav files this gives the 22 effects that the audio test counts.
    for (int i = 4; i <= 10; ++i) p.push_back("sounds\\Swing_" + std::to_string(i) + "A.wav");
    for (int i = 1; i <= 10; ++i) p.push_back("sounds\\BladeOnBlade_" + std::to_string(i) + "A.wav");
    for (int i = 1; i <= 3; ++i) p.push_back("sounds\\RippingCloth_" + std::to_string(i) + "A.wav");
    // Each fighter gets one Red texture plus Blue and Yellow versions of six body parts, 13 names
    // in all, e.g. Visuals\\Kelv.Blue.torso.tga.
    for (const char* who : {"Kelv", "Sarn"}) {
        p.push_back(std::string("Visuals\\") + who + ".Red.tga");
        for (const char* colour : {"Blue", "Yellow"})
            for (const char* part : {"torso", "LeftArm", "RightArm", "LeftLeg", "RightLeg", "Head"})
                p.push_back(std::string("Visuals\\") + who + "." + colour + "." + part + ".tga");
    }
    return p;
}

// Each two-digit code 10a+b with digits 1..9 is added together with 100 plus itself, e.g. a=2, b=3
// adds 23 and 123. The list holds 9 + 162 + 10 = 181 indices with no duplicates, the largest being
// 199.
std::vector<int> RequestedAnimations() {
    std::vector<int> r = {1, 2, 3, 6, 7, 8, 9, 10, 20};
    for (int a = 1; a <= 9; ++a)
        for (int b = 1; b <= 9; ++b) r.push_back(10 * a + b), r.push_back(100 + 10 * a + b);
    for (int m = 100; m <= 109; ++m) r.push_back(m);
    return r;
}

// Example: p0=(0,0,0), p1=(1,0,0), p2=(0,0,1) gives (1,0,-1) x (0,0,-1) = (0,1,0), so this winding
// faces up.
Vec3 LevelTri::Normal() const { return plat::Normalize(plat::Cross(p[1] - p[2], p[0] - p[2])); }

namespace {

// The level loader's reading steps over a token list.
class Scanner {
public:
    explicit Scanner(std::vector<std::string> t) : m_t(std::move(t)) {}
    // On the last token Advance stays put and sets a sticky done flag, so Cur() keeps returning
    // the last token and further calls do nothing. Never construct a Scanner with an empty list,
    // because Cur() indexes m_t directly.
    bool Advance() {
        if (m_i + 1 >= m_t.size()) return m_done = true, false;
        ++m_i;
        return true;
    }
    const std::string& Cur() const { return m_t[m_i]; }
    // If the current token already equals k, ScanTo does not move, so repeated scans for one
    // keyword stay put. Once done, it returns false even when the current token matches.
    bool ScanTo(const char* k) {
        while (!m_done && Cur() != k) Advance();
        return !m_done;
    }
    bool Done() const { return m_done; }

private:
    std::vector<std::string> m_t;
    // The cursor starts on the first token, so the first token is read without an Advance.
    size_t m_i = 0;
    bool m_done = false;
};

}  // namespace

// Sections are read in file order: header counts and flags, the material list, then each object's
// vertex, normal, texcoord and polygon blocks. Tokens after a keyword are read by position, so the
// flags decide how many tokens each record occupies.
Level ReadLevel(const std::string& gamePath) {
    Level lv;
    auto tokens = Tokens(gamePath);
    if (tokens.empty()) return lv;
    Scanner s(std::move(tokens));
    // Without the object-count header the level is returned empty.
    if (!s.ScanTo("NUMBER_OF_OBJECTS") || !s.Advance()) return lv;
    lv.objects = std::atoi(s.Cur().c_str());
    // Each flag keyword is followed by its value, and only the exact word "on" turns the flag on.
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
    // A texture slot is pushed for every MATERIAL block, even one without TEXTURE_FILENAME, so
    // textures.size() can match the material count. The inner loop stops on the next MATERIAL or
    // END_MATERIAL_LIST without consuming it.
    for (int i = 0; i < lv.materials && s.Cur() != "END_MATERIAL_LIST"; ++i) {
        lv.textures.emplace_back();
        while (s.Advance() && s.Cur() != "MATERIAL" && s.Cur() != "END_MATERIAL_LIST")
            if (s.Cur() == "TEXTURE_FILENAME" && s.Advance()) {
                const std::string& t = s.Cur();
                // Only the part after the last '/' is kept, e.g. "maps/crate.tga" becomes
                // "crate.tga". A name without '/' is kept whole.
                lv.textures.back() = t.substr(t.find_last_of('/') == std::string::npos ? 0 : t.find_last_of('/') + 1);
            }
    }
    // The loop stops early when the tokens run out, so a truncated file yields fewer objects than
    // declared.
    for (int j = 0; j < lv.objects && !s.Done(); ++j) {
        s.ScanTo("OBJECT_START");
        // The vertex count is the second token after OBJECT_START.
        s.Advance();
        s.Advance();
        // Counts are read past their first character, which atoi would otherwise stop on.
        const int v = std::atoi(s.Cur().c_str() + 1);
        int n = 0, t = 0;
        // Normal and texcoord counts are present only when their flags are on. Otherwise they stay
        // 0, and their blocks and index lists are skipped as empty.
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
            // A vertex is three floats, preceded by an index counter when SHOW_INDEX_COUNTERS is
            // on.
            if (counters) s.Advance();
            float c[3];
            for (float& x : c) s.Advance(), x = float(std::atof(s.Cur().c_str()));
            // Example: (1, 2, 3) in the file becomes (1, 2, -3).
            pos.push_back({c[0], c[1], -c[2]});
        }
        s.ScanTo("NORMAL");
        // Normals are skipped without being read: three tokens each, or four with a counter. For
        // example, 10 normals with counters skip 40 tokens.
        for (int i = 0; i < n * (counters ? 4 : 3); ++i) s.Advance();
        s.ScanTo("TEXCOORD");
        // Texcoords take two tokens each, or three with a counter.
        for (int i = 0; i < t * (counters ? 3 : 2); ++i) s.Advance();
        s.ScanTo("POLYGON");
        for (int p = 0; p < polys; ++p) {
            // A polygon record is an optional counter, one skipped token, then three vertex
            // indices.
            if (counters) s.Advance();
            s.Advance();
            LevelTri tri;
            for (int k = 0; k < 3; ++k) {
                s.Advance();
                const int idx = std::atoi(s.Cur().c_str());
                // A bad index clears indicesInRange and leaves that corner unassigned, but the
                // triangle is still kept.
                if (idx < 0 || idx >= v) {
                    lv.indicesInRange = false;
                    continue;
                }
                tri.p[k] = pos[size_t(idx)];
            }
            // The vertex indices are followed by one index list for normals and one for texcoords,
            // each present only when its flag is on and each led by one skipped token. List 0 is
            // checked against n only when normals are on; otherwise it is the texcoord list and is
            // checked against t.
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
        // Scanning to OBJECT_END passes any unread tokens, so the next OBJECT_START search begins
        // after this object.
        s.ScanTo("OBJECT_END");
    }
    return lv;
}

// The first token is the highest index, and the table gets that many plus one entries, e.g. 199
// gives 200. A value below zero gives an empty table.
std::vector<AnimEntry> ReadAnimDb(const std::string& gamePath) {
    const auto t = Tokens(gamePath);
    std::vector<AnimEntry> db;
    if (t.empty()) return db;
    db.resize(size_t(std::max(0, std::atoi(t[0].c_str()) + 1)));
    // A section keyword sets the (top, bottom) pair for every entry after it until the next
    // section. Entries before any section get (0, 0).
    const std::map<std::string, std::pair<int, int>> sections = {
        {"IDLE", {0, 0}}, {"MOVEMENT", {1, 2}}, {"BODY", {-1, 3}}, {"ACTION", {2, 1}},
        {"ATTACK", {3, -1}}, {"HURT", {4, 4}}, {"BLEND", {5, 5}}};
    std::pair<int, int> cur{0, 0};
    // Keywords are compared in upper case, so "idle" and "End" also match. Entry names keep their
    // original case.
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
        // A non-numeric token reads as index 0 through atoi, and a repeated index overwrites the
        // earlier entry.
        const int idx = std::atoi(t[i].c_str());
        // An index outside the table, or an index with no name after it, discards the whole table.
        if (idx < 0 || size_t(idx) >= db.size() || i + 1 >= t.size()) return {};
        // t[++i] consumes the name, so the loop's own ++i moves on to the next index.
        db[size_t(idx)] = {cur.first, cur.second, t[++i]};
    }
    return db;
}

// The file is a run of slot records. Each record holds a slot index, a length and a track count as
// 32-bit ints. Each track is a length-prefixed bone name, one half byte, then the position, scale
// and rotation key lists.
bool ReadKeyTracks(const std::string& gamePath, std::map<int, Slot>* slots) {
    const std::string path = RunPath(gamePath);
    if (path.empty()) return false;
    const std::vector<uint8_t> b = ReadBytes(path);
    size_t at = 0;
    // Reads a host-order 32-bit int. It fails without moving when fewer than four bytes remain.
    auto i32 = [&](int32_t* v) {
        if (at + 4 > b.size()) return false;
        std::memcpy(v, &b[at], 4);
        at += 4;
        return true;
    };
    // A key list is a count followed by keys of one time plus comps floats. The whole size is
    // checked before any copy, e.g. 5 rotation keys need 5 * (4 + 16) = 100 bytes.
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
    // Records continue until every byte is used. An empty file returns true with no slots. The map
    // is not cleared first, and a repeated slot index replaces the earlier slot.
    while (at < b.size()) {
        int32_t slot, length, count;
        if (!i32(&slot) || !i32(&length) || !i32(&count) || slot < 0 || slot > 199 || count < 0) return false;
        Slot s;
        s.length = length;
        for (int32_t k = 0; k < count; ++k) {
            int32_t len;
            // The +1 makes room for the half byte after the name.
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

}  // namespace content_test
