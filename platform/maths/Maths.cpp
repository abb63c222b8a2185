/*
 * Implements the colour packing, vector, matrix and quaternion maths declared in the header.
 * Matrices are row-major and points are row vectors, so a point goes to p * M, translation sits in
 * _41.._43, and MatMultiply(a, b) applies a first. The rotation builders, MatRotationQuat and
 * QuatFromMatrix share one convention: QuatRotationAxis about z gives a quaternion that
 * MatRotationQuat turns into MatRotationZ's matrix. Vectors and quaternions with a squared length
 * below FLT_MIN, or a NaN length, become zero instead of being divided.
 */
#include "platform/maths/Maths.h"

#include <cfloat>
#include <cmath>

namespace plat {

Argb ToArgb(const ColorF& c) {
    auto ch = [](float v) -> uint32_t {
        if (v >= 1.0f) return 255;
        if (v <= 0.0f) return 0;
        // Adding 0.5 before truncating rounds to the nearest byte: 0.5 * 255 = 127.5, plus 0.5
        // gives 128.
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    // Alpha is passed first so that it lands in the top byte of 0xAARRGGBB, although ColorF stores
    // it last.
    return MakeArgb(ch(c.a), ch(c.r), ch(c.g), ch(c.b));
}

ColorF FromArgb(Argb c) {
    const float k = 1.0f / 255.0f;
    // Byte 24 becomes alpha, 16 red, 8 green and 0 blue, listed in ColorF's r, g, b, a order. A
    // byte of 128 gives 0.502, and ToArgb turns that back into 128.
    return {((c >> 16) & 0xFF) * k, ((c >> 8) & 0xFF) * k, (c & 0xFF) * k, ((c >> 24) & 0xFF) * k};
}

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float LengthSq(const Vec3& v) { return Dot(v, v); }
float Length(const Vec3& v) { return std::sqrt(LengthSq(v)); }

Vec3 Normalize(const Vec3& v) {
    const float len2 = LengthSq(v);
    // The test is negated rather than written as len2 < FLT_MIN because every comparison with NaN
    // is false, so a NaN length also takes the zero path.
    if (!(len2 >= FLT_MIN)) return {};
    return v / std::sqrt(len2);
}

// s is not clamped: s = 0 gives a, s = 1 gives b, and s = 2 extrapolates past b.
Vec3 Lerp(const Vec3& a, const Vec3& b, float s) { return a + (b - a) * s; }

Vec4 Transform(const Vec4& v, const Mat4& m) {
    // Each output component is the dot product of v with one column of m, so v.w scales row 4: w =
    // 1 adds the translation and w = 0 ignores it.
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + v.w * m._41,
            v.x * m._12 + v.y * m._22 + v.z * m._32 + v.w * m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + v.w * m._43,
            v.x * m._14 + v.y * m._24 + v.z * m._34 + v.w * m._44};
}

Vec3 TransformCoord(const Vec3& v, const Mat4& m) {
    const Vec4 r = Transform(Vec4(v.x, v.y, v.z, 1.0f), m);
    // With w = 0 the raw result is returned. For an affine matrix (_14 = _24 = _34 = 0, _44 = 1),
    // w stays 1 and the division changes nothing.
    if (r.w == 0.0f) return {r.x, r.y, r.z};
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 TransformNormal(const Vec3& v, const Mat4& m) {
    // Only the upper 3x3 is used, so row 4 (the translation) has no effect.
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

Mat4 MatIdentity() { return Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

Mat4 MatMultiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    // r(i, j) is row i of a dotted with column j of b, so p * (a * b) equals (p * a) * b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const { return MatMultiply(*this, o); }

bool Mat4::operator==(const Mat4& o) const {
    // Compares all 16 contiguous floats exactly, so any NaN element makes the matrices unequal.
    for (int i = 0; i < 16; ++i)
        if (data()[i] != o.data()[i]) return false;
    return true;
}

Mat4 MatTranspose(const Mat4& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = m(j, i);
    return r;
}

bool MatInverse(const Mat4& m, Mat4* out, float* determinant) {
    // Cofactor expansion in double precision.
    double a[16], inv[16];
    // a[4 * r + c] is row r, column c, because data() walks the matrix row by row.
    for (int i = 0; i < 16; ++i) a[i] = m.data()[i];
    // inv collects the adjugate, that is the transposed cofactors, in the same data() order.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along row 1 using the cofactors already held in inv[0], inv[4], inv[8] and inv[12].
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // The determinant is reported even when the function returns false, so the caller can see a
    // zero or non-finite value.
    if (determinant) *determinant = static_cast<float>(det);
    // Only an exact zero or a non-finite determinant is rejected. For MatScaling(2, 2, 2), det = 8
    // and inv[0] = 4, which gives 0.5 on the diagonal.
    if (det == 0.0 || !std::isfinite(det)) return false;
    // out is written only here, after the check, and is dereferenced without a null test, so it
    // must point to a matrix.
    for (int i = 0; i < 16; ++i) out->data()[i] = static_cast<float>(inv[i] / det);
    return true;
}

Mat4 MatTranslation(float x, float y, float z) {
    Mat4 m = MatIdentity();
    // A row vector (x, y, z, 1) picks up row 4, so these three elements are added to every point.
    m._41 = x; m._42 = y; m._43 = z;
    return m;
}

Mat4 MatScaling(float x, float y, float z) {
    Mat4 m = MatIdentity();
    m._11 = x; m._22 = y; m._33 = z;
    return m;
}

Mat4 MatRotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // Row 2 is (0, c, s), so at angle pi/2 the +y axis turns to +z.
    return Mat4(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

Mat4 MatRotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // Row 3 is (s, 0, c), so at angle pi/2 the +z axis turns to +x.
    return Mat4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

Mat4 MatRotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // Row 1 is (c, s, 0), so at angle pi/2 the +x axis turns to +y.
    return Mat4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

Mat4 MatRotationAxis(const Vec3& axis, float a) {
    const Vec3 v = Normalize(axis);
    // A zero axis normalises to (0, 0, 0), which leaves c on the diagonal and zeros elsewhere: a
    // uniform scale by cos a.
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    return Mat4(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0,
                0, 0, 0, 1);
}

Mat4 MatRotationQuat(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The formula yields a pure rotation only for a unit q. The identity (0, 0, 0, 1) gives the
    // identity matrix.
    return Mat4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                0, 0, 0, 1);
}

Mat4 MatLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    // z is the facing, x = up cross z is the right axis, and y is the recomputed up. The axes are
    // stored as columns, which inverts the camera's orientation, and row 4 moves the eye to the
    // origin. If up is parallel to at - eye, both x and y come out zero.
    const Vec3 z = Normalize(at - eye);
    const Vec3 x = Normalize(Cross(up, z));
    const Vec3 y = Cross(z, x);
    return Mat4(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1);
}

Mat4 MatPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
    // ys = cot(fovy / 2). The depth terms map view z = zn to (zn * q - zn * q) / zn = 0 and z = zf
    // to q * (zf - zn) / zf = 1, and _34 = 1 copies view z into w for the divide.
    const float ys = 1.0f / std::tan(fovy / 2.0f);
    const float xs = ys / aspect;
    const float q = zf / (zf - zn);
    return Mat4(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
}

Mat4 MatOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
    // Maps x in [l, r] and y in [b, t] to [-1, 1], and z in [zn, zf] to [0, 1]. For x = l: 2l / (r
    // - l) + (l + r) / (l - r) = -1.
    return Mat4(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0,
                (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
}

Quat QuatIdentity() { return {0, 0, 0, 1}; }

float QuatDot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

Quat QuatNormalize(const Quat& q) {
    const float n2 = QuatDot(q, q);
    // A zero or NaN norm gives the zero quaternion, not the identity.
    if (!(n2 >= FLT_MIN)) return {0, 0, 0, 0};
    const float k = 1.0f / std::sqrt(n2);
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

Quat QuatInverse(const Quat& q) {
    const float n2 = QuatDot(q, q);
    if (!(n2 >= FLT_MIN)) return {0, 0, 0, 0};
    // For a unit q this is the conjugate, and QuatMultiply(q, QuatInverse(q)) gives (0, 0, 0, 1).
    return {-q.x / n2, -q.y / n2, -q.z / n2, q.w / n2};
}

Quat QuatMultiply(const Quat& a, const Quat& b) {
    // Product b * a in Hamilton form, so that the result rotates by a first, then b
    // (the order matrices built from them multiply in).
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Quat QuatRotationAxis(const Vec3& axis, float angle) {
    const Vec3 v = Normalize(axis);
    const float s = std::sin(angle / 2), c = std::cos(angle / 2);
    // The half angle is used: a rotation of pi about z gives (0, 0, 1, 0).
    return {v.x * s, v.y * s, v.z * s, c};
}

Quat QuatFromMatrix(const Mat4& m) {
    // For a unit quaternion, trace = 4w^2 - 1, so trace > 0 makes s = 4w at least 2. Otherwise the
    // branch for the largest diagonal element divides by the largest of 4x, 4y or 4z. The identity
    // matrix gives trace 3, s = 4 and w = 1.
    const float trace = m._11 + m._22 + m._33;
    Quat q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s};
    } else if (m._11 > m._22 && m._11 > m._33) {
        const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2;
        q = {0.25f * s, (m._12 + m._21) / s, (m._31 + m._13) / s, (m._23 - m._32) / s};
    } else if (m._22 > m._33) {
        const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2;
        q = {(m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s};
    } else {
        const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2;
        q = {(m._31 + m._13) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s};
    }
    return q;
}

Quat QuatSlerp(const Quat& q0, const Quat& q1in, float s) {
    Quat q1 = q1in;
    float cosom = QuatDot(q0, q1);
    // q and -q are the same rotation, so flipping q1 makes the blend take the shorter arc.
    if (cosom < 0) {
        cosom = -cosom;
        q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
    }
    float k0, k1;
    // When the inputs are nearly equal, sin(omega) is close to 0, so plain linear weights replace
    // the division. The clamp keeps a dot that rounds above 1 inside acos's domain.
    if (1.0f - cosom > 1e-5f) {
        const float omega = std::acos(cosom > 1.0f ? 1.0f : cosom);
        const float sinom = std::sin(omega);
        // q0 = identity and q1 = 90 degrees about z give cosom = 0.7071 and omega = pi/4. At s =
        // 0.5, k0 = k1 = 0.5412, which yields (0, 0, 0.3827, 0.9239), a 45 degree turn.
        k0 = std::sin((1.0f - s) * omega) / sinom;
        k1 = std::sin(s * omega) / sinom;
    } else {
        k0 = 1.0f - s;
        k1 = s;
    }
    // The result is not renormalised, so the linear branch can return a quaternion slightly
    // shorter than unit length.
    return {k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z, k0 * q0.w + k1 * q1.w};
}

}  // namespace plat
