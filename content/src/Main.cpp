// Writes every data file the game reads into the run directory given as the
// only argument. Same bytes on every run.
#include <chrono>
#include <cstdio>
#include <exception>

#include "Content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <run directory>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        content::Output out(argv[1]);
        content::GenerateWorld(out);
        content::GenerateFighters(out);
        content::GenerateScreens(out);
        content::GenerateHud(out);
        content::GenerateSounds(out);
        content::GenerateMusic(out);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("content: %zu files written to %s in %.2f s\n", out.Written().size(), argv[1], secs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "content generation failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
