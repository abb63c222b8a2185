// Writes every data file the game reads into the run directory given as the
// only argument. Same bytes on every run.
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include "content/src/Content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <run directory>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        content::Output out(argv[1]);
        // The parts write disjoint files: run them side by side.
        void (*const parts[])(content::Output&) = {content::GenerateMusic, content::GenerateWorld,
                                                   content::GenerateFighters, content::GenerateScreens,
                                                   content::GenerateHud, content::GenerateSounds};
        std::vector<std::function<void()>> jobs;
        for (auto part : parts) jobs.push_back([&out, part] { part(out); });
        content::RunSideBySide(jobs);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("content: %zu files written to %s in %.2f s\n", out.Written().size(), argv[1], secs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "content generation failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
