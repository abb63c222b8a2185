/*
 * Checks the row-vector, left-handed maths helpers against hand-worked figures: normalising,
 * rotations about fixed and arbitrary axes, the order of matrix products, quaternion conversion,
 * inversion and interpolation, the perspective and look-at matrices, the general inverse and
 * colour packing. Matrices built by different routes are compared element by element within a
 * tolerance, while results that should come out exact, such as translated points and packed
 * colours, are compared exactly.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "platform/maths/Maths.h"

using namespace plat;

namespace {

// Walks the sixteen floats in storage order so that a failure names the element index; the default
// 1e-5 absorbs rounding in sine and cosine products.
void ExpectNear(const Mat4& a, const Mat4& b, float eps = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.data()[i], b.data()[i], eps) << "element " << i;
}

TEST(Maths, NormalizeTinyVectorGivesZero) {
    EXPECT_EQ(Normalize(Vec3(0, 0, 0)), Vec3(0, 0, 0));
    EXPECT_EQ(Normalize(Vec3(1e-20f, 0, 0)), Vec3(0, 0, 0));  // squared length underflows
    // A 3-4-5 triangle: length 5, so the unit vector is (0.6, 0, 0.8).
    const Vec3 n = Normalize(Vec3(3, 0, 4));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST(Maths, RowVectorsAndLeftHandedRotation) {
    // About +y by 90 degrees: +z (forward) turns to +x (right) in a left-handed frame.
    const Vec3 v = TransformCoord(Vec3(0, 0, 1), MatRotationY(kHalfPi));
    EXPECT_NEAR(v.x, 1, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
    // Translation lives in row 3 and applies to points, not to directions.
    const Mat4 t = MatTranslation(1, 2, 3);
    EXPECT_EQ(TransformCoord(Vec3(0, 0, 0), t), Vec3(1, 2, 3));
    EXPECT_EQ(TransformNormal(Vec3(0, 0, 1), t), Vec3(0, 0, 1));
    // Product order: scale then translate.
    EXPECT_EQ(TransformCoord(Vec3(1, 1, 1), MatScaling(2, 2, 2) * t), Vec3(3, 4, 5));
}

TEST(Maths, RotationAxisAgreesWithAxisRotationsAndMouseLook) {
    // The axis need not be unit length: (0, 2, 0) must give the same matrix as the plain rotation
    // about y.
    ExpectNear(MatRotationAxis(Vec3(0, 2, 0), 0.7f), MatRotationY(0.7f));
    ExpectNear(MatRotationAxis(Vec3(1, 0, 0), -0.3f), MatRotationX(-0.3f));
    ExpectNear(MatRotationAxis(Vec3(0, 0, 1), 1.1f), MatRotationZ(1.1f));
    const float p = 0.4f, y = 1.2f;
    // With row vectors, X(p) * Y(y) pitches first and then yaws, so the third row is where forward
    // +z ends up: (cos p sin y, -sin p, cos p cos y).
    const Mat4 m = MatRotationX(p) * MatRotationY(y);
    EXPECT_NEAR(m._31, std::cos(p) * std::sin(y), 1e-6);
    EXPECT_NEAR(m._32, -std::sin(p), 1e-6);
    EXPECT_NEAR(m._33, std::cos(p) * std::cos(y), 1e-6);
}

TEST(Maths, QuaternionMatchesAxisRotationAndComposes) {
    const Vec3 axis = Normalize(Vec3(1, 2, -0.5f));
    ExpectNear(MatRotationQuat(QuatRotationAxis(axis, 0.9f)), MatRotationAxis(axis, 0.9f));
    const Quat a = QuatRotationAxis(Vec3(0, 1, 0), 0.5f), b = QuatRotationAxis(Vec3(1, 0, 0), 0.25f);
    ExpectNear(MatRotationQuat(QuatMultiply(a, b)), MatRotationQuat(a) * MatRotationQuat(b));
    const Quat back = QuatFromMatrix(MatRotationQuat(a));
    // A quaternion and its negation give the same rotation, so the round trip is judged by |dot|
    // near 1 rather than by equality.
    EXPECT_NEAR(std::fabs(QuatDot(back, a)), 1.0f, 1e-5);
}

TEST(Maths, QuaternionInverseAndSlerp) {
    const Quat q(0.2f, -0.4f, 0.1f, 0.8f);
    const Quat inv = QuatInverse(q);
    const Quat id = QuatMultiply(q, inv);
    EXPECT_NEAR(id.w, 1, 1e-6);
    EXPECT_NEAR(id.x, 0, 1e-6);
    // The zero quaternion is expected to come back as zero from inversion.
    EXPECT_EQ(QuatInverse(Quat(0, 0, 0, 0)), Quat(0, 0, 0, 0));

    // Both rotations are about y, at angles 0 and 1, so halfway must equal a 0.5 rotation about y.
    const Quat a = QuatRotationAxis(Vec3(0, 1, 0), 0.0f), b = QuatRotationAxis(Vec3(0, 1, 0), 1.0f);
    const Quat half = QuatSlerp(a, b, 0.5f);
    ExpectNear(MatRotationQuat(half), MatRotationY(0.5f));
    // The shorter arc is taken when the inputs lie in opposite hemispheres.
    const Quat negB(-b.x, -b.y, -b.z, -b.w);
    ExpectNear(MatRotationQuat(QuatSlerp(a, negB, 0.5f)), MatRotationY(0.5f));
    // s outside [0, 1] extrapolates.
    ExpectNear(MatRotationQuat(QuatSlerp(a, b, 2.0f)), MatRotationY(2.0f), 1e-4f);
}

TEST(Maths, LookAtAndPerspectiveFigures) {
    // With these inputs, _22 = 1/tan(0.6981317/2) = 2.7475, _11 = _22/1.5 = 1.8317, _33 =
    // 10000/(10000-0.25) = 1.000025 and _43 = -0.25 * _33 = -0.2500063.
    const Mat4 proj = MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f);
    EXPECT_NEAR(proj._22, 2.7474774f, 1e-5);
    EXPECT_NEAR(proj._11, 1.8316516f, 1e-5);
    EXPECT_NEAR(proj._33, 1.0000250f, 1e-6);
    EXPECT_NEAR(proj._43, -0.2500063f, 1e-6);
    EXPECT_EQ(proj._34, 1.0f);
    // Looking down +z from the origin is the identity view.
    ExpectNear(MatLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(0, 1, 0)), MatIdentity());
    // The eye at (1,2,3) looks along +x, so the target 3 units ahead lands at x 0, z 3 in view
    // space.
    const Mat4 view = MatLookAtLH(Vec3(1, 2, 3), Vec3(4, 2, 3), Vec3(0, 1, 0));
    const Vec3 at = TransformCoord(Vec3(4, 2, 3), view);
    EXPECT_NEAR(at.x, 0, 1e-5);
    EXPECT_NEAR(at.z, 3, 1e-5);
}

TEST(Maths, InverseAndColours) {
    const Mat4 m = MatRotationAxis(Vec3(1, 1, 0), 0.3f) * MatTranslation(4, -2, 7);
    Mat4 inv;
    ASSERT_TRUE(MatInverse(m, &inv));
    ExpectNear(m * inv, MatIdentity());
    // This matrix is passed as zero, so MatInverse must report failure.
    Mat4 zero;
    EXPECT_FALSE(MatInverse(zero, &inv));

    // Channels are clamped to [0, 1], scaled to 255 and packed as alpha, red, green, blue: 2.0
    // gives FF, -1.0 gives 00, 0.5 gives 80 (127.5 rounded up), alpha 0.0 gives 00.
    struct Case { ColorF c; Argb want; } cases[] = {
        {{1.0f, 0.0f, 0.5f, 1.0f}, 0xFFFF0080u},
        {{2.0f, -1.0f, 0.8f, 0.0f}, 0x00FF00CCu},  // 0.8 -> 204
    };
    for (const auto& c : cases) EXPECT_EQ(ToArgb(c.c), c.want);
}

}  // namespace
