#pragma once
#include "engine/kernel/MathTypes.h"

float GetVec3LengthSq(const SVec3& v);
// Length of (x, y) only.
float GetVec2Length(const SVec3& v);
// out = b x a: note the order, callers rely on it.
void CrossVec3(SVec3& out, const SVec3& a, const SVec3& b);
// Normalises v.xyz in place, then copies all four floats of v to out
// (w carried through). A zero vector stays zero.
void NormalizeVec3(SVec4& v, SVec4& out);
// As NormalizeVec3, also storing the length before normalising.
void NormalizeVec3WithLength(SVec4& v, SVec4& out, float& length);
// out = v / |v|, v unchanged. A zero vector gives zero.
void NormalizeVec3To(const SVec3& v, SVec3& out);
