// Value types and maths for positions, directions, rotations and colours.
// Conventions: row vectors, row-major matrices, left-handed coordinates.
// A point p goes to p * M; a world matrix's row 2 is the facing, row 3 the position.
#pragma once

#include <cstdint>

namespace plat {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
};
constexpr Vec3 operator*(float s, const Vec3& v) { return v * s; }

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Row-major 4x4 matrix; element _rc is row r, column c (1-based as the usual names).
struct Mat4 {
    float _11 = 0, _12 = 0, _13 = 0, _14 = 0;
    float _21 = 0, _22 = 0, _23 = 0, _24 = 0;
    float _31 = 0, _32 = 0, _33 = 0, _34 = 0;
    float _41 = 0, _42 = 0, _43 = 0, _44 = 0;

    constexpr Mat4() = default;
    constexpr Mat4(float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24,
                   float a31, float a32, float a33, float a34, float a41, float a42, float a43, float a44)
        : _11(a11), _12(a12), _13(a13), _14(a14), _21(a21), _22(a22), _23(a23), _24(a24),
          _31(a31), _32(a32), _33(a33), _34(a34), _41(a41), _42(a42), _43(a43), _44(a44) {}

    float* data() { return &_11; }
    const float* data() const { return &_11; }
    float& operator()(int r, int c) { return data()[r * 4 + c]; }
    float operator()(int r, int c) const { return data()[r * 4 + c]; }
    Vec3 Row(int r) const { return {(*this)(r, 0), (*this)(r, 1), (*this)(r, 2)}; }
    void SetRow(int r, const Vec3& v) { (*this)(r, 0) = v.x; (*this)(r, 1) = v.y; (*this)(r, 2) = v.z; }
    Mat4 operator*(const Mat4& o) const;
    bool operator==(const Mat4& o) const;
};
static_assert(sizeof(Mat4) == 64);

// The same matrix on a 16-byte boundary, for members that are handed to SIMD code.
struct alignas(16) Mat4A16 : Mat4 {
    Mat4A16() = default;
    Mat4A16(const Mat4& m) : Mat4(m) {}
    Mat4A16& operator=(const Mat4& m) { Mat4::operator=(m); return *this; }
};
static_assert(sizeof(Mat4A16) == 64 && alignof(Mat4A16) == 16);

struct ColorF {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr ColorF() = default;
    constexpr ColorF(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// 32-bit colour, 0xAARRGGBB.
using Argb = uint32_t;
constexpr Argb MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// Each channel: >= 1 gives 255, <= 0 gives 0, else channel * 255 + 0.5 truncated.
Argb ToArgb(const ColorF& c);
ColorF FromArgb(Argb c);

// Vectors.
float Dot(const Vec3& a, const Vec3& b);
Vec3 Cross(const Vec3& a, const Vec3& b);
float LengthSq(const Vec3& v);
float Length(const Vec3& v);
// A vector whose squared length is below the smallest normal float normalises to zero.
Vec3 Normalize(const Vec3& v);
Vec3 Lerp(const Vec3& a, const Vec3& b, float s);
// (x, y, z, 1) * M, then divided by w.
Vec3 TransformCoord(const Vec3& v, const Mat4& m);
// (x, y, z, 0) * M: directions, no translation.
Vec3 TransformNormal(const Vec3& v, const Mat4& m);
Vec4 Transform(const Vec4& v, const Mat4& m);

// Matrices.
Mat4 MatIdentity();
Mat4 MatMultiply(const Mat4& a, const Mat4& b);  // a then b for row vectors
Mat4 MatTranspose(const Mat4& m);
// General inverse; returns false (and leaves *out alone) for a singular matrix.
bool MatInverse(const Mat4& m, Mat4* out, float* determinant = nullptr);
Mat4 MatTranslation(float x, float y, float z);
Mat4 MatScaling(float x, float y, float z);
Mat4 MatRotationX(float angle);
Mat4 MatRotationY(float angle);
Mat4 MatRotationZ(float angle);
// Rotation about an axis through the origin; the axis is normalised first.
Mat4 MatRotationAxis(const Vec3& axis, float angle);
Mat4 MatRotationQuat(const Quat& q);
Mat4 MatLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Mat4 MatPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
Mat4 MatOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);

// Quaternions (x, y, z, w).
Quat QuatIdentity();
float QuatDot(const Quat& a, const Quat& b);
Quat QuatNormalize(const Quat& q);
// conj(q) / |q|^2; the zero quaternion stays zero.
Quat QuatInverse(const Quat& q);
Quat QuatMultiply(const Quat& a, const Quat& b);  // rotation a then b
Quat QuatRotationAxis(const Vec3& axis, float angle);
Quat QuatFromMatrix(const Mat4& m);
// Spherical interpolation along the shorter arc (q1 negated when the dot is negative),
// linear when the inputs are almost equal; s is not clamped.
Quat QuatSlerp(const Quat& q0, const Quat& q1, float s);

}  // namespace plat
