// The level's records as the loader produces them and the renderer and the
// collision code read them. LevelVertex is copied into vertex buffers as it
// stands, so its layout is the 0x1D2 vertex format (40 bytes).
#pragma once

#include <cstdint>

#include "app/Globals.h"

struct LevelVertex {
    Vec3 pos;             // z negated by the loader
    Vec3 normal;          // as the file gives it; zero without normals
    uint32_t diffuse;     // ARGB; 0 from the loader, set by the renderer
    uint32_t specular;    // ARGB; 0 from the loader, set by the renderer
    float tu, tv;         // v negated by the loader
};
static_assert(sizeof(LevelVertex) == 40);

// One triangle; an object's polygons lie back to back as a triangle list.
struct LevelPolygon {
    LevelVertex v[3];
};
static_assert(sizeof(LevelPolygon) == 120);

struct LevelObject {
    LevelPolygon* pPolygons;  // owned
    int32_t nPolygons;
    int32_t nMaterial;  // index into the level's materials
};

// Only nTexture is drawn with; the rest is loaded and kept.
struct LevelMaterial {
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float emission[3];
    float shininess;
    float transparency;
    int32_t nTexture;         // texture-cache index
    int32_t nDiffuseTexture;  // texture-cache index
};

// One placed item of the item list.
struct LevelItem {
    int32_t nItemType;  // 5 crate, 8 fire extinguisher
    Vec3 vAngles;       // x about the x axis, y about the y axis, z 0 (radians)
    Vec3 vPosition;
};
