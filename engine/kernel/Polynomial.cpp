/*
 * Evaluates polynomials, or their square roots, and finds where a record's derivative or a sum of
 * records crosses zero. Both root searches pass a callable to the same bracketed search, which
 * knows nothing of polynomials. The sum is read through a per-thread pointer, so
 * SetCurrentPolynomialList has to run on the same thread before the sum is evaluated or solved.
 * That pointer does not own the list, which must outlive its use.
 */
#include "engine/kernel/Polynomial.h"

#include <cmath>

namespace
{
thread_local const SPolynomialList* t_CurrentList = nullptr;

uint32_t DegreeOf(const SPolynomial& p)
{
    const uint32_t d = p.Flags & POLYNOMIAL_DEGREE_MASK;
    // The degree field can hold up to 255 while Coeffs has 13 entries, so the cut to 12 keeps the
    // loops inside the array.
    return d > POLYNOMIAL_MAX_DEGREE ? POLYNOMIAL_MAX_DEGREE : d;
}

float PlainValue(const SPolynomial& p, float x)
{
    const uint32_t d = DegreeOf(p);
    float sum = p.Coeffs[0];
    float power = 1.0f;
    for (uint32_t k = 1; k <= d; ++k)
    {
        power *= x;
        sum += p.Coeffs[k] * power;
    }
    return sum;
}

float PlainDerivative(const SPolynomial& p, float x)
{
    const uint32_t d = DegreeOf(p);
    // Coeffs[1] lies above the degree of a constant and must not be read as its slope.
    if (d == 0)
        return 0.0f;
    float sum = p.Coeffs[1];
    float power = 1.0f;
    // For 1 + 2x + 3x^2 at x = 2 the sum starts at 2 and k = 2 adds 2 * 3 * 2, giving 14.
    for (uint32_t k = 2; k <= d; ++k)
    {
        power *= x;
        sum += static_cast<float>(k) * p.Coeffs[k] * power;
    }
    return sum;
}

// Bracketed root search over five equal sub-intervals: false position with a
// forced step whenever the bracket shrinks too little from one side.
template <class F> uint32_t FindBracketedRoots(F g, float start, float end, float tolerance, float* roots)
{
    constexpr int SUBINTERVALS = 5;
    constexpr int STEPS = 5;
    uint32_t count = 0;
    const float width = (end - start) / SUBINTERVALS;
    float lo0 = start;
    float glo0 = g(lo0);
    for (int i = 1; i <= SUBINTERVALS; ++i)
    {
        // The last edge is end itself, so rounding in the multiplication cannot move the search
        // limit.
        const float hi0 = i == SUBINTERVALS ? end : start + width * static_cast<float>(i);
        const float ghi0 = g(hi0);
        // Each sub-interval yields at most one root. A zero product counts as a crossing, so a
        // root exactly on a shared edge is reported by both neighbours.
        if (glo0 * ghi0 <= 0.0f && count < POLYNOMIAL_MAX_ROOTS)
        {
            float lo = lo0, hi = hi0, glo = glo0, ghi = ghi0;
            float best = lo, bestAbs = std::fabs(glo);
            // With g(lo) exactly 0 the start is already the answer; iterating
            // would only divide 0 by 0 when g(hi) is 0 as well.
            bool forced = false;
            float forcedAt = 0.0f;
            for (int step = 0; step < STEPS && bestAbs > 0.0f; ++step)
            {
                // The chord between the bracket ends meets zero here: lo = 0, hi = 1, glo = -1 and
                // ghi = 3 give 1 / 4 = 0.25.
                const float trial = forced ? forcedAt : (lo * ghi - hi * glo) / (ghi - glo);
                forced = false;
                const float gt = g(trial);
                const float absG = std::fabs(gt);
                if (absG < bestAbs)
                {
                    best = trial;
                    bestAbs = absG;
                }
                if (absG < tolerance)
                    break;
                const float w = 0.35f * (hi - lo);
                if ((gt < 0.0f && glo > 0.0f) || (gt > 0.0f && glo < 0.0f))
                {
                    // The trial landed close to hi, so hi barely moves. The next trial goes as far
                    // again beyond it: in a bracket of 0 to 1, a trial at 0.9 forces 0.8. The 0.35
                    // limit keeps that point inside the bracket.
                    if (hi - trial < w)
                    {
                        forced = true;
                        forcedAt = trial - (hi - trial);
                    }
                    hi = trial;
                    ghi = gt;
                }
                else
                {
                    if (trial - lo < w)
                    {
                        forced = true;
                        forcedAt = trial + (trial - lo);
                    }
                    lo = trial;
                    glo = gt;
                }
            }
            roots[count++] = best;
        }
        lo0 = hi0;
        glo0 = ghi0;
    }
    return count;
}
} // namespace

float EvaluatePolynomial(const SPolynomial& p, float x, bool derivative)
{
    const bool root = (p.Flags & POLYNOMIAL_SQRT) != 0;
    if (!derivative)
    {
        const float v = PlainValue(p, x);
        // A value below zero gives 0 here instead of the NaN that sqrt would return.
        return root ? std::sqrt(v > 0.0f ? v : 0.0f) : v;
    }
    const float d = PlainDerivative(p, x);
    return root ? d / (2.0f * std::sqrt(PlainValue(p, x))) : d;
}

uint32_t FindPolynomialExtrema(const SPolynomial& p, float* roots, float tolerance)
{
    return FindBracketedRoots([&p](float x) { return EvaluatePolynomial(p, x, true); }, p.IntervalStart,
                              p.IntervalEnd, tolerance, roots);
}

const SPolynomialList* SetCurrentPolynomialList(const SPolynomialList* list)
{
    const SPolynomialList* previous = t_CurrentList;
    t_CurrentList = list;
    return previous;
}

float EvaluatePolynomialSum(float x)
{
    const SPolynomialList* list = t_CurrentList;
    if (!list)
        return 0.0f;
    float sum = list->Constant;
    for (uint32_t i = 0; i < list->Count; ++i)
        sum += EvaluatePolynomial(list->Records[i], x, false);
    return sum;
}

uint32_t FindPolynomialSumRoots(float* roots, float a, float b, float tolerance)
{
    return FindBracketedRoots([](float x) { return EvaluatePolynomialSum(x); }, a, b, tolerance, roots);
}
