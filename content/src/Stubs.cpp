#include "Content.h"
namespace content {
void GenerateScreens(Output&) {}
void GenerateHud(Output&) {}
void GenerateSounds(Output&) {}
void GenerateMusic(Output&) {}
}
