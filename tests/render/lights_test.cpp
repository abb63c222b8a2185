// The scene's three lights, every member of each, as the renderer sets them.
#include <array>
#include <string>

#include "tests/render/RenderTestSupport.h"

namespace {

// Every member of a light, in a fixed order, with its name.
constexpr std::array<const char*, 26> kMembers = {
    "type",     "diffuse r",  "diffuse g",  "diffuse b",  "diffuse a",  "specular r",  "specular g",
    "specular b", "specular a", "ambient r",  "ambient g",  "ambient b",  "ambient a",   "position x",
    "position y", "position z", "direction x", "direction y", "direction z", "range", "falloff",
    "attenuation 0", "attenuation 1", "attenuation 2", "theta", "phi"};
using Members = std::array<float, kMembers.size()>;

Members Flatten(const plat::gfx::Light& l) {
    return {float(int(l.type)), l.diffuse.r,  l.diffuse.g,  l.diffuse.b,  l.diffuse.a,  l.specular.r,
            l.specular.g,       l.specular.b, l.specular.a, l.ambient.r,  l.ambient.g,  l.ambient.b,
            l.ambient.a,        l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y,
            l.direction.z,      l.range,      l.falloff,    l.attenuation0, l.attenuation1, l.attenuation2,
            l.theta,            l.phi};
}

constexpr float kSpot = float(int(plat::gfx::LightType::Spot));
constexpr float kPoint = float(int(plat::gfx::LightType::Point));

// Two grey spots over the arena and the red point light of the fire.
const Members kLights[3] = {
    {kSpot, 0.2f, 0.2f, 0.2f, 0, 0, 0, 0, 0, 0.02f, 0.02f, 0.02f, 0, 25, 20, -17, 0, -90, 0, 35, 0, 0.2f, 0, 0, 2, 3},
    {kPoint, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -27, 5, 15, 0, 0, 0, 8, 0, 0.02f, 0, 0, 0, 0},
    {kSpot, 0.2f, 0.2f, 0.2f, 0, 0, 0, 0, 0, 0.02f, 0.02f, 0.02f, 0, -25, 20, -17, 0, -90, 0, 35, 0, 0.2f, 0, 0, 2, 3},
};

}  // namespace

using rt::RendererTest;

TEST_F(RendererTest, TheThreeLightsHaveEveryMemberSet) {
    CDirect3D* r = InitRenderer();
    for (int i = 0; i < 3; ++i) {
        const Members got = Flatten(r->GetLight(i));
        for (size_t m = 0; m < kMembers.size(); ++m)
            EXPECT_FLOAT_EQ(got[m], kLights[i][m]) << "light " << i << " " << kMembers[m];
    }
}
