/*
 * Tests the path helpers: separator normalising, the case-insensitive resolver that matches each
 * path component against what is on disk, the file opener built on it, and the wide-to-narrow
 * conversion. Each resolver test writes its files into a scratch folder that lives as long as its
 * ScratchDir object.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/os/Paths.h"
#include "tests/support/ScratchDir.h"

namespace {

// Backslashes and slashes count as one separator, and any run of them becomes a single slash. A
// leading slash is kept, and an empty path stays empty.
TEST(Paths, SeparatorsAreAlikeAndRunsCollapse) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"Visuals\\warehouse.rtg", "Visuals/warehouse.rtg"},
        {"sounds//Classic.mp3", "sounds/Classic.mp3"},
        {"a\\\\/b//\\c", "a/b/c"},
        {"", ""},
        {"/abs//x", "/abs/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::NormalizeSeparators(c.in), c.out) << c.in;
}

// The case of each component is taken from the entry found on disk. "." and ".." pass through
// unchanged. When no entry matches, the path comes back only normalised.
TEST(Paths, ResolverIgnoresCasePerComponent) {
    ScratchDir dir;
    ScratchDir::WriteFile("Visuals/QZ_Particle.BMP", "p");
    ScratchDir::WriteFile("sounds/Classic.mp3", "c");
    ScratchDir::WriteFile("visuals2/Sub/x.txt", "x");
    struct Case { const char* in; const char* out; } cases[] = {
        {"Visuals\\QZ_particle.bmp", "Visuals/QZ_Particle.BMP"},
        {"visuals/qz_particle.bmp", "Visuals/QZ_Particle.BMP"},
        {"sounds//classic.MP3", "sounds/Classic.mp3"},
        {"VISUALS2\\sub\\X.TXT", "visuals2/Sub/x.txt"},
        {"./Visuals/../Visuals/qz_particle.bmp", "./Visuals/../Visuals/QZ_Particle.BMP"},
        // Nothing matches: the normalised spelling, so the open fails as it should.
        {"Visuals\\missing.bmp", "Visuals/missing.bmp"},
        {"nowhere\\Classic.mp3", "nowhere/Classic.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::ResolvePath(c.in), c.out) << c.in;

    // OpenFile resolves before opening, so an all-capitals Windows spelling still reaches
    // sounds/Classic.mp3, whose first byte is 'c'.
    FILE* f = plat::OpenFile("SOUNDS\\CLASSIC.MP3", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'c');
    std::fclose(f);
    EXPECT_EQ(plat::OpenFile("sounds\\none.mp3", "rb"), nullptr);
}

// Both spellings exist on disk, so a case-insensitive match alone would be ambiguous; each request
// gets back exactly the file it named.
TEST(Paths, ExactSpellingWinsOverAnotherCase) {
    ScratchDir dir;
    ScratchDir::WriteFile("Data/file.txt", "lower");
    ScratchDir::WriteFile("Data/FILE.txt", "upper");
    EXPECT_EQ(plat::ResolvePath("Data/FILE.txt"), "Data/FILE.txt");
    EXPECT_EQ(plat::ResolvePath("Data/file.txt"), "Data/file.txt");
}

// ASCII passes through unchanged, including backslashes. A non-ASCII character such as é becomes a
// single '?', and a null pointer gives an empty string.
TEST(Paths, WidePathsCarryAscii) {
    EXPECT_EQ(plat::WideToUtf8(L"sounds\\LightSwitchOn_1A.wav"), "sounds\\LightSwitchOn_1A.wav");
    EXPECT_EQ(plat::WideToUtf8(L"a\u00e9b"), "a?b");
    EXPECT_EQ(plat::WideToUtf8(nullptr), "");
}

}  // namespace
