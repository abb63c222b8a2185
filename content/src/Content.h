// The generator's parts: each writes its share of the run directory.
#pragma once

#include "content/src/Output.h"

namespace content {

void GenerateFighters(Output& out);  // part lists, .x files, key tracks, animation database, textures
void GenerateWorld(Output& out);     // both level files, level textures, item list, prop meshes
void GenerateScreens(Output& out);   // menu screens, lobby buttons, cursor, error texture, particles
void GenerateHud(Output& out);       // grid, controls, banners, fatigue bar, body-part figures
void GenerateSounds(Output& out);    // the 22 effects
void GenerateMusic(Output& out);     // the five tracks

}  // namespace content
