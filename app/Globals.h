// Shared by every source file of the game: the maths types under the game's
// short names and the five constant vectors.
#pragma once

#include "platform/maths/Maths.h"

using plat::Mat4;
using plat::Mat4A16;
using plat::Quat;
using plat::Vec2;
using plat::Vec3;
using plat::Vec4;

// Each source file holds its own copy, built before anything else runs.
static const Vec3 g_vAxisX(1.0f, 0.0f, 0.0f);
static const Vec3 g_vAxisY(0.0f, 1.0f, 0.0f);  // world up
static const Vec3 g_vAxisZ(0.0f, 0.0f, 1.0f);
static const Vec3 g_vZero(0.0f, 0.0f, 0.0f);
static const Vec3 g_vGravity(0.0f, -0.25f, 0.0f);
