#pragma once
#include <cstdint>

// A polynomial of degree 0 to 12 over an interval, or the square root of one.
struct SPolynomial
{
    uint32_t Flags;   // bits 0-7 degree, POLYNOMIAL_SQRT for the square-root form
    float Coeffs[13]; // c0 (constant term) to c12; those above the degree are not read
    float IntervalStart;
    float IntervalEnd;
};

constexpr uint32_t POLYNOMIAL_DEGREE_MASK = 0xFF;
constexpr uint32_t POLYNOMIAL_SQRT = 0x100;
constexpr uint32_t POLYNOMIAL_MAX_DEGREE = 12;
constexpr uint32_t POLYNOMIAL_MAX_ROOTS = 32;

// A constant plus the sum of a run of records: what the root search solves.
struct SPolynomialList
{
    float Constant;
    uint32_t Count;
    const SPolynomial* Records; // Count records back to back
};

// The value at x, or with derivative set the first derivative.
float EvaluatePolynomial(const SPolynomial& p, float x, bool derivative);
// Roots of the record's derivative within its interval, at most 32.
uint32_t FindPolynomialExtrema(const SPolynomial& p, float* roots, float tolerance);

// The list EvaluatePolynomialSum reads. Current per thread, so that a loader
// thread measuring paths never sees the main thread's list. Returns the
// list that was current before.
const SPolynomialList* SetCurrentPolynomialList(const SPolynomialList* list);
// The current list's constant plus each record's value at x; 0 with no list.
float EvaluatePolynomialSum(float x);
// Roots of EvaluatePolynomialSum within [a, b], at most 32.
uint32_t FindPolynomialSumRoots(float* roots, float a, float b, float tolerance);
