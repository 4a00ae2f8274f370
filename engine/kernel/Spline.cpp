/*
 * Evaluates chains of cubic Bezier or straight segments stored as flat floats, where the whole
 * part of a parameter picks the segment and the fraction the place on it. Points, tangents and
 * curvature come straight from the control points. Distances along a cubic spline need
 * BuildSplineLengthTable first: the table gives the length up to each segment, and Simpson sums
 * over the speed polynomial give the part inside one. The nearest-point search looks for roots of
 * a polynomial in each segment and carries the best squared distance from one to the next.
 */
#include "engine/kernel/Spline.h"

#include "engine/kernel/Polynomial.h"

#include <cmath>

namespace
{
constexpr uint32_t LENGTH_SPACING = 4; // floats between the points the arc-length code reads
// Stands for an infinite radius where the path does not bend or has no segments.
constexpr float STRAIGHT_RADIUS = 2e30f;

// The four control points of a segment. A polyline segment is raised to the
// cubic with the same line, so that one set of formulas serves both.
struct SCubic
{
    SVec3 P[4];
};

SVec3 ReadPoint(const float* p, uint32_t stride)
{
    SVec3 v = {0.0f, 0.0f, 0.0f};
    if (stride > 0)
        v.x = p[0];
    if (stride > 1)
        v.y = p[1];
    if (stride > 2)
        v.z = p[2];
    return v;
}

SVec3 Add(const SVec3& a, const SVec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVec3 Sub(const SVec3& a, const SVec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVec3 Scale(const SVec3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const SVec3& a, const SVec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float DistSq(const SVec3& a, const SVec3& b)
{
    const SVec3 d = Sub(a, b);
    return Dot(d, d);
}

SCubic ReadCubic(const float* segment, uint32_t stride, uint32_t step)
{
    SCubic c;
    if (step == SPLINE_STEP_CUBIC)
    {
        for (uint32_t i = 0; i < 4; ++i)
            c.P[i] = ReadPoint(segment + i * stride, stride);
        return c;
    }
    // Inner points at one and two thirds keep the speed even: a line from 0 to 9 becomes 0, 3, 6,
    // 9, whose tangent is 9 at every u.
    const SVec3 a = ReadPoint(segment, stride);
    const SVec3 b = ReadPoint(segment + stride, stride);
    const SVec3 third = Scale(Sub(b, a), 1.0f / 3.0f);
    c.P[0] = a;
    c.P[1] = Add(a, third);
    c.P[2] = Sub(b, third);
    c.P[3] = b;
    return c;
}

SVec3 CubicPoint(const SCubic& c, float u)
{
    const float v = 1.0f - u;
    const float b0 = v * v * v, b1 = 3.0f * u * v * v, b2 = 3.0f * u * u * v, b3 = u * u * u;
    return Add(Add(Scale(c.P[0], b0), Scale(c.P[1], b1)), Add(Scale(c.P[2], b2), Scale(c.P[3], b3)));
}

// The weights are the derivatives of those in CubicPoint and add up to 0. The result is not
// normalised: at u = 0 it is 3 (P1 - P0).
SVec3 CubicTangent(const SCubic& c, float u)
{
    const float v = 1.0f - u;
    const float b0 = -3.0f * v * v, b1 = 3.0f * v * (1.0f - 3.0f * u), b2 = 3.0f * u * (2.0f - 3.0f * u),
                b3 = 3.0f * u * u;
    return Add(Add(Scale(c.P[0], b0), Scale(c.P[1], b1)), Add(Scale(c.P[2], b2), Scale(c.P[3], b3)));
}

SVec3 CubicSecond(const SCubic& c, float u)
{
    const SVec3 first = Add(Sub(c.P[2], Scale(c.P[1], 2.0f)), c.P[0]);
    const SVec3 second = Add(Sub(c.P[3], Scale(c.P[2], 2.0f)), c.P[1]);
    return Add(Scale(first, 6.0f * (1.0f - u)), Scale(second, 6.0f * u));
}

// The segment holding t for the tangent and curvature: floor(t), held to the
// last segment at the end.
uint32_t SegmentIndexFor(float t, uint32_t segments)
{
    // Written so that a NaN also ends up in segment 0. The caller must have at least one segment,
    // or segments - 1 would wrap around.
    if (!(t >= 0.0f))
        return 0;
    if (t >= static_cast<float>(segments))
        return segments - 1;
    const uint32_t k = static_cast<uint32_t>(t);
    return k < segments ? k : segments - 1;
}

// --- Polynomial helpers for the arc-length code -------------------------

void ClearPolynomial(SPolynomial& p, uint32_t flags)
{
    // The flags carry the degree, and POLYNOMIAL_SQRT when the value wanted is the root of the
    // polynomial.
    p.Flags = flags;
    for (float& c : p.Coeffs)
        c = 0.0f;
    p.IntervalStart = 0.0f;
    p.IntervalEnd = 1.0f;
}

// Q(w) = |B'(w)|^2 of the segment whose points lie 4 floats apart.
void MakeSpeedSquared(const float* segment, float q[5])
{
    SVec3 P[4];
    for (uint32_t i = 0; i < 4; ++i)
        P[i] = ReadPoint(segment + i * LENGTH_SPACING, 3);
    const SVec3 d0 = Sub(P[1], P[0]), d1 = Sub(P[2], P[1]), d2 = Sub(P[3], P[2]);
    // B'(w) = a + b w + c w^2
    const SVec3 a = Scale(d0, 3.0f);
    const SVec3 b = Scale(Sub(d1, d0), 6.0f);
    const SVec3 c = Scale(Add(Sub(d0, Scale(d1, 2.0f)), d2), 3.0f);
    // The dot products of a + b w + c w^2 with itself, gathered by power of w. Points at 0, 3, 6,
    // 9 on a line give a = 9 and b = c = 0, so Q is 81 and the speed 9.
    q[0] = Dot(a, a);
    q[1] = 2.0f * Dot(a, b);
    q[2] = Dot(b, b) + 2.0f * Dot(a, c);
    q[3] = 2.0f * Dot(b, c);
    q[4] = Dot(c, c);
}

void MakeSpeed(const float q[5], SPolynomial& speed)
{
    ClearPolynomial(speed, 4 | POLYNOMIAL_SQRT);
    for (int i = 0; i < 5; ++i)
        speed.Coeffs[i] = q[i];
}

// r = q(alpha + beta w), degree 4, by Horner over polynomials.
void ComposeLinear(const float q[5], float alpha, float beta, float r[5])
{
    for (int i = 0; i < 5; ++i)
        r[i] = 0.0f;
    // Each round multiplies r by (alpha + beta w) and adds the next coefficient. The inner loop
    // runs downwards because r[i] needs the old r[i - 1]. For q = w^2, alpha 1 and beta 0.5 the
    // result is 1 + w + 0.25 w^2.
    r[0] = q[4];
    for (int k = 3; k >= 0; --k)
    {
        for (int i = 4; i >= 1; --i)
            r[i] = r[i] * alpha + r[i - 1] * beta;
        r[0] = r[0] * alpha + q[k];
    }
}

// The square root of factor (w - a)^2 r(w): the degree-6 record whose root is
// (w - a) sqrt(factor r(w)) for w >= a.
void MakeScaledRootTerm(const float r[5], float a, float factor, SPolynomial& out)
{
    ClearPolynomial(out, 6 | POLYNOMIAL_SQRT);
    // The coefficients of factor (w - a)^2. Multiplied into the degree-4 r they give degree 6,
    // which is why the flags say 6.
    const float sq[3] = {a * a * factor, -2.0f * a * factor, factor};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            out.Coeffs[i + j] += r[i] * sq[j];
}

float Simpson(const SPolynomial& speed, float a, float b)
{
    const float va = EvaluatePolynomial(speed, a, false);
    const float vm = EvaluatePolynomial(speed, 0.5f * (a + b), false);
    const float vb = EvaluatePolynomial(speed, b, false);
    return (b - a) * (va + 4.0f * vm + vb) / 6.0f;
}

// Calls visit(a, b) for each piece of [0, 1] split at the extrema of the
// speed and at the midpoints between them, until visit returns true.
template <class F> void WalkPieces(const SPolynomial& speed, F visit)
{
    float splits[POLYNOMIAL_MAX_ROOTS + 1];
    // With no extremum the pieces are 0 to 0.5, 0.5 to 0.75 and 0.75 to 1. The array has one place
    // more than the roots need, for the closing 1. Length and inverse both walk these pieces, so
    // their sums agree; a change to the splitting has to serve both.
    uint32_t n = FindPolynomialExtrema(speed, splits, 0.0001f);
    if (n == 0)
    {
        splits[0] = 0.5f;
        n = 1;
    }
    splits[n] = 1.0f;
    auto capped = [](float v) { return v < 1.0f ? v : 1.0f; };
    if (visit(0.0f, capped(splits[0])))
        return;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float mid = capped(0.5f * (splits[i] + splits[i + 1]));
        if (visit(capped(splits[i]), mid))
            return;
        if (visit(mid, capped(splits[i + 1])))
            return;
    }
}

// The w in [a, b] at which Simpson's rule over [a, w] gives needed.
float SolveWithinPiece(const float q[5], const SPolynomial& speed, float a, float b, float needed)
{
    // (w - a) v(a) / 6 as a plain line, then 4 (w - a) v((a + w) / 2) / 6 and
    // (w - a) v(w) / 6 each as the root of (w - a)^2 / 36 times Q, expanded.
    SPolynomial terms[3];
    const float va = EvaluatePolynomial(speed, a, false);
    ClearPolynomial(terms[0], 1);
    terms[0].Coeffs[0] = -a * va / 6.0f;
    terms[0].Coeffs[1] = va / 6.0f;
    float half[5];
    // Gives Q((a + w) / 2), the squared speed at the midpoint of [a, w]. Simpson's weight 4/6 goes
    // under the root squared, as 16/36.
    ComposeLinear(q, 0.5f * a, 0.5f, half);
    MakeScaledRootTerm(half, a, 16.0f / 36.0f, terms[1]);
    MakeScaledRootTerm(q, a, 1.0f / 36.0f, terms[2]);
    for (SPolynomial& t : terms)
    {
        t.IntervalStart = a;
        t.IntervalEnd = b;
    }
    const SPolynomialList list = {-needed, 3, terms};
    // The sum functions below work on this current list, which points to locals. The previous one
    // has to be put back before returning, or a dead list would stay current.
    const SPolynomialList* previous = SetCurrentPolynomialList(&list);
    float roots[POLYNOMIAL_MAX_ROOTS];
    float result = a;
    if (FindPolynomialSumRoots(roots, a, b, 0.001f) > 0)
        result = roots[0];
    else if (std::fabs(EvaluatePolynomialSum(b)) < std::fabs(EvaluatePolynomialSum(a)))
        // The expanded terms round differently from the walk's own sums, which
        // can hide a root that lies at the piece's end: s is there, not back
        // at the piece's start.
        result = b;
    SetCurrentPolynomialList(previous);
    return result;
}

// Looks for places where the line from p to the curve is square to the tangent, the roots of (B(u)
// - p) . B'(u). best comes in as the squared distance to beat and is lowered on success; candidate
// is written just when the result is true.
bool NearestInSegment(const float* segment, const SSpline& spline, const SVec3& p, float& best,
                      float& candidate)
{
    const SCubic c = ReadCubic(segment, GetSplineStride(spline), GetSplineStep(spline));
    // B(u) - p = e0 + e1 u + e2 u^2 + e3 u^3 and B'(u) = e1 + 2 e2 u + 3 e3 u^2.
    SVec3 e[4];
    e[0] = Sub(c.P[0], p);
    e[1] = Scale(Sub(c.P[1], c.P[0]), 3.0f);
    e[2] = Scale(Add(Sub(c.P[2], Scale(c.P[1], 2.0f)), c.P[0]), 3.0f);
    e[3] = Sub(Add(Sub(c.P[3], Scale(c.P[2], 3.0f)), Scale(c.P[1], 3.0f)), c.P[0]);
    const SVec3 d[3] = {e[1], Scale(e[2], 2.0f), Scale(e[3], 3.0f)};
    SPolynomial f;
    ClearPolynomial(f, 5);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            f.Coeffs[i + j] += Dot(e[i], d[j]);

    bool taken = false;
    float prev = 0.0f;
    float fPrev = EvaluatePolynomial(f, prev, false);
    for (int step = 1; step <= 5; ++step)
    {
        const float u = 0.2f * static_cast<float>(step);
        const float fu = EvaluatePolynomial(f, u, false);
        // A sign change or a zero means an extremum of the distance in this fifth. For a line from
        // x = 0 to 9 and a point beside x = 4.5, f is 81u - 40.5: -8.1 at 0.4 and 8.1 at 0.6, so
        // the step from 0.6 gives 0.6 - 8.1 / 81 = 0.5.
        if (fPrev * fu <= 0.0f)
        {
            float x = prev;
            const float du = EvaluatePolynomial(f, u, true);
            if (du != 0.0f)
            {
                const float first = u - fu / du;
                if (first >= prev && first <= u)
                    x = first;
            }
            for (int i = 0; i < 5; ++i)
            {
                const float fx = EvaluatePolynomial(f, x, false);
                if (std::fabs(fx) < 0.00001f)
                    break;
                const float dx = EvaluatePolynomial(f, x, true);
                if (dx == 0.0f)
                    break;
                x -= fx / dx;
            }
            SVec3 q;
            EvaluateSpline(segment, spline, x, q);
            const float dist = DistSq(q, p);
            // Roots can also be farthest points; this test drops them, as it does a root at a
            // sample that two neighbouring steps both meet.
            if (dist < best)
            {
                best = dist;
                candidate = x;
                taken = true;
            }
        }
        prev = u;
        fPrev = fu;
    }
    return taken;
}

// One segment of the nearest-point search: its inner candidate, or else its
// end point when that is at least as close.
void SearchSegment(const SSpline& spline, uint32_t d, const SVec3& p, float& best, float& result, bool& found)
{
    float candidate;
    if (NearestInSegment(GetSplineSegment(spline, d), spline, p, best, candidate))
    {
        result = static_cast<float>(d) + candidate;
        found = true;
        return;
    }
    const SVec3 end = ReadPoint(GetSplineSegment(spline, d + 1), GetSplineStride(spline));
    const float dist = DistSq(end, p);
    if (dist <= best)
    {
        best = dist;
        result = static_cast<float>(d + 1);
        found = true;
    }
}
} // namespace

// Neighbouring segments share an end point, hence n - 1: at 3 points a step, 7 points make 2
// segments, and an eighth is left unused. The tests also keep out a division by 0 and a wrap at n
// = 0.
uint32_t GetSplineSegmentCount(const SSpline& s)
{
    const uint32_t step = GetSplineStep(s);
    const uint32_t n = GetSplinePointCount(s);
    if (!s.Points || n == 0 || (step != SPLINE_STEP_POLYLINE && step != SPLINE_STEP_CUBIC))
        return 0;
    return (n - 1) / step;
}

// k may equal the segment count: the result is then the last point, good for reading that one
// point, as SearchSegment does for an end.
const float* GetSplineSegment(const SSpline& s, uint32_t k)
{
    return s.Points + static_cast<size_t>(k) * GetSplineStep(s) * GetSplineStride(s);
}

// With a segment given, t is the place inside it and is used unclamped. With null, t runs over the
// whole spline: 2.25 is segment 2 at 0.25, and a t below 0, past the end or NaN gives the last
// point. The segment used is returned, so that a caller can pass it in again.
const float* EvaluateSpline(const float* segment, const SSpline& spline, float t, SVec3& out)
{
    const uint32_t stride = GetSplineStride(spline);
    float u = t;
    if (!segment)
    {
        const uint32_t segments = GetSplineSegmentCount(spline);
        if (segments == 0)
        {
            // Nothing to interpolate: the one point there is, if any.
            if (spline.Points && GetSplinePointCount(spline) > 0)
                out = ReadPoint(spline.Points, stride);
            else
                out = {0.0f, 0.0f, 0.0f};
            return spline.Points;
        }
        uint32_t k = segments - 1;
        u = 1.0f;
        if (t >= 0.0f && t < static_cast<float>(segments))
        {
            k = static_cast<uint32_t>(t);
            u = t - static_cast<float>(k);
        }
        segment = GetSplineSegment(spline, k);
    }

    SVec3 p;
    if (GetSplineStep(spline) == SPLINE_STEP_CUBIC)
        p = CubicPoint(ReadCubic(segment, stride, SPLINE_STEP_CUBIC), u);
    else
        p = Add(Scale(ReadPoint(segment, stride), 1.0f - u), Scale(ReadPoint(segment + stride, stride), u));
    // Components a narrow stride lacks come out as 0, never as whatever the
    // caller's point held.
    out = p;
    return segment;
}

// The derivative by t, with the length left in. A t past the ends is not clamped: with 4 segments,
// 4.5 extends segment 3 to u = 1.5.
void GetSplineTangent(const SSpline& spline, float t, SVec3& out)
{
    const uint32_t segments = GetSplineSegmentCount(spline);
    if (segments == 0)
    {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    const uint32_t k = SegmentIndexFor(t, segments);
    const SCubic c = ReadCubic(GetSplineSegment(spline, k), GetSplineStride(spline), GetSplineStep(spline));
    out = CubicTangent(c, t - static_cast<float>(k));
}

float GetSplineCurvatureRadius(const SSpline& spline, float t)
{
    const uint32_t segments = GetSplineSegmentCount(spline);
    if (segments == 0)
        return STRAIGHT_RADIUS;
    const uint32_t k = SegmentIndexFor(t, segments);
    const SCubic c = ReadCubic(GetSplineSegment(spline, k), GetSplineStride(spline), GetSplineStep(spline));
    const float u = t - static_cast<float>(k);
    const SVec3 d1 = CubicTangent(c, u);
    const SVec3 d2 = CubicSecond(c, u);
    const float j = Dot(d1, d1);
    const float kk = Dot(d1, d2);
    // The part of the second derivative that is square to the tangent. The radius is |B'|^2 over
    // its length: a tangent (3, 0, 0) and a second derivative (0, 9, 0) give 9 / 9 = 1.
    const SVec3 n = Scale(Sub(Scale(d2, j), Scale(d1, kk)), 1.0f / j);
    const float nLen = std::sqrt(Dot(n, n));
    if (nLen == 0.0f)
        return STRAIGHT_RADIUS;
    return j / nLen;
}

void BuildSplineLengthTable(SSpline& spline)
{
    if (GetSplineStep(spline) != SPLINE_STEP_CUBIC)
        return;
    // A narrower stride would make the 4-float reads run past the points.
    if (GetSplineStride(spline) < LENGTH_SPACING)
        return;
    const uint32_t segments = GetSplineSegmentCount(spline);
    // The spline owns the table until FreeSplineLengthTable. An existing one is refilled in place,
    // so it must be freed first when the number of segments has grown.
    if (!spline.LengthTable)
        spline.LengthTable = new float[segments + 1];
    float* table = spline.LengthTable;
    table[0] = 0.0f;
    // Entry k is the length before segment k: lengths 10 and 12.5 give 0, 10, 22.5, the last being
    // the total.
    for (uint32_t k = 0; k < segments; ++k)
        table[k + 1] = table[k] + GetSegmentLength(GetSplineSegment(spline, k), 1.0f);
}

void FreeSplineLengthTable(SSpline& spline)
{
    delete[] spline.LengthTable;
    spline.LengthTable = nullptr;
}

// The segment must be a cubic with points 4 floats apart. The piece that holds u is cut off there
// and ends the walk, and a u above 1 counts as 1.
float GetSegmentLength(const float* segment, float u)
{
    float q[5];
    MakeSpeedSquared(segment, q);
    SPolynomial speed;
    MakeSpeed(q, speed);
    const float end = u < 1.0f ? u : 1.0f;
    float length = 0.0f;
    WalkPieces(speed,
               [&](float a, float b)
               {
                   if (b > end)
                       b = end;
                   length += Simpson(speed, a, b);
                   return b >= end;
               });
    return length;
}

// The inverse of GetSegmentLength: adds whole pieces while they stay short of s, then solves
// inside the next. At an even speed of 9 cut at 0.5 and 0.75, s = 6 passes the first piece (4.5)
// and needs 1.5 more, which gives 0.5 + 1.5 / 9, about 0.667.
float GetSegmentParamAtLength(const float* segment, float s)
{
    float q[5];
    MakeSpeedSquared(segment, q);
    SPolynomial speed;
    MakeSpeed(q, speed);

    // Rounding in the caller's table can leave s a hair past the segment's own
    // length: that is the segment's end, not its start.
    float result = 1.0f;
    float sum = 0.0f;
    WalkPieces(speed,
               [&](float a, float b)
               {
                   const float piece = Simpson(speed, a, b);
                   if (sum + piece < s)
                   {
                       sum += piece;
                       return false;
                   }
                   const float needed = s - sum;
                   // A remainder under 0.003 is taken as the start of the piece, which spares the
                   // root search.
                   result = std::fabs(needed) < 0.003f ? a : SolveWithinPiece(q, speed, a, b, needed);
                   return true;
               });
    return result;
}

// Gives 0 without a table. A t below 0 or past the end gives the full length, matching the last
// point that EvaluateSpline returns for it.
float GetSplineDistanceAtParam(const SSpline& spline, float t)
{
    if (!spline.LengthTable)
        return 0.0f;
    const uint32_t segments = GetSplineSegmentCount(spline);
    if (!(t >= 0.0f) || t >= static_cast<float>(segments))
        return spline.LengthTable[segments];
    const uint32_t k = static_cast<uint32_t>(t);
    return spline.LengthTable[k] + GetSegmentLength(GetSplineSegment(spline, k), t - static_cast<float>(k));
}

float GetSplineParamAtDistance(const SSpline& spline, float s)
{
    if (!spline.LengthTable)
        return 0.0f;
    const uint32_t segments = GetSplineSegmentCount(spline);
    const float* table = spline.LengthTable;
    if (s >= table[segments])
        return static_cast<float>(segments);
    // With the table 0, 10, 22.5 a distance of 15 is first below entry 2, so the result is 1 plus
    // the place 5 units into segment 1. A distance of exactly 10 falls at the start of segment 1.
    for (uint32_t k = 1; k <= segments; ++k)
        if (s < table[k])
            return static_cast<float>(k - 1) +
                   GetSegmentParamAtLength(GetSplineSegment(spline, k - 1), s - table[k - 1]);
    return static_cast<float>(segments);
}

// Returns -1 and leaves bestDistSq alone when nothing in the segment is closer than the value
// passed in.
float FindNearestInSegment(const float* segment, const SSpline& spline, const SVec3& point, float& bestDistSq)
{
    float candidate;
    return NearestInSegment(segment, spline, point, bestDistSq, candidate) ? candidate : -1.0f;
}

// A negative t0 searches the whole spline; otherwise a few segments around t0 are tried, which
// suits a point that moves little between calls. When nothing matches or beats the start point of
// the first searched segment, found is false and the result is 0.
float FindNearestSplineParam(const SVec3& point, const SSpline& spline, float t0, bool* found, bool closed)
{
    const uint32_t segments = GetSplineSegmentCount(spline);
    bool any = false;
    float result = 0.0f;
    if (segments == 0)
    {
        if (found)
            *found = false;
        return result;
    }

    uint32_t first = 0;
    uint32_t end = segments;
    bool wrap = false;
    if (t0 >= 0.0f)
    {
        const uint32_t k = t0 >= static_cast<float>(segments) ? segments : static_cast<uint32_t>(t0);
        // The search starts one segment early: t0 = 5.3 looks at 4, 5 and 6. Near the start of a
        // closed spline it begins with the last segment and goes on over the seam.
        if (k >= 2)
            first = k - 1;
        else
            first = closed ? segments - 1 : k;
        // A start at the very end still searches the last segment.
        if (first > segments - 1)
            first = segments - 1;
        end = first + 3 < segments ? first + 3 : segments;
        // Fewer than three segments left before the end of a closed spline: of 10 segments, t0 =
        // 9.5 tries 8 and 9, then 0, 1 and 2.
        wrap = closed && segments - first <= 2;
    }

    const uint32_t stride = GetSplineStride(spline);
    // Sets the mark to beat; the start point itself is not recorded as a result.
    float best = DistSq(ReadPoint(GetSplineSegment(spline, first), stride), point);
    for (uint32_t d = first; d < end; ++d)
        SearchSegment(spline, d, point, best, result, any);
    if (wrap)
    {
        // The first point joins as a mark to beat too, since SearchSegment tests inner points and
        // ends but no starts.
        const float startDist = DistSq(ReadPoint(spline.Points, stride), point);
        if (startDist < best)
            best = startDist;
        const uint32_t wrapEnd = segments < 3 ? segments : 3;
        for (uint32_t d = 0; d < wrapEnd; ++d)
            SearchSegment(spline, d, point, best, result, any);
    }
    if (found)
        *found = any;
    return result;
}
