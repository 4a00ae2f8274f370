#include "engine/kernel/Polynomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
SPolynomial Make(std::initializer_list<float> coeffs, bool root = false, float start = 0, float end = 1)
{
    SPolynomial p = {};
    p.Flags = static_cast<uint32_t>(coeffs.size() - 1) | (root ? POLYNOMIAL_SQRT : 0);
    int i = 0;
    for (float c : coeffs)
        p.Coeffs[i++] = c;
    p.IntervalStart = start;
    p.IntervalEnd = end;
    return p;
}

// Roots of constant + the records over [a, b].
std::vector<float> SumRoots(float constant, std::initializer_list<SPolynomial> records, float a, float b,
                            float tolerance)
{
    const std::vector<SPolynomial> list(records);
    const SPolynomialList current = {constant, static_cast<uint32_t>(list.size()), list.data()};
    const SPolynomialList* previous = SetCurrentPolynomialList(&current);
    float roots[POLYNOMIAL_MAX_ROOTS];
    const uint32_t n = FindPolynomialSumRoots(roots, a, b, tolerance);
    SetCurrentPolynomialList(previous);
    return std::vector<float>(roots, roots + n);
}
} // namespace

TEST(Polynomial, ValueAndDerivative)
{
    const SPolynomial p = Make({1, -2, 0, 3}); // 1 - 2x + 3x^3
    EXPECT_EQ(EvaluatePolynomial(p, 2, false), 21.0f);
    EXPECT_EQ(EvaluatePolynomial(p, 2, true), 34.0f); // -2 + 9x^2
    EXPECT_EQ(EvaluatePolynomial(Make({5}), 3, true), 0.0f);

    // Entries above the degree are not read.
    SPolynomial q = Make({1, 1});
    q.Coeffs[2] = 1000;
    EXPECT_EQ(EvaluatePolynomial(q, 2, false), 3.0f);
}

TEST(Polynomial, SquareRootForm)
{
    const SPolynomial r = Make({0, 0, 4}, true); // sqrt(4x^2)
    EXPECT_EQ(EvaluatePolynomial(r, 3, false), 6.0f);
    EXPECT_FLOAT_EQ(EvaluatePolynomial(r, 3, true), 2.0f); // 8x / (2 sqrt(4x^2))
    // Negative under the root reads as 0.
    EXPECT_EQ(EvaluatePolynomial(Make({-1, 0, 1}, true), 0.5f, false), 0.0f);
}

TEST(Polynomial, FirstFalsePositionStepFindsLinearRoot)
{
    // -0.3 + x: bracketed in [0.2, 0.4], whose chord crosses at 0.3.
    const std::vector<float> roots = SumRoots(-0.3f, {Make({0, 1})}, 0, 1, 0.0001f);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_NEAR(roots[0], 0.3f, 1e-6f);
}

TEST(Polynomial, RootCases)
{
    struct Case
    {
        const char* what;
        SPolynomial p;
        std::vector<float> roots;
        float tolerance;
    };
    // Expected roots ascending; all on [0, 1], sub-interval ends 0, 0.2, ..., 1.
    const Case cases[] = {
        {"linear", Make({-0.7f, 1}), {0.7f}, 1e-5f},
        {"constant has none", Make({2}), {}, 0},
        {"quadratic, two roots", Make({0.15f * 0.65f, -0.8f, 1}), {0.15f, 0.65f}, 1e-4f},
        {"quadratic, none", Make({0.3f, -1, 1}), {}, 0},
        // No sign change at the samples: a double root between them is missed.
        {"double root between samples", Make({0.25f, -1, 1}), {}, 0},
        // So flat that |g| drops below the tolerance some way off the root.
        {"triple root", Make({-0.125f, 0.75f, -1.5f, 1}), {0.5f}, 0.03f},
        {"quartic, four roots", Make({0.0105f, -0.176f, 0.86f, -1.6f, 1}), {0.1f, 0.3f, 0.5f, 0.7f}, 1e-3f},
        // Leading coefficients of 0: a degree-4 record that is really linear,
        // and a cubic one that is really quadratic.
        {"degenerate quartic", Make({-0.9f, 1, 0, 0, 0}), {0.9f}, 1e-5f},
        {"degenerate cubic", Make({0.15f * 0.65f, -0.8f, 1, 0}), {0.15f, 0.65f}, 1e-4f},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> roots = SumRoots(0, {c.p}, 0, 1, 1e-5f);
        ASSERT_EQ(roots.size(), c.roots.size()) << c.what;
        for (size_t i = 0; i < roots.size(); ++i)
            EXPECT_NEAR(roots[i], c.roots[i], c.tolerance) << c.what;
    }
}

TEST(Polynomial, RootOnSubIntervalBoundary)
{
    // x - 0.4: g(0.4) = 0 closes [0.2, 0.4] and opens [0.4, 0.6].
    const std::vector<float> roots = SumRoots(-0.4f, {Make({0, 1})}, 0, 1, 1e-5f);
    ASSERT_GE(roots.size(), 1u);
    ASSERT_LE(roots.size(), 2u);
    for (float r : roots)
        EXPECT_NEAR(r, 0.4f, 1e-6f);
}

TEST(Polynomial, SumOfPlainAndRootRecords)
{
    // -1 + x + sqrt(x^2) = 2x - 1 on [0, 1]: root 0.5. Interval [0, 2] too.
    for (float b : {1.0f, 2.0f})
    {
        const std::vector<float> roots = SumRoots(-1, {Make({0, 1}), Make({0, 0, 1}, true)}, 0, b, 1e-5f);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_NEAR(roots[0], 0.5f, 1e-5f);
    }
}

TEST(Polynomial, NoCurrentListSumsToZero)
{
    EXPECT_EQ(EvaluatePolynomialSum(0.5f), 0.0f);
    const SPolynomial one = Make({1, 2});
    const SPolynomialList list = {3, 1, &one};
    const SPolynomialList* previous = SetCurrentPolynomialList(&list);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(EvaluatePolynomialSum(2), 8.0f);
    EXPECT_EQ(SetCurrentPolynomialList(previous), &list);
}

TEST(Polynomial, ExtremaWithinTheInterval)
{
    // x^3 - 3x has extrema at -1 and 1; only those inside the interval count.
    const SPolynomial full = Make({0, -3, 0, 1}, false, -2, 2);
    float roots[POLYNOMIAL_MAX_ROOTS];
    ASSERT_EQ(FindPolynomialExtrema(full, roots, 1e-5f), 2u);
    EXPECT_NEAR(roots[0], -1, 1e-3f);
    EXPECT_NEAR(roots[1], 1, 1e-3f);

    const SPolynomial half = Make({0, -3, 0, 1}, false, 0, 2);
    ASSERT_EQ(FindPolynomialExtrema(half, roots, 1e-5f), 1u);
    EXPECT_NEAR(roots[0], 1, 1e-3f);

    // Square-root form: sqrt(1 + (x - 0.3)^2) has its minimum at 0.3.
    const SPolynomial root = Make({1.09f, -0.6f, 1}, true);
    ASSERT_EQ(FindPolynomialExtrema(root, roots, 1e-5f), 1u);
    EXPECT_NEAR(roots[0], 0.3f, 1e-4f);

    EXPECT_EQ(FindPolynomialExtrema(Make({1, 1}), roots, 1e-5f), 0u);
}
