#include "Content.h"
namespace content {
void GenerateWorld(Output&) {}
void GenerateScreens(Output&) {}
void GenerateHud(Output&) {}
void GenerateSounds(Output&) {}
void GenerateMusic(Output&) {}
}
