/*
 * GenerateMusic takes the output and writes no files.
 */
#include "Content.h"
namespace content {
void GenerateMusic(Output&) {}
}
