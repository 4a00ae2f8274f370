/*
 * Produces repeatable 2D gradient noise from tables filled by the shared random generator.
 * BuildNoiseTables draws gradients and shuffles a permutation; SampleNoise2D builds them on first
 * use, hashes the four surrounding lattice corners through the permutation and blends their
 * gradient contributions.
 */
#include "engine/kernel/Noise.h"

#include "engine/kernel/CrtRand.h"

#include <cmath>

namespace
{
constexpr int B = 256;
constexpr int MASK = 255;
constexpr int TABLE = B + B + 2;
constexpr float OFFSET = 4096.0f;

bool s_Initialised = false;
int s_Perm[TABLE];
float s_Grad1[TABLE];
float s_Grad2[TABLE][2];
float s_Grad3[TABLE][3];

float Draw()
{
    // Remainders 0 to 511 map to -1 up to 255/256, so 1 itself is not reached.
    return static_cast<float>((CrtRand() % 512) - 256) / 256.0f;
}

// Scales v to unit length. All-zero draws have no direction: they take the
// x axis instead of dividing 0 by 0, and draw nothing more, so that every
// later draw of the shared generator stays where it was.
template <int N> void Normalise(float (&v)[N])
{
    float sq = 0.0f;
    for (float c : v)
        sq += c * c;
    if (sq == 0.0f)
    {
        for (int i = 0; i < N; ++i)
            v[i] = i == 0 ? 1.0f : 0.0f;
        return;
    }
    const float len = std::sqrt(sq);
    for (float& c : v)
        c /= len;
}

float Lerp(float s, float u, float v)
{
    return u + s * (v - u);
}
} // namespace

void BuildNoiseTables()
{
    s_Initialised = true;
    // The order of draws fixes the tables for a given generator state; reordering them changes the
    // noise.
    for (int i = 0; i < B; ++i)
    {
        s_Perm[i] = i;
        s_Grad1[i] = Draw();
        for (float& c : s_Grad2[i])
            c = Draw();
        Normalise(s_Grad2[i]);
        for (float& c : s_Grad3[i])
            c = Draw();
        Normalise(s_Grad3[i]);
    }
    for (int i = B - 1; i > 0; --i)
    {
        // The partner comes from the whole table, and swapping keeps each value present exactly
        // once.
        const int j = CrtRand() % B;
        const int t = s_Perm[i];
        s_Perm[i] = s_Perm[j];
        s_Perm[j] = t;
    }
    // Copied after the shuffle so that sums such as 255 + 255 = 510 index the tables without
    // another mask.
    for (int i = 0; i < B + 2; ++i)
    {
        s_Perm[B + i] = s_Perm[i];
        s_Grad1[B + i] = s_Grad1[i];
        for (int c = 0; c < 2; ++c)
            s_Grad2[B + i][c] = s_Grad2[i][c];
        for (int c = 0; c < 3; ++c)
            s_Grad3[B + i][c] = s_Grad3[i][c];
    }
}

float SampleNoise2D(const float* p)
{
    if (!s_Initialised)
        BuildNoiseTables();

    int b0[2], b1[2];
    float r0[2], r1[2];
    for (int axis = 0; axis < 2; ++axis)
    {
        // The offset makes the value positive, so the cast rounds down: -0.25 becomes 4095.75,
        // cell 255, fraction 0.75.
        const float t = p[axis] + OFFSET;
        const int whole = static_cast<int>(t);
        b0[axis] = whole & MASK;
        b1[axis] = (b0[axis] + 1) & MASK;
        r0[axis] = t - static_cast<float>(whole);
        r1[axis] = r0[axis] - 1.0f;
    }

    const int i = s_Perm[b0[0]];
    const int j = s_Perm[b1[0]];
    const int b00 = s_Perm[i + b0[1]];
    const int b10 = s_Perm[j + b0[1]];
    const int b01 = s_Perm[i + b1[1]];
    const int b11 = s_Perm[j + b1[1]];

    // This curve has zero slope at 0 and 1, so neighbouring cells join smoothly.
    const float sx = r0[0] * r0[0] * (3.0f - 2.0f * r0[0]);
    const float sy = r0[1] * r0[1] * (3.0f - 2.0f * r0[1]);

    // Gradient dot distance to the corner, hence zero at the corner itself.
    auto g = [](int b, float rx, float ry) { return rx * s_Grad2[b][0] + ry * s_Grad2[b][1]; };
    const float a = Lerp(sx, g(b00, r0[0], r0[1]), g(b10, r1[0], r0[1]));
    const float b = Lerp(sx, g(b01, r0[0], r1[1]), g(b11, r1[0], r1[1]));
    return Lerp(sy, a, b);
}
