// The level text format and the level manager's life cycle, on small texts
// written for each case and on the generated sample warehouse.
#include <array>
#include <cstring>
#include <fstream>

#include "tests/world/WorldTestSupport.h"

namespace {

using wt::LevelSpec;
using wt::LevelText;
using wt::ObjectText;
using wt::SquareObject;

// Runs the level reader on texts built for each case. Most tests unload between cases, so flags
// and counts from one case do not reach the next.
class LevelFormat : public wt::WorldTest {
protected:
    // Reads a text without the renderer's build, so the level stays loaded.
    void Read(const std::string& text, const char* name = "test.rtg") {
        // ReadLevelText takes a char pointer to zero-terminated text, so the string is copied into
        // a vector and a terminating zero is appended.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        m_level->ReadLevelText(buffer.data(), name);
    }
    // There is no bounds check, so callers assert the object count before indexing.
    const LevelObject& Object(int j) const { return m_level->GetObjects()[j]; }
};

TEST_F(LevelFormat, FlagIsOnOnlyForLowerCaseOn) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"on", true}, {"ON", false}, {"On", false}, {"1", false}, {"off", false}, {"yes", false}};
    for (const Case& c : cases) {
        LevelSpec s;
        s.objects = 0;
        // Both flags get the same value in each round, while HasVertNorms is expected on in every
        // round.
        s.colours = s.counters = c.value;
        Read(LevelText(s));
        EXPECT_EQ(m_level->HasVertColors(), c.on) << c.value;
        EXPECT_EQ(m_level->HasIndexCounters(), c.on) << c.value;
        EXPECT_TRUE(m_level->HasVertNorms());
        m_level->UnloadLevel();
    }
}

TEST_F(LevelFormat, CountTokensDropTheirFirstCharacter) {
    struct Case {
        const char* token;
        int polygons;
    } cases[] = {{"p12", 12}, {"x12", 12}, {"12", 2}, {"5", 0}, {"p", 0}, {"p-3", 0}};
    for (const Case& c : cases) {
        // The polygon count token loses its first character before it is read as a number: p12 and
        // x12 give 12, 12 gives 2, and 5, p and p-3 give 0. The body always holds 12 polygon
        // lines, so only the count decides nPolygons.
        std::string body = "OBJECT_START o\nv3 n0 t0 " + std::string(c.token) +
                           "\nUSES_MATERIAL 0\nVERTEX list\n0 0 0\n1 0 0\n0 0 1\nNORMAL\nTEXCOORD\nPOLYGON\n";
        for (int i = 0; i < 12; ++i) body += "f 0 1 2 n 0 0 0 t 0 0 0\n";
        LevelSpec s;
        s.body = body + "OBJECT_END\n";
        Read(LevelText(s));
        ASSERT_EQ(m_level->GetObjectCount(), 1);
        EXPECT_EQ(Object(0).nPolygons, c.polygons) << c.token;
        m_level->UnloadLevel();
    }
}

TEST_F(LevelFormat, NormalsWithoutTextureCoordinates) {
    LevelSpec s;
    // "of" is not "on", so texture coordinates count as off and every tu and tv is expected to be
    // zero.
    s.texCoords = "of";
    s.body = ObjectText({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{{2, 1, 0}}}, 0, true, false);
    Read(LevelText(s));
    ASSERT_EQ(m_level->GetObjectCount(), 1);
    ASSERT_EQ(Object(0).nPolygons, 1);
    const LevelPolygon& p = Object(0).pPolygons[0];
    // The face lists vertices 2, 1, 0, so slot k holds vertex 2 - k. For k = 0 that is (7, 8, 9),
    // read as (7, 8, -9) with normal (0, 1, 2).
    for (int k = 0; k < 3; ++k) {
        const int i = 2 - k;
        EXPECT_EQ(p.v[k].pos, Vec3(float(1 + 3 * i), float(2 + 3 * i), -float(3 + 3 * i)));
        EXPECT_EQ(p.v[k].normal, Vec3(0, 1, float(i)));
        EXPECT_EQ(p.v[k].tu, 0.0f);
        EXPECT_EQ(p.v[k].tv, 0.0f);
    }
}

TEST_F(LevelFormat, VerticesTakeNegatedZAndVAndUnchangedNormals) {
    LevelSpec s;
    s.body = ObjectText({{1.5f, -2, 3}, {0, 0, -4}, {2, 2, 0}}, {{{0, 1, 2}}});
    Read(LevelText(s));
    ASSERT_EQ(Object(0).nPolygons, 1);
    const LevelPolygon& p = Object(0).pPolygons[0];
    // Z is negated when read, so (1.5, -2, 3) becomes (1.5, -2, -3) and (0, 0, -4) becomes (0, 0,
    // 4). Normals keep their sign.
    const Vec3 pos[3] = {{1.5f, -2, -3}, {0, 0, 4}, {2, 2, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.v[k].pos, pos[k]);
        EXPECT_EQ(p.v[k].normal, Vec3(0, 1, float(k)));
        EXPECT_EQ(p.v[k].tu, float(k));
        EXPECT_EQ(p.v[k].tv, -float(k + 1));
        EXPECT_EQ(p.v[k].diffuse, 0u);
        EXPECT_EQ(p.v[k].specular, 0u);
    }
}

TEST_F(LevelFormat, IndexCountersArePassedOver) {
    LevelSpec s;
    s.counters = "on";
    s.norms = s.texCoords = "off";
    // With counters on, every vertex and polygon line starts with an extra token that is skipped.
    // Vertex line "0 1 2 3" gives (1, 2, -3), and "0 f 1 0 1" uses vertices 1, 0 and 1.
    s.body = "OBJECT_START o\nv2 p1\nUSES_MATERIAL 0\nVERTEX list\n0 1 2 3\n1 4 5 6\nNORMAL\nTEXCOORD\nPOLYGON\n"
             "0 f 1 0 1\nOBJECT_END\n";
    Read(LevelText(s));
    ASSERT_EQ(Object(0).nPolygons, 1);
    const LevelPolygon& p = Object(0).pPolygons[0];
    EXPECT_EQ(p.v[0].pos, Vec3(4, 5, -6));
    EXPECT_EQ(p.v[1].pos, Vec3(1, 2, -3));
    EXPECT_EQ(p.v[2].pos, Vec3(4, 5, -6));
}

TEST_F(LevelFormat, MaterialsOffTakesTheTokenAfterTheFlagAsCount) {
    LevelSpec s;
    s.materials = "off";
    // Even with materials off, the token after the flag is still read as the count and the list is
    // still parsed. Only HasMaterials reflects the flag.
    s.materialCount = "2";
    s.materialList = "MATERIAL\nSHININESS 3\nMATERIAL\nSHININESS 4\nEND_MATERIAL_LIST\n";
    s.body = SquareObject(0, 1, 0, 1, 0, 1);
    Read(LevelText(s));
    EXPECT_FALSE(m_level->HasMaterials());
    ASSERT_EQ(m_level->GetMaterialCount(), 2);
    EXPECT_EQ(m_level->GetMaterials()[0].shininess, 3.0f);
    EXPECT_EQ(m_level->GetMaterials()[1].shininess, 4.0f);
    EXPECT_EQ(Object(0).nMaterial, 1);
}

TEST_F(LevelFormat, MaterialPropertiesAndAShortList) {
    LevelSpec s;
    s.materialCount = "3";
    // A later SHININESS replaces an earlier one, and an unknown keyword is passed over. EMMISION
    // fills the emission colour, and the second material sets only its transparency. Three
    // materials are declared but only two are written.
    s.materialList = "MATERIAL\nAMBIENT 0.1 0.2 0.3\nDIFFUSE 1 2 3\nSPECULAR 4 5 6\nEMMISION 7 8 9\n"
                     "SHININESS 10\nTRANSPARENCY 0.5\nSHININESS 11\nUNKNOWN 12\nMATERIAL\nTRANSPARENCY 0.25\n"
                     "END_MATERIAL_LIST\n";
    s.body = SquareObject(0, 1, 0, 1, 0, 2);
    Read(LevelText(s));
    ASSERT_EQ(m_level->GetMaterialCount(), 3);
    const LevelMaterial* m = m_level->GetMaterials();
    EXPECT_EQ(m[0].ambient[2], 0.3f);
    EXPECT_EQ(m[0].diffuse[1], 2.0f);
    EXPECT_EQ(m[0].specular[0], 4.0f);
    EXPECT_EQ(m[0].emission[2], 9.0f);
    EXPECT_EQ(m[0].shininess, 11.0f);  // the later value
    EXPECT_EQ(m[0].transparency, 0.5f);
    EXPECT_EQ(m[1].transparency, 0.25f);
    EXPECT_EQ(m[1].shininess, 0.0f);
    // Declared but missing: all zero, and the object using it still loads.
    const LevelMaterial zero{};
    EXPECT_EQ(std::memcmp(&m[2], &zero, sizeof zero), 0);
    EXPECT_EQ(Object(0).nMaterial, 2);
    EXPECT_EQ(Object(0).nPolygons, 2);
}

TEST_F(LevelFormat, TextureNamesAfterTheLastSlash) {
    InitRenderer();
    rt::WriteFile("brick.bmp", rt::SolidBmp(4, 4, 0x808080));
    LevelSpec s;
    s.materialCount = "4";
    // The cache finds brick.bmp under the part after the last '/', shares one entry with
    // DIFFUSE_FILENAME and matches BRICK.BMP regardless of case. "textures\stone.bmp" has no '/',
    // so the whole token is looked up and logged as not found.
    s.materialList = "MATERIAL\nTEXTURE_FILENAME textures/walls/brick.bmp\nDIFFUSE_FILENAME brick.bmp\n"
                     "MATERIAL\nTEXTURE_FILENAME textures\\stone.bmp\nMATERIAL\nTEXTURE_FILENAME BRICK.BMP\n"
                     "MATERIAL\nTEXTURE_FILENAME textures/\nEND_MATERIAL_LIST\n";
    s.objects = 0;
    Read(LevelText(s));
    const LevelMaterial* m = m_level->GetMaterials();
    ASSERT_EQ(m_level->GetMaterialCount(), 4);
    EXPECT_GT(m[0].nTexture, 0);
    EXPECT_STREQ(CDirect3D::GetInstance()->GetTextureEntry(m[0].nTexture)->szName, "brick.bmp");
    EXPECT_EQ(m[0].nDiffuseTexture, m[0].nTexture);
    EXPECT_EQ(m[2].nTexture, m[0].nTexture);  // the cache ignores letter case
    EXPECT_EQ(m[1].nTexture, 0);              // not found: the error texture
    const auto log = wt::ReadLines("KRV_Texture.log");
    EXPECT_NE(std::find(log.begin(), log.end(), "textures\\stone.bmp - Texture not found."), log.end());
    // A token ending in "/" names no file: a missing texture like any other.
    EXPECT_EQ(m[3].nTexture, 0);
    // The empty name leaves the texture log line beginning with its separator.
    EXPECT_NE(std::find(log.begin(), log.end(), " - Texture not found."), log.end());
}

TEST_F(LevelFormat, TextureNamesLeavingTheGameFoldersAreRefused) {
    InitRenderer();
    rt::WriteFile("sub/inside.bmp", rt::SolidBmp(4, 4, 0x808080));
    LevelSpec s;
    s.objects = 0;
    s.materialCount = "4";
    // Tokens 0 and 3 climb out with "..", and token 1 leaves a name that starts with a backslash
    // after the last '/'. Each of these is refused with one level log line. Token 2 keeps
    // "sub\inside.bmp", which reaches the file written into sub.
    s.materialList = "MATERIAL\nTEXTURE_FILENAME sub\\..\\..\\outside.bmp\nMATERIAL\nTEXTURE_FILENAME x/\\outside.bmp\n"
                     "MATERIAL\nTEXTURE_FILENAME t/sub\\inside.bmp\nMATERIAL\nTEXTURE_FILENAME ..\\outside.bmp\n"
                     "END_MATERIAL_LIST\n";
    Read(LevelText(s));
    const LevelMaterial* m = m_level->GetMaterials();
    ASSERT_EQ(m_level->GetMaterialCount(), 4);
    EXPECT_EQ(m[0].nTexture, 0);
    EXPECT_EQ(m[1].nTexture, 0);
    EXPECT_GT(m[2].nTexture, 0);  // a folder below is fine
    EXPECT_EQ(m[3].nTexture, 0);
    EXPECT_EQ(LevelLog().size(), 3u);
    EXPECT_TRUE(wt::ReadLines("KRV_Texture.log").empty());  // refused before any file is looked for
}

TEST_F(LevelFormat, UnloadClearsEverythingAndIsHarmlessTwice) {
    m_level->UnloadLevel();
    LevelSpec s;
    s.objects = 2;
    s.body = SquareObject(0, 1, 0, 1) + SquareObject(2, 3, 0, 1);
    Read(LevelText(s));
    // CountPolygons adds to the running total without clearing it: two objects of two polygons
    // give 4, and a second call gives 8. UnloadLevel runs first on nothing and then twice, and
    // each time it is expected to leave every pointer, count and flag cleared.
    m_level->CountPolygons();
    EXPECT_EQ(m_level->GetTotalPolygons(), 4);
    m_level->CountPolygons();  // adds to what it finds
    EXPECT_EQ(m_level->GetTotalPolygons(), 8);
    for (int i = 0; i < 2; ++i) {
        m_level->UnloadLevel();
        EXPECT_EQ(m_level->GetObjects(), nullptr);
        EXPECT_EQ(m_level->GetMaterials(), nullptr);
        EXPECT_EQ(m_level->GetObjectCount() + m_level->GetMaterialCount() + m_level->GetTotalPolygons(), 0);
        EXPECT_FALSE(m_level->HasVertNorms() || m_level->HasTexCoords() || m_level->HasMaterials());
    }
}

// ---- damaged files ----

TEST_F(LevelFormat, MissingFileLoadsEmptyWithOneLogLine) {
    // A missing file leaves no objects and one log line naming the path.
    m_level->LoadLevel("Visuals\\nothing.rtg");
    EXPECT_EQ(m_level->GetObjectCount(), 0);
    const auto log = LevelLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Visuals\\nothing.rtg"), std::string::npos);
}

TEST_F(LevelFormat, TextEndingEarlyKeepsWhatWasRead) {
    LevelSpec s;
    s.objects = 3;
    s.body = SquareObject(0, 1, 0, 1) + SquareObject(2, 3, 0, 1);
    const std::string whole = LevelText(s);
    // Cut inside the second object's polygon records, and at each keyword of the header.
    struct Case {
        // Object 2 is declared but never written, so it keeps 0 polygons. A cut before the second
        // object's last polygon line still leaves it 2 polygons, the count from its header. A cut
        // before OUTPUT_MATERIALS keeps the three objects from NUMBER_OF_OBJECTS but reads no
        // body, and a cut before NUMBER_OF_OBJECTS allocates none.
        std::string text;
        int objects;          // objects allocated
        int firstPolygons;    // of object 0
        int secondPolygons;   // of object 1
    } cases[] = {
        {whole, 3, 2, 2},
        {whole.substr(0, whole.rfind("f 0 2 3")), 3, 2, 2},
        {whole.substr(0, whole.find("OUTPUT_MATERIALS")), 3, 0, 0},
        {whole.substr(0, whole.find("NUMBER_OF_OBJECTS")), 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(CLevelManager::kLogFile);
        Read(c.text);
        ASSERT_EQ(m_level->GetObjectCount(), c.objects);
        if (c.objects) {
            EXPECT_EQ(Object(0).nPolygons, c.firstPolygons);
            EXPECT_EQ(Object(1).nPolygons, c.secondPolygons);
            EXPECT_EQ(Object(2).nPolygons, 0);
        }
        EXPECT_EQ(LevelLog().size(), 1u);  // every case ends before the third object's OBJECT_START
        m_level->UnloadLevel();
        EXPECT_EQ(m_level->GetObjects(), nullptr);
    }
}

TEST_F(LevelFormat, AMaterialCountBeyondTheTextKeepsTheLevel) {
    LevelSpec s;
    s.materialCount = "2000000000";
    s.materialList = "MATERIAL\nSHININESS 7\nEND_MATERIAL_LIST\n";
    s.body = SquareObject(0, 1, 0, 1, 0, 0);
    const std::string text = LevelText(s);
    Read(text);
    ASSERT_EQ(m_level->GetObjectCount(), 1);
    EXPECT_EQ(Object(0).nPolygons, 2);
    ASSERT_GE(m_level->GetMaterialCount(), 1);
    // The material count is expected to be cut below the text's length instead of being allocated
    // as declared. The one material present is kept, and the declared count appears in the log.
    EXPECT_LT(m_level->GetMaterialCount(), int(text.size()));
    EXPECT_EQ(m_level->GetMaterials()[0].shininess, 7.0f);
    const auto log = LevelLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("2000000000 materials"), std::string::npos) << log[0];
}

TEST_F(LevelFormat, CountsAreCheckedBeforeAllocating) {
    struct Case {
        // Negative counts load as zero. A count of 2000000000, or one beyond the int range,
        // refuses the whole level, leaving no objects or materials and one log line naming the
        // file.
        const char* objects;
        const char* polygons;
        int loadedObjects;  // -1: refused, the level is empty
        int loadedPolygons;
    } cases[] = {
        {"1", "p2", 1, 2},
        {"-4", "p2", 0, 0},
        {"1", "p-7", 1, 0},
        {"2000000000", "p2", -1, 0},
        {"1", "p2000000000", -1, 0},
        {"99999999999999999999", "p2", -1, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(CLevelManager::kLogFile);
        std::string text = LevelText(LevelSpec{}) ;
        // 19 is the length of "NUMBER_OF_OBJECTS 1", which the default spec's text contains.
        text.replace(text.find("NUMBER_OF_OBJECTS 1"), 19, std::string("NUMBER_OF_OBJECTS ") + c.objects);
        text += "OBJECT_START o\nv4 n0 t0 " + std::string(c.polygons) +
                "\nUSES_MATERIAL 0\nVERTEX l\n0 0 0\n1 0 0\n1 0 1\n0 0 1\nNORMAL\nTEXCOORD\nPOLYGON\n"
                "f 0 1 2 n 0 0 0 t 0 0 0\nf 0 2 3 n 0 0 0 t 0 0 0\nOBJECT_END\n";
        Read(text);
        if (c.loadedObjects < 0) {
            EXPECT_EQ(m_level->GetObjects(), nullptr) << c.objects << " " << c.polygons;
            EXPECT_EQ(m_level->GetMaterials(), nullptr);
            const auto log = LevelLog();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find("test.rtg"), std::string::npos);
        } else {
            ASSERT_EQ(m_level->GetObjectCount(), c.loadedObjects);
            if (c.loadedObjects) { EXPECT_EQ(Object(0).nPolygons, c.loadedPolygons); }
        }
        m_level->UnloadLevel();
    }
}

TEST_F(LevelFormat, IndicesOutsideTheirListsGiveZeroRecordsAndOneLogLine) {
    LevelSpec s;
    s.objects = 2;
    s.materialCount = "1";
    s.body = "OBJECT_START o\nv2 n1 t1 p2\nUSES_MATERIAL 0\nVERTEX l\n1 1 1\n2 2 2\nNORMAL\n0 1 0\nTEXCOORD\n0.5 0.5\n"
             "POLYGON\nf 0 2 -1 n 0 1 0 t 0 0 7\nf 1 1 1 n 0 0 0 t 0 0 0\nOBJECT_END\n" +
             SquareObject(0, 1, 0, 1, 0, 5);
    Read(LevelText(s));
    ASSERT_EQ(m_level->GetObjectCount(), 2);
    // Object 0 has 2 vertices, 1 normal and 1 texture coordinate. Vertex indices 2 and -1 fall
    // outside and give zero positions, normal index 1 gives a zero normal, and texture index 7
    // gives tu 0, while in-range indices read normally. The second polygon uses vertex 1 three
    // times, giving (2, 2, -2).
    const LevelPolygon& p = Object(0).pPolygons[0];
    EXPECT_EQ(p.v[0].pos, Vec3(1, 1, -1));
    EXPECT_EQ(p.v[1].pos, Vec3(0, 0, 0));
    EXPECT_EQ(p.v[2].pos, Vec3(0, 0, 0));
    EXPECT_EQ(p.v[0].normal, Vec3(0, 1, 0));
    EXPECT_EQ(p.v[1].normal, Vec3(0, 0, 0));
    EXPECT_EQ(p.v[2].tu, 0.0f);
    EXPECT_EQ(p.v[1].tu, 0.5f);
    EXPECT_EQ(Object(0).pPolygons[1].v[2].pos, Vec3(2, 2, -2));
    EXPECT_EQ(Object(1).nMaterial, 5);  // kept; drawing falls back to the error texture
    const auto log = LevelLog();
    EXPECT_EQ(log.size(), 2u);  // one line for the indices, one for the material
}

TEST_F(LevelFormat, LoadingOverALoadedLevelReplacesIt) {
    LevelSpec s;
    s.body = SquareObject(0, 1, 0, 1);
    Read(LevelText(s));
    s.objects = 2;
    s.body = SquareObject(0, 1, 0, 1) + SquareObject(0, 1, 0, 1);
    Read(LevelText(s));
    // The result is two objects, not three, so the second read replaces the first level's objects
    // instead of adding to them.
    EXPECT_EQ(m_level->GetObjectCount(), 2);
    EXPECT_EQ(LevelLog().size(), 1u);
}

// ---- the sample warehouse ----

int CountWord(const std::string& path, const std::string& word) {
    // Counts whitespace-separated tokens equal to the word, so OBJECT_START inside a longer token
    // is not counted.
    std::ifstream in(path);
    int n = 0;
    for (std::string w; in >> w;) n += w == word;
    return n;
}

TEST_F(LevelFormat, SampleLevelsLoadWhole) {
    LinkSampleVisuals();
    InitRenderer();
    for (const char* name : {"collisionwarehouse.rtg", "warehouse.rtg"}) {
        Read(ScratchDir::ReadFile(wt::RunFile(name)), name);
        // The loaded object count is checked against the OBJECT_START tokens in the file itself.
        // Every material index must be in range, and every material's texture must have been
        // found.
        const int objects = CountWord(wt::RunFile(name), "OBJECT_START");
        ASSERT_GT(objects, 10);
        EXPECT_EQ(m_level->GetObjectCount(), objects) << name;
        EXPECT_TRUE(m_level->HasVertNorms() && m_level->HasTexCoords() && m_level->HasMaterials());
        for (int j = 0; j < objects; ++j) {
            EXPECT_GT(Object(j).nPolygons, 0);
            ASSERT_LT(Object(j).nMaterial, m_level->GetMaterialCount());
        }
        for (int i = 0; i < m_level->GetMaterialCount(); ++i) EXPECT_GT(m_level->GetMaterials()[i].nTexture, 0) << name;
        m_level->UnloadLevel();
    }
    EXPECT_TRUE(LevelLog().empty());
}

}  // namespace
