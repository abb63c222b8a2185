// The game binary itself on a display of its own: its first screen, the
// splash image, is presented as the 1024 x 768 back buffer scaled into the
// full-screen window with its aspect kept, black bars above and below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gfx/Image.h"
#include "platform/gfx/Offscreen.h"

namespace {

namespace fs = std::filesystem;

TEST(GameWindow, TheSplashScreenFillsTheScreenWithItsAspectKept) {
    const fs::path run = KRV_RUN_DIR;
    ASSERT_TRUE(fs::exists(run / "kestrival"));
    ASSERT_TRUE(fs::exists(run / "Visuals/QZ_KestrivalSPLASH.jpg"));
    char tmpl[] = "/tmp/krv_game_shot_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (const auto& e : fs::directory_iterator(run))
        if (e.is_directory()) fs::create_directory_symlink(e.path(), dir / e.path().filename());

    // 1280 x 1024 is 5:4: the 4:3 frame is 1280 x 960 with 32 black rows
    // above and below. No sound hardware: OpenAL Soft's null output.
    const std::string script =
        "cd '" + dir.string() + "' && '" KRV_SOURCE_DIR "/tests/support/xvfb.sh' sh -c '"
        "ALSOFT_DRIVERS=null " + (run / "kestrival").string() + " > game.out 2>&1 & pid=$!; "
        "timeout 20 xdotool search --sync --name \"^Kestrival\" > /dev/null; "
        // The first frames can take seconds on a busy machine (Mesa compiles
        // its shaders): the shot is the first of two, half a second apart,
        // that are lit and agree; a hang guard ends the wait.
        "for i in $(seq 600); do import -window root shot.png; "
        "[ \"$(convert shot.png -format \"%[fx:mean>0.02]\" info:)\" = 1 ] && [ -f last.png ] && "
        "compare -metric AE shot.png last.png null: 2>/dev/null && break; "
        "mv shot.png last.png; sleep 0.5; done; "
        "xdotool key Escape; "
        "for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill -9 $pid 2>/dev/null; wait $pid'";
    std::system(script.c_str());

    int sw = 0, sh = 0;
    std::vector<uint32_t> shot;
    ASSERT_TRUE(plat::gfx::offscreen::ReadPng((dir / "shot.png").string(), &sw, &sh, &shot)) << "no screenshot";
    ASSERT_EQ(sw, 1280);
    ASSERT_EQ(sh, 1024);
    std::ifstream in(run / "Visuals/QZ_KestrivalSPLASH.jpg", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::gfx::Image splash;
    ASSERT_TRUE(plat::gfx::DecodeImage(bytes.data(), bytes.size(), &splash, nullptr));
    ASSERT_EQ(splash.width, 1024);
    ASSERT_EQ(splash.height, 768);

    auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    int barPixels = 0, litBarPixels = 0;
    for (int y : {0, 15, 31, 992, 1008, 1023})
        for (int x = 0; x < sw; x += 7) {
            ++barPixels;
            if (shot[size_t(y) * size_t(sw) + size_t(x)] & 0xFFFFFF) ++litBarPixels;
        }
    EXPECT_EQ(litBarPixels, 0) << "of " << barPixels << " pixels in the bars";

    // The frame against the splash image, sampled away from pixel edges;
    // the scaling filters, so small differences are expected, and the cursor
    // covers a few samples.
    long total = 0, samples = 0;
    for (int y = 8; y < 768; y += 16)
        for (int x = 8; x < 1024; x += 16) {
            uint32_t want = splash.pixels[size_t(y) * 1024 + size_t(x)];
            int sx = int((x + 0.5) * 1280 / 1024), sy = 32 + int((y + 0.5) * 960 / 768);
            uint32_t got = shot[size_t(sy) * size_t(sw) + size_t(sx)];
            for (int shift : {16, 8, 0}) total += std::abs(channel(got, shift) - channel(want, shift));
            ++samples;
        }
    double meanDifference = double(total) / double(samples * 3);
    EXPECT_LT(meanDifference, 4.0);  // a black frame would differ by about 38
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
