#pragma once
#include <cstdint>

// The maths records every part of the engine shares. Row vectors multiplied
// on the left (p' = p x M), so A x B applies A first; left-handed rotations;
// radians; single-precision floats; y is up.

struct SVec3
{
    float x, y, z;
};

struct SVec4
{
    float x, y, z, w;
};

// Row-major: element (row r, column c) is m[4 * r + c]. The upper 3 x 3 block
// is rotation and scale, m[12..14] the translation.
struct SMatrix44
{
    float m[16];
};

// Vector part first, scalar part last; rotates v as q v q*.
struct SQuat
{
    float x, y, z, w;
};

// Each channel in 0..1; packed form is 0xAARRGGBB.
struct SColorF
{
    float r, g, b, a;
};
