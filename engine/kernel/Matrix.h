#pragma once
#include "engine/kernel/MathTypes.h"

// (x, y, z, 1) x m, all four components written, no division by w.
void TransformPointVec3(SVec4& out, const SMatrix44& m, const SVec3& v);
// out = b x a: b is applied first, then a (note the order).
void MultiplyMatrix4(SMatrix44& out, const SMatrix44& a, const SMatrix44& b);
void TransposeMatrix4To(const SMatrix44& m, SMatrix44& out);
// Rows 0, 1, 2 (first three floats each) times v.x, v.y, v.z; translation untouched.
void ScaleMatrixRows(SMatrix44& m, const SVec3& v);
// All sixteen elements times s.
void ScaleMatrix4(SMatrix44& out, float s, const SMatrix44& m);
// Identity with the upper 3 x 3 block of m.
void ExtractRotationMatrix4(SMatrix44& out, const SMatrix44& m);
void MakeMatrixRotationZ(SMatrix44& out, float angle);
// RotX(x) x RotY(y) x RotZ(z): X applied first.
void MakeMatrixFromEulerXYZ(SMatrix44& out, float x, float y, float z);
// RotX(x) x RotZ(z) x RotY(y).
void MakeMatrixFromEulerXZY(SMatrix44& out, float x, float y, float z);
// General inverse by cofactors; a singular matrix gives non-finite values.
void InvertMatrix4(SMatrix44& out, const SMatrix44& m);
// Row lengths, the Euler angles of MakeMatrixFromEulerXYZ and the
// translation. Angles near (pi, y, pi) fold to (0, x - y, 0).
void DecomposeMatrix4(const SMatrix44& m, SVec3& scale, SVec3& angles, SVec3& translation);
// View space: x along forward, y along the recomputed up, z along the side.
void MakeViewMatrix(const SVec3& up, SMatrix44& out, const SVec3& eye, const SVec3& forward);

// Value forms for building transforms in expressions (Direct3D-style rotations).
SMatrix44 MatrixIdentity();
SMatrix44 MatrixTranslation(float x, float y, float z);
SMatrix44 MatrixRotationX(float angle);
SMatrix44 MatrixRotationY(float angle);
SMatrix44 MatrixRotationZ(float angle);
