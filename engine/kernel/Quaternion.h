#pragma once
#include "engine/kernel/MathTypes.h"

// The row-vector matrix of q: v x M equals rotating v by q. Translation 0.
void MakeMatrixFromQuaternion(SMatrix44& out, const SQuat& q);
// Writes only the upper 3 x 3 block of m.
void SetMatrixRotationFromQuaternion(SMatrix44& m, const SQuat& q);
// From the rotation block of m.
void MakeQuaternionFromMatrix(SQuat& out, const SMatrix44& m);
// Rotation about X, then Y, then Z, as MakeMatrixFromEulerXYZ.
void MakeQuaternionFromEuler(SQuat& out, float x, float y, float z);
void GetEulerFromQuaternion(const SQuat& q, SVec3& out);
// out = b a: rotating by out applies a first, then b.
void MultiplyQuaternions(SQuat& out, const SQuat& a, const SQuat& b);
void RotateVec3ByQuaternion(SVec3& out, const SVec3& v, const SQuat& q);
// q0 at t = 0, q1 at t = 1, along the shorter arc; not renormalised.
void SlerpQuaternions(const SQuat& q1, const SQuat& q0, SQuat& out, float t);
void LerpQuaternions(const SQuat& q1, const SQuat& q0, SQuat& out, float t);
// out.x = pitch, out.y = heading, out.z = roll.
void GetHeadingPitchRollFromQuaternion(SVec3& out, const SQuat& q);
