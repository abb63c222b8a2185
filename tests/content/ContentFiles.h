// Readers for the generated data files, written from the formats the game's
// loaders expect, and the list of every path the game reads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/maths/Maths.h"

namespace content_test {

// The run directory path of a game path ("Visuals\\x.jpg"), resolved as the
// game resolves it (both separators, any letter case); empty when missing.
std::string RunPath(const std::string& gamePath);
std::vector<uint8_t> ReadBytes(const std::string& path);
// All tokens of a text file under the game's tokenizer.
std::vector<std::string> Tokens(const std::string& gamePath);

// Every fixed path the game opens, spelt as the game spells it.
std::vector<std::string> GamePaths();

// Every animation index the animation choice requests: the action codes,
// the stance companions 10 and 20, and 100 + each movement code.
std::vector<int> RequestedAnimations();

struct LevelTri {
    plat::Vec3 p[3];     // in file order, z negated back
    plat::Vec3 Normal() const;  // the collision normal: (r1 - r2) x (r0 - r2), normalised
};
struct Level {
    int objects = 0, materials = 0;
    std::vector<std::string> textures;  // name after the last "/"
    std::vector<int> objectMaterial;
    std::vector<LevelTri> tris;
    bool indicesInRange = true;
};
// Reads a level file the way the level loader does: scanning to keywords.
Level ReadLevel(const std::string& gamePath);

struct AnimEntry {
    int top = 0, bottom = 0;
    std::string name;
};
std::vector<AnimEntry> ReadAnimDb(const std::string& gamePath);

struct Key {
    float t;
    float v[4];
};
struct Track {
    std::string bone;
    uint8_t half;
    std::vector<Key> pos, scale, rot;
};
struct Slot {
    int length = 0;
    std::vector<Track> tracks;
};
// Slots by index; false when the file is malformed (truncated, negative counts, slot out of range).
bool ReadKeyTracks(const std::string& gamePath, std::map<int, Slot>* slots);

}  // namespace content_test
