/*
 * Steps the emitters of a particle manager, turns their living particles into quads in a vertex
 * buffer and draws those quads block by block. UpdateParticles is the entry: with simulate set it
 * switches to the other of two buffers and runs SimulateParticles, which ages, reuses and emits
 * particles and has WriteParticleBlock append each block's vertices. Particles live in fixed-size
 * blocks taken from a pool shared by the emitters. A particle keeps its birth state and a 16-bit
 * remaining life, from which its position, size, frame and colour are worked out anew at each
 * write. Drawing relies on the vertex offsets and counts left by the last simulation, so a frame's
 * simulating call has to precede its other passes.
 */
#include "engine/kernel/CrtRand.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ParticleManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr float PI = 3.14159265358979f;
// Whole vertices that fit in one of the two buffers; WriteParticleBlock stops adding quads at this
// limit.
constexpr uint32_t VERTEX_CAPACITY = PARTICLE_VERTEX_BUFFER_BYTES / sizeof(SParticleVertex);
constexpr uint32_t VERTEX_FORMAT_PARTICLE = 4;
constexpr int32_t VERTEX_SHADER_BASIC = 9;
constexpr int32_t VERTEX_SHADER_SHADOWED = 0x4A;
constexpr int32_t PIXEL_SHADER_MODULATE = 5;
constexpr int32_t PIXEL_SHADER_SHADOWED = 0x84;
constexpr int32_t PIXEL_SHADER_DEFORMER = 0x8C;
constexpr uint32_t RAIN_DRAWS = 16;
// A block at or above this many live particles on average keeps its empty blocks.
constexpr uint32_t RELEASE_AVERAGE = 85;
// Speeds are stored as 24.8 fixed point: anything from 0 to just under 65536.
constexpr float SPEED_LIMIT = 65535.99609375f;

float Uniform()
{
    return float(CrtRand()) / float(CRT_RAND_MAX);
}

// Centred on zero, so that dividing by 16383 gives roughly -1 to 1.
int Signed()
{
    return CrtRand() - 16383;
}

// Truncation toward zero that never leaves [lo, hi] (NaN gives lo).
int64_t TruncClamped(double x, int64_t lo, int64_t hi)
{
    // Negated on purpose: NaN fails the comparison and so takes this branch, which keeps it from
    // reaching the integer cast.
    if (!(x > double(lo)))
        return lo;
    if (x >= double(hi))
        return hi;
    return int64_t(x);
}

// Clearing the lowest bit keeps the random value at 0x7FFE or less, so the index stays below
// count: with 4 colours the largest result is 32766 * 4 / 32767 = 3.
uint32_t RandomColourIndex(uint32_t count)
{
    return uint32_t(((CrtRand() & 0x7FFE) * int32_t(count)) / 0x7FFF);
}

// orientation x w: w's components along the emitter's axes X, Y and Z.
void Orient(float out[3], const float o[3][4], const float w[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = o[r][0] * w[0] + o[r][1] * w[1] + o[r][2] * w[2];
}

uint8_t ByteOf(uint32_t argb, int shift)
{
    return uint8_t(argb >> shift);
}

// Rounds halves up and saturates: 127.5 gives 128, and anything above 255 gives 255.
uint32_t RoundByte(float v)
{
    return uint32_t(TruncClamped(std::floor(double(v) + 0.5), 0, 255));
}

bool IsLineParticle(const SParticleSettings* s)
{
    return (s->EmissionFlags & PARTICLE_LINES) != 0;
}
} // namespace

// Computes b x a on the 3x3 parts. The result is built in a temporary, so out may be a or b; its
// fourth column is set to zero.
void MultiplyMatrix33(float out[3][4], const float a[3][4], const float b[3][4])
{
    float r[3][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j];
    std::memcpy(out, r, sizeof r);
}

// Empties the current buffer and locks it for the frame. Without a buffer the pointer stays null,
// and WriteParticleBlock then only counts.
void BeginParticleVertices(CParticleManager* m)
{
    m->VertexPointer = nullptr;
    m->VertexCount = m->IndexCount = 0;
    CBufferManager* vb = m->VertexBuffers[m->CurrentBuffer & 1];
    if (!vb)
        return;
    vb->Free(0, CBufferManager::WHOLE_BUFFER);
    m->VertexPointer = reinterpret_cast<SParticleVertex*>(vb->Lock());
}

// Claims the bytes that were written and unlocks only if the lock gave a pointer. Setting
// Simulated makes SimulateParticles skip its emitter pass until UpdateParticles clears it.
void EndParticleVertices(CParticleManager* m)
{
    CBufferManager* vb = m->VertexBuffers[m->CurrentBuffer & 1];
    if (vb)
    {
        if (m->VertexCount)
            vb->Allocate(m->VertexCount * uint32_t(sizeof(SParticleVertex)), vb->Kind, false, true);
        if (m->VertexPointer)
            vb->Unlock();
    }
    m->VertexPointer = nullptr;
    m->Simulated = 1;
}

// Takes the first free blocks found in the pool's bit mask; block 37, for example, is bit 5 of
// word 1. The emitter may get fewer than asked for, when the pool runs out or its list is full, so
// callers must go by e->Blocks afterwards.
void AllocateParticleBlocks(CParticleManager* m, SParticleEmitter* e, uint32_t need, SParticleSettings* s)
{
    if (need == 0)
        return;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < PARTICLE_BLOCK_COUNT && taken < need && e->Blocks < EMITTER_MAX_BLOCKS; ++i)
    {
        uint32_t& word = m->BlockMask[i >> 5];
        const uint32_t bit = 1u << (i & 31);
        if (word & bit)
            continue;
        word |= bit;
        SParticleBlock* b = &m->BlockHeaders[i];
        // The particles themselves are not cleared: Used = 0 is what hides the leftovers of the
        // previous owner.
        b->Live = b->Used = 0;
        b->Emitter = e;
        // A vertex count of 0 tells WriteParticleBlock that the block has no bounding sphere yet.
        b->VertexCount = 0;
        b->Settings = s;
        // The group is fixed here. If PostDraw changes later, this block keeps its group, and the
        // emission code no longer puts new particles into it.
        b->DrawGroup = s->PostDraw;
        e->BlockList[e->Blocks++] = b;
        if (b->DrawGroup == 1)
            ++e->DrawGroupBlocks;
        ++taken;
    }
}

// Fills a slot with a newborn particle at full life. Block counters are left to the caller, as is
// the life of 1 that a particle born in backward time needs.
void EmitParticle(SParticleEmitter* e, SParticleSettings* s, SParticle* p)
{
    const uint32_t flags = s->EmissionFlags;
    const bool follow = (flags & PARTICLE_FOLLOW_EMITTER) != 0;
    // A following particle stores its origin relative to the emitter; WriteParticleBlock adds the
    // emitter's current position at each write.
    for (int k = 0; k < 3; ++k)
        p->Origin[k] = follow ? e->Offset[k] : e->Position[k] + e->Offset[k];
    // Moves the offset on for the next birth, so the births of one frame are spread along the path
    // covered. An emitter that went from 0 to 10 with 5 births has a step of -2 and places
    // shapeless particles at 10, 8, 6, 4 and 2.
    if (!follow && (flags & PARTICLE_TRAIL) && e->TrailStarted)
        for (int k = 0; k < 4; ++k)
            e->Offset[k] += e->TrailStep[k];

    p->Size = s->SizeTable[0];
    p->SizeScale = s->SizeScalerMin + (s->SizeScalerMax - s->SizeScalerMin) * Uniform();
    p->AlphaFactor = e->AlphaFactor;
    // Kept with the particle so that WriteParticleBlock can turn its remaining life back into an
    // age in seconds.
    p->LifeRate = 1.0f / s->Life;
    std::memcpy(p->CarrierDirection, e->Direction, sizeof p->CarrierDirection);
    p->CarrierSpeed = e->CarrierSpeed;
    p->CarrierAcceleration = e->CarrierAcceleration;
    p->Stretch = uint8_t(TruncClamped(s->Stretch, -0x80000000LL, 0x7FFFFFFF));

    float v = s->SpeedMax;
    if (std::fabs(s->SpeedMax - s->SpeedMin) > 0.001f)
        v = s->SpeedMin + (s->SpeedMax - s->SpeedMin) * Uniform();
    v = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, SPEED_LIMIT);
    // The speed times 256 fills the upper 24 bits, and the low byte is left for the current colour
    // step. A speed of 2.5 becomes 0x280 and is stored as 0x28000. The clamp above guarantees that
    // the shifted value fits.
    p->PackedSpeed = uint32_t(TruncClamped(double(v) * 256.0, 0, 0xFFFFFF)) << 8;

    float candidate[3];
    bool takeCandidateAfterShape = false;
    // The angle is kept in the settings and grows by the cone angle at each birth, so successive
    // particles fan out: with a cone of 10 they leave at 0, 10 and 20 degrees from the start
    // angle.
    if (flags & PARTICLE_ROTATING_LINE)
    {
        const float b = s->LineAngle * PI / 180.0f;
        s->LineAngle += s->ConeAngle;
        const float w[3] = {std::sin(b), std::cos(b), 0.0f};
        Orient(candidate, e->Orientation, w);
        std::memcpy(p->Direction, candidate, sizeof candidate);
    }
    else
    {
        // Half the cone angle in radians per unit of Signed: a cone of 60 spreads about 30 degrees
        // to either side.
        const float h = s->ConeAngle * 0.5f / 16383.0f * PI / 180.0f;
        float a, b;
        if (flags & PARTICLE_2D)
        {
            // A tilt of 90 degrees keeps the direction in the emitter's XY plane, and the cone
            // then spreads it around the Y axis.
            a = PI / 2.0f;
            b = float(Signed()) * h;
        }
        else
        {
            // a tilts away from the emitter's Z axis by up to half the cone, and b picks any
            // direction around that axis.
            a = float(Signed()) * h;
            b = float(Signed()) * (PI / 16383.0f);
        }
        const float w[3] = {std::sin(a) * std::sin(b), std::sin(a) * std::cos(b), std::cos(a)};
        Orient(candidate, e->Orientation, w);
        if (flags & PARTICLE_RANDOM_CONE)
            std::memcpy(p->Direction, candidate, sizeof candidate);
        else
        {
            // The emitter's own direction stays in place while the shape is worked out, so a
            // cylinder extends along it. The cone direction replaces it only afterwards; with
            // PARTICLE_RANDOM_CONE the cylinder offset follows the particle's own direction
            // instead.
            std::memcpy(p->Direction, e->Direction, sizeof p->Direction);
            takeCandidateAfterShape = s->ConeAngle > 0.0f;
        }
    }

    if (flags & PARTICLE_SHAPES)
    {
        float o[3];
        if (flags & PARTICLE_PLANE_QUAD)
        {
            o[0] = (2.0f * Uniform() - 1.0f) * s->ShapeSize;
            o[1] = (2.0f * Uniform() - 1.0f) * s->ShapeSize;
            o[2] = 0.0f;
        }
        else
        {
            // A circle places particles on its rim. The other shapes draw a radius between 0 and
            // ShapeSize, which makes the centre denser than the edge.
            const float r = (flags & PARTICLE_PLANE_CIRCLE) ? s->ShapeSize : s->ShapeSize * Uniform();
            const float theta = float(Signed()) * PI / 16383.0f;
            const bool directional =
                (flags & (PARTICLE_DIRECTIONAL_PLANE | PARTICLE_DIRECTIONAL_CYLINDER)) != 0;
            // Directional shapes are laid out in the emitter's XY plane and oriented below; the
            // others lie flat in the world's XZ plane.
            o[0] = r * std::sin(theta);
            o[1] = directional ? r * std::cos(theta) : 0.0f;
            o[2] = directional ? 0.0f : r * std::cos(theta);
        }
        if (flags & (PARTICLE_DIRECTIONAL_PLANE | PARTICLE_DIRECTIONAL_CYLINDER))
        {
            const float local[3] = {o[0], o[1], o[2]};
            Orient(o, e->Orientation, local);
            if (flags & PARTICLE_DIRECTIONAL_CYLINDER)
            {
                const float along = s->ShapeLength * Uniform();
                for (int k = 0; k < 3; ++k)
                    o[k] += along * p->Direction[k];
            }
        }
        if (flags & PARTICLE_2D)
            o[2] = 0.0f;
        // Builds the origin anew with the shape offset, replacing the one set at the top.
        for (int k = 0; k < 3; ++k)
            p->Origin[k] = e->Offset[k] + o[k] + (follow ? 0.0f : e->Position[k]);
    }
    if (takeCandidateAfterShape)
        std::memcpy(p->Direction, candidate, sizeof candidate);

    // Angles are stored in units of two degrees so that a full turn fits in a byte: 90 degrees is
    // kept as 45, and a random angle is 0 to 180 units.
    if (flags & PARTICLE_ROTATE_PARTICLES)
        p->Angle = (flags & PARTICLE_FIXED_ANGLE)
                       ? uint8_t(TruncClamped(double(s->StartAngle) * 0.5, -0x80000000LL, 0x7FFFFFFF))
                       : uint8_t(CrtRand() * 180 / CRT_RAND_MAX);

    p->PackedSpeed &= ~0xFFu;
    if (flags & PARTICLE_COLOUR_RANDOM)
    {
        // The two table entries the particle blends between first; WriteParticleBlock moves on to
        // new ones at each colour step.
        p->ColourA = uint8_t(RandomColourIndex(s->ColourCount));
        p->ColourB = uint8_t(RandomColourIndex(s->ColourCount));
    }
    if (flags & PARTICLE_FRAME_RANDOM)
        p->FrameOffset = uint8_t(e->FrameBase + TruncClamped(double(s->FrameCount) * Uniform(), 0, 0xFFFF));
    else
        p->FrameOffset = 0;
    p->Life = 0xFFFF;
}

// Tests a sphere against the view after transforming its centre, with the radius scaled by the
// view's SizeScale. A sphere that only touches a boundary counts as inside. Passing false for
// testY leaves out the vertical limits.
bool IsSphereInView(const CRenderView& view, const float centre[3], float radius, bool testY)
{
    const float p[4] = {centre[0], centre[1], centre[2], 1.0f};
    float c[4];
    TransformVec4(c, view.ViewProjection.m, p);
    const float r = view.SizeScale * radius;
    const float w = std::fabs(c[3]);
    if (testY && (c[1] + r < -w || c[1] - r > w))
        return false;
    return c[2] + r >= view.Camera.NearPlane && c[0] + r >= -w && c[0] - r <= w &&
           c[2] - r <= view.Camera.FarPlane;
}

// Without a current view every block counts as visible.
bool IsParticleBlockVisible(const CParticleManager* m, const SParticleBlock* b)
{
    return !m->CurrentView || IsSphereInView(*m->CurrentView, b->SphereCentre, b->SphereRadius, true);
}

// Computes the state of each living particle from its birth values and appends one quad for it.
// Returns the number of vertices written, or 0 when the block was culled. Also updates the
// particle's stored size and random colours, so it is not a pure output step.
uint32_t WriteParticleBlock(CParticleManager* m, SParticleEmitter* e, SParticleBlock* b, uint32_t count)
{
    SParticleSettings* s = e->Settings;
    // A block without vertices has no usable sphere, so the countdown is set to run out right
    // below and the block is written in full.
    if (b->VertexCount == 0)
    {
        b->Visible = 1;
        b->SphereCountdown = 1;
    }
    bool sphereFrame = false;
    // Every fourth call the sphere is measured again and the block is written without a visibility
    // test. The countdown also runs for culled blocks, so one whose particles have moved into view
    // is found again.
    if (--b->SphereCountdown == 0)
    {
        b->SphereCountdown = 4;
        sphereFrame = true;
    }
    else
    {
        b->Visible = IsParticleBlockVisible(m, b) ? 1 : 0;
        if (!b->Visible)
            return 0;
    }
    // Each write starts where the frame's vertices stand: the block's range
    // of an earlier frame no longer lines up once other blocks changed.
    b->VertexOffset = m->VertexCount * uint32_t(sizeof(SParticleVertex));
    b->IndexStart = m->IndexCount;

    const uint32_t flags = s->EmissionFlags;
    const bool follow = (flags & PARTICLE_FOLLOW_EMITTER) != 0;
    const bool rotate = (flags & PARTICLE_ROTATE_PARTICLES) != 0;
    const bool frames = (flags & PARTICLE_FRAME_MODES) != 0;
    const bool lines = IsLineParticle(s);
    const bool cameraLines = (s->RenderFlags & PARTICLE_RENDER_CAMERA_LINES) != 0;
    const bool rain = (s->RenderFlags & PARTICLE_RENDER_RAIN) != 0;
    const uint32_t colourModes = flags & PARTICLE_COLOUR_MODES;
    const uint32_t colours = std::min<uint32_t>(s->ColourCount, s->ColourCapacity);
    const bool colourByTable = colourModes && colours >= 2;
    const uint32_t sizes = std::min<uint32_t>(s->SizeCount, s->SizeCapacity);
    const uint32_t frameCount = s->FrameCount ? s->FrameCount : 1;
    const uint32_t columns = s->Columns ? s->Columns : 1;
    const uint32_t rows = s->Rows ? s->Rows : 1;
    const float cw = 1.0f / float(columns), ch = 1.0f / float(rows);
    const float life = s->Life;
    const float a = s->Acceleration;
    const float* R0 = s->SizeTable;
    const uint32_t* table = s->ColourTable;
    const float* bm = m->Billboard.m;
    const float R[3] = {bm[0], bm[4], bm[8]};
    const float U[3] = {bm[1], bm[5], bm[9]};
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};

    SParticleVertex* out = m->VertexPointer ? m->VertexPointer + m->VertexCount : nullptr;
    uint32_t quads = 0;
    // Whole quads still free in the buffer. The inner minimum keeps the unsigned subtraction from
    // wrapping; particles beyond the room are not drawn in this frame.
    const uint32_t room = (VERTEX_CAPACITY - std::min(m->VertexCount, VERTEX_CAPACITY)) / 4;
    for (uint32_t slot = 0; slot < count && slot < PARTICLES_PER_BLOCK && quads < room; ++slot)
    {
        SParticle* p = &b->Particles[slot];
        if (p->Life == 0)
            continue;
        // Life counts down from 65535 at birth, so the spent share times the lifetime is the age:
        // with a lifetime of 2 seconds, a Life of 16384 means an age of about 1.5 seconds.
        const float t = float(65535 - p->Life) / 65535.0f * (1.0f / p->LifeRate);
        const float vi = float(p->PackedSpeed >> 8) / 256.0f;
        float t1 = t;
        // A braking particle stops instead of turning round. With speed 10 and acceleration -5 the
        // time is held at 2 seconds, and so the distance stays at 10. A particle that starts at
        // speed 0 is not held and moves against its direction.
        if (a < 0.0f && vi != 0.0f)
            t1 = std::min(t, -vi / a);
        const float s1 = t1 * (vi + 0.5f * a * t1);
        const float c = p->CarrierSpeed, ca = p->CarrierAcceleration;
        float t2 = t;
        // The same stop for the motion taken over from the carrier.
        if (ca < 0.0f && c != 0.0f)
            t2 = std::min(t, -c / ca);
        const float s2 = t2 * (c + 0.5f * ca * t2);
        float P[3];
        // The position follows from the age alone, not from the last frame's position, so steps of
        // uneven length add no error and time can run backward. Drift uses the size stored by the
        // previous write, or the first table size for a newborn.
        for (int k = 0; k < 3; ++k)
            P[k] =
                p->Origin[k] + p->Direction[k] * s1 + p->CarrierDirection[k] * s2 + s->Drift[k] * p->Size * t;
        P[1] -= 0.5f * s->Gravity * t * t;
        if (s->TangentSpeed != 0.0f)
        {
            // TangentSpeed is in turns per second. The displacement so far, gravity included, is
            // turned about the origin in the XY plane, which is why this has to come before the
            // emitter position is added.
            const float phi = s->TangentSpeed * 2.0f * PI * t;
            const float cp = std::cos(phi), sp = std::sin(phi);
            const float dx = P[0] - p->Origin[0], dy = P[1] - p->Origin[1];
            P[0] = cp * dx - sp * dy + p->Origin[0];
            P[1] = sp * dx + cp * dy + p->Origin[1];
        }
        if (follow)
            for (int k = 0; k < 3; ++k)
                P[k] += e->Position[k];
        if (sphereFrame)
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = std::min(lo[k], P[k]);
                hi[k] = std::max(hi[k], P[k]);
            }

        // Size.
        float size = sizes ? R0[0] : 1.0f;
        if (sizes >= 2)
        {
            // The table is spread over SizeSpan seconds or over the whole life. With 3 sizes and a
            // life of 4, an age of 1 gives x = 0.5, halfway between the first two.
            const float x = (s->FadeFlags & PARTICLE_FADE_SIZE_TIME) ? t * float(sizes - 1) / s->SizeSpan
                                                                     : float(sizes - 1) * t / life;
            int64_t i = TruncClamped(x, 0, sizes);
            float f = x - float(i);
            // At or past the last entry, interpolate fully to it; this keeps R0[i + 1] inside the
            // table.
            if (i >= int64_t(sizes - 1))
            {
                i = sizes - 2;
                f = 1.0f;
            }
            size = (1.0f - f) * R0[i] + f * R0[i + 1];
        }
        size *= p->SizeScale;
        // Stored for the drift term of the next write.
        p->Size = size;

        // Texture cell.
        float cu = 0.0f, cv = 0.0f;
        if (frames)
        {
            // The step wraps at the frame count, then the first frame and the particle's own
            // offset are added. In a 4 by 4 texture cell 6 is column 2 of row 1, so its corner
            // lies at 0.5, 0.25.
            const uint64_t step = uint64_t(TruncClamped(double(t) * s->FrameRate, 0, 0x7FFFFFFF));
            const uint64_t k = step % frameCount + s->FirstFrame + p->FrameOffset;
            cu = float(k % columns) / float(columns);
            cv = float(k / columns) / float(rows);
        }

        float cs = 1.0f, cd = 1.0f;
        if (rotate)
        {
            // RotationSpeed is in degrees per second, and the stored angle is doubled back to
            // degrees. The sum and difference of cosine and sine are the corner offsets of a
            // turned square; both are 1 at angle 0.
            const float rho = t * s->RotationSpeed * PI / 180.0f + float(p->Angle) * 2.0f * PI / 180.0f;
            cs = std::cos(rho) + std::sin(rho);
            cd = std::cos(rho) - std::sin(rho);
        }

        // Colour.
        uint32_t colour = table[0];
        if (colourByTable)
        {
            // Colours are spread over the life, with the whole part choosing the entry and the
            // fraction the blend.
            const float x = float(colours - 1) * t / life;
            int64_t i = TruncClamped(x, 0, 0xFF);
            float f = x - float(i);
            uint32_t first, second;
            if (colourModes & PARTICLE_COLOUR_RANDOM)
            {
                // The low byte of PackedSpeed remembers the last colour step. When it changes, the
                // old target becomes the new start and only the target is drawn afresh, so a fade
                // goes on without a jump.
                if (uint32_t(i) != (p->PackedSpeed & 0xFF))
                {
                    p->ColourA = p->ColourB;
                    p->ColourB = uint8_t(RandomColourIndex(colours));
                    p->PackedSpeed = (p->PackedSpeed & ~0xFFu) | uint32_t(i & 0xFF);
                }
                // The stored indices may come from a time when the table was longer, hence the
                // limit.
                first = table[std::min<uint32_t>(p->ColourA, colours - 1)];
                second = table[std::min<uint32_t>(p->ColourB, colours - 1)];
            }
            else
            {
                // The same end-of-table clamp as for the sizes, so that i + 1 stays valid.
                if (i >= int64_t(colours - 1))
                {
                    i = colours - 2;
                    f = 1.0f;
                }
                first = table[i];
                second = table[i + 1];
            }
            colour = first;
            if (colourModes & PARTICLE_COLOUR_FADE)
            {
                uint32_t rgb = 0;
                for (int shift = 0; shift <= 16; shift += 8)
                    rgb |= RoundByte((1.0f - f) * ByteOf(first, shift) + f * ByteOf(second, shift)) << shift;
                // With PARTICLE_FADE_ALPHA the alpha falls from 255 to 0 over the life, 128 at the
                // half, and neither the table's alpha nor AlphaFactor counts. Otherwise the
                // blended table alpha is scaled by AlphaFactor.
                const uint32_t alpha =
                    (s->FadeFlags & PARTICLE_FADE_ALPHA)
                        ? RoundByte((1.0f - t / life) * 255.0f)
                        : RoundByte(((1.0f - f) * ByteOf(first, 24) + f * ByteOf(second, 24)) *
                                    p->AlphaFactor);
                colour = rgb | alpha << 24;
            }
        }
        if (rain)
        {
            // Rain takes its alpha from height: the first table entry at 50 and above, the last at
            // 0 and below, and an even mix at 25. This overrides the alpha computed above.
            const float q = std::clamp((50.0f - P[1]) / 50.0f, 0.0f, 1.0f);
            const float alpha =
                (1.0f - q) * ByteOf(table[0], 24) + q * ByteOf(table[colours ? colours - 1 : 0], 24);
            colour = (colour & 0xFFFFFF) | uint32_t(TruncClamped(alpha, 0, 255)) << 24;
        }

        float corner[4][3];
        float uv[4][2];
        if (!lines)
        {
            // Size is half the edge length. With no rotation the corners run -R+U, R+U, R-U, -R-U,
            // the order the texture coordinates below expect.
            const float hs = size * cd, ks = size * cs;
            for (int k = 0; k < 3; ++k)
            {
                corner[0][k] = P[k] - hs * R[k] + ks * U[k];
                corner[1][k] = P[k] + ks * R[k] + hs * U[k];
                corner[2][k] = P[k] + hs * R[k] - ks * U[k];
                corner[3][k] = P[k] - ks * R[k] - hs * U[k];
            }
            const float uvs[4][2] = {{cu, cv}, {cu + cw, cv}, {cu + cw, cv + ch}, {cu, cv + ch}};
            std::memcpy(uv, uvs, sizeof uv);
        }
        else
        {
            const float* D = p->Direction;
            float S[3], L = size;
            if (cameraLines)
            {
                // The side vector is the cross product of the line of sight and the direction, so
                // the strip turns its broad side to the camera. CameraPosition must have been set
                // by SimulateParticles before this.
                const float V[3] = {P[0] - m->CameraPosition[0], P[1] - m->CameraPosition[1],
                                    P[2] - m->CameraPosition[2]};
                const float X[3] = {V[1] * D[2] - V[2] * D[1], V[2] * D[0] - V[0] * D[2],
                                    V[0] * D[1] - V[1] * D[0]};
                const float x2 = X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
                // When the camera looks almost along the line the product nearly vanishes;
                // multiplying by it instead of dividing lets the width shrink toward zero.
                const float scale =
                    x2 > 0.001f ? size * s->LineWidth / std::sqrt(x2) : x2 * size * s->LineWidth;
                for (int k = 0; k < 3; ++k)
                    S[k] = X[k] * scale;
            }
            else
            {
                // A stretch of 0 leaves the half length at the particle's size, the same as a
                // stretch of 10.
                if (p->Stretch != 0)
                    L = size * float(p->Stretch) * 0.1f;
                const float d = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                // A zero direction draws a degenerate quad rather than NaN corners.
                const float scale = d > 0.0f ? size / d : 0.0f;
                S[0] = D[2] * scale;
                S[1] = D[1] * scale;
                S[2] = -D[0] * scale;
            }
            for (int k = 0; k < 3; ++k)
            {
                corner[0][k] = P[k] + S[k] + L * D[k];
                corner[1][k] = P[k] + S[k] - L * D[k];
                corner[2][k] = P[k] - S[k] - L * D[k];
                corner[3][k] = P[k] - S[k] + L * D[k];
            }
            const float uvs[4][2] = {{cu, cv}, {cu, cv + ch}, {cu + cw, cv + ch}, {cu + cw, cv}};
            std::memcpy(uv, uvs, sizeof uv);
        }
        // Without a locked buffer nothing is stored, but the quads are still counted.
        if (out)
        {
            for (int v = 0; v < 4; ++v)
                out[v] =
                    SParticleVertex{corner[v][0], corner[v][1], corner[v][2], uv[v][0], uv[v][1], colour};
            out += 4;
        }
        ++quads;
    }
    // Half the diagonal of the box around the particle positions is the radius. If no quad was
    // written the box is still inverted, so the old sphere is kept.
    if (sphereFrame && quads)
    {
        float r2 = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            b->SphereCentre[k] = (lo[k] + hi[k]) * 0.5f;
            const float d = b->SphereCentre[k] - lo[k];
            r2 += d * d;
        }
        b->SphereRadius = std::sqrt(r2);
    }
    const uint32_t vertices = 4 * quads;
    m->VertexCount += vertices;
    m->IndexCount += 6 * quads;
    b->VertexCount = vertices;
    return vertices;
}

// Runs one step for every emitter and writes the vertices of the frame. The elapsed time is taken
// out of the manager, so calling again without new time moves nothing. Within an emitter the order
// matters: age and reuse slots, add blocks, fill them, then write, so that newborn particles
// already show in this frame.
void SimulateParticles(CParticleManager* m, CRenderView* view)
{
    const float dt = m->FrameTime;
    m->FrameTime = 0.0f;
    BeginParticleVertices(m);
    m->CurrentView = view;
    if (view)
        m->Billboard = view->View;
    if (!m->Simulated)
    {
        for (uint32_t index = 0; index < m->EmitterCount;)
        {
            SParticleEmitter* e = m->EmitterList[index];
            SParticleSettings* s = e->Settings;
            if (!s)
            {
                ++index;
                continue;
            }
            // A negative time scale plays the emitter backward: lives grow, and particles leave
            // once they reach the moment of their birth.
            const float dte = s->TimeScale * dt;
            const float adte = std::fabs(dte);
            const bool backward = dte < 0.0f;
            const bool transient = (e->Flags & EMITTER_TRANSIENT) != 0;
            // A transient emitter that has no particles and emits none is finished; the check
            // right below then removes it in the same pass.
            if (transient && e->Live == 0 && e->ShootRate == 0.0f)
                e->Flags |= EMITTER_STOPPED;
            if (e->Flags & EMITTER_STOPPED)
            {
                if (transient && e->Live == 0)
                {
                    RemoveParticleEmitter(m, e);
                    // The index is not advanced, so the same position is looked at again against
                    // the count left by the removal.
                    continue;
                }
            }
            else
                e->Pending += adte * e->ShootRate * (s->RateMin + (s->RateMax - s->RateMin) * Uniform());

            // A negative or non-finite pending (a negative shoot rate) owes nothing.
            e->Pending = std::isnan(e->Pending) ? 0.0f : std::clamp(e->Pending, 0.0f, float(s->EmissionCap));
            // Only whole particles are born, and the fraction waits in Pending: at 0.4 per frame
            // the first one comes in the third frame and leaves 0.2.
            int32_t n = int32_t(e->Pending);
            bool atCap = false;
            if (int64_t(e->Live) + n >= s->AliveLimit)
            {
                // With a limit of 100 and 98 alive, 5 due births become 2. With no room left none
                // are due, but atCap still lets one slot be reused below.
                const int32_t room = int32_t(s->AliveLimit) - int32_t(e->Live);
                if (room > 0)
                    n = room;
                else
                {
                    atCap = n != 0;
                    n = 0;
                }
            }
            // A single shoot that has emitted its full number stops. Its living particles live on,
            // and a transient emitter is removed once they are gone.
            if ((s->EmissionFlags & PARTICLE_ONE_SINGLE_SHOOT) && e->Emitted >= s->EmissionCap)
            {
                e->Flags |= EMITTER_STOPPED;
                e->Pending = 0.0f;
            }
            if (s->EmissionFlags & PARTICLE_TRAIL)
            {
                if (n > 0)
                {
                    // The first frame with births has no earlier position to spread from, so all
                    // start at the emitter. A frame without births ends the trail, which keeps the
                    // next one from bridging the gap.
                    if (!e->TrailStarted)
                    {
                        e->TrailStarted = 1;
                        std::memset(e->TrailStep, 0, sizeof e->TrailStep);
                    }
                    else
                        for (int k = 0; k < 4; ++k)
                            e->TrailStep[k] = (e->PreviousPosition[k] - e->Position[k]) / float(n);
                    e->Offset[0] = e->Offset[1] = e->Offset[2] = 0.0f;
                    std::memcpy(e->PreviousPosition, e->Position, sizeof e->PreviousPosition);
                }
                else
                    e->TrailStarted = 0;
            }
            // Billboard is shared by all emitters and a line emitter sets it to the identity, so
            // each emitter has to set what it needs before its blocks are written.
            if (IsLineParticle(s))
            {
                if (s->RenderFlags & PARTICLE_RENDER_CAMERA_LINES)
                {
                    if (view)
                        std::memcpy(m->CameraPosition, view->Position, sizeof m->CameraPosition);
                }
                else
                    m->Billboard = MatrixIdentity();
            }
            else if (view)
                m->Billboard = view->View;

            uint32_t born = 0, reused = 0, died = 0;
            if (e->Live > 0)
            {
                // The life units used up in this step: a life of 2 seconds has a LifeScaled of
                // 32768, so 0.0625 seconds cost 2048. The upper clamp exceeds any 16-bit life, so
                // a very long step ends every particle.
                const uint32_t d = uint32_t(TruncClamped(double(s->LifeScaled) * adte, 0, 0x10000));
                for (uint32_t bi = 0; bi < e->Blocks; ++bi)
                {
                    SParticleBlock* b = e->BlockList[bi];
                    uint32_t used = 0;
                    for (uint32_t j = 0; j < b->Used; ++j)
                    {
                        SParticle* p = &b->Particles[j];
                        const bool alive = p->Life != 0;
                        // Life 0 marks a free slot. A forward step must therefore leave at least
                        // 1, and a backward one must stay within 65535.
                        const bool stays = backward ? alive && p->Life + d < 0x10000 : alive && d < p->Life;
                        // A slot whose particle just ended, or that was already empty, takes a due
                        // birth at once. This saves blocks; only slots of the group that PostDraw
                        // now selects qualify.
                        if (stays)
                            p->Life = uint16_t(backward ? p->Life + d : p->Life - d);
                        else if ((n > 0 || (atCap && !backward)) && b->DrawGroup == s->PostDraw)
                        {
                            EmitParticle(e, s, p);
                            if (backward)
                                p->Life = 1;
                            if (alive)
                                ++reused;
                            else
                            {
                                ++b->Live;
                                ++born;
                            }
                            --n;
                            // At the alive limit a single reuse per frame is allowed, after which
                            // no further births are made.
                            if (atCap && !backward)
                            {
                                n = 0;
                                atCap = false;
                            }
                        }
                        else if (alive)
                        {
                            --b->Live;
                            ++died;
                            p->Life = 0;
                        }
                        // Used ends one past the last living particle. Gaps before it stay and are
                        // filled by the reuse above in later frames.
                        if (p->Life != 0)
                            used = j + 1;
                    }
                    b->Used = uint16_t(used);
                }
            }

            const uint32_t groupBlocks = s->PostDraw ? e->DrawGroupBlocks : e->Blocks - e->DrawGroupBlocks;
            const int32_t capacity =
                std::max<int32_t>(0, int32_t(PARTICLES_PER_BLOCK * groupBlocks) - int32_t(e->Live));
            if (capacity < n)
            {
                // A shortage of 1 asks for one block, and a shortage of exactly
                // PARTICLES_PER_BLOCK asks for two.
                uint32_t need = uint32_t(n - capacity) / PARTICLES_PER_BLOCK + 1;
                if (need > EMITTER_MAX_BLOCKS - e->Blocks)
                {
                    n = int32_t(PARTICLES_PER_BLOCK * e->Blocks) - int32_t(e->Live);
                    need = EMITTER_MAX_BLOCKS - e->Blocks;
                }
                AllocateParticleBlocks(m, e, need, s);
            }

            for (uint32_t bi = 0; bi < e->Blocks && n > 0; ++bi)
            {
                SParticleBlock* b = e->BlockList[bi];
                if (b->Live >= PARTICLES_PER_BLOCK || b->DrawGroup != s->PostDraw)
                    continue;
                // Appends behind the used slots only. Births that find no slot stay in Pending,
                // which is lowered by the actual births alone.
                while (b->Used < PARTICLES_PER_BLOCK && n > 0)
                {
                    SParticle* p = &b->Particles[b->Used];
                    ++b->Live;
                    ++b->Used;
                    EmitParticle(e, s, p);
                    // In backward time a particle enters at the end of its life and grows younger
                    // from there.
                    if (backward)
                        p->Life = 1;
                    --n;
                    ++born;
                }
            }

            e->Pending = std::max(0.0f, e->Pending - float(born) - float(reused));
            e->Live = e->Live + born - died;
            e->Emitted += born + reused;

            if (e->Live > 0)
                for (uint32_t bi = 0; bi < e->Blocks; ++bi)
                    WriteParticleBlock(m, e, e->BlockList[bi], e->BlockList[bi]->Used);

            // Empty blocks go back to the pool only after a death and while the average is low, so
            // a busy emitter does not keep giving up and taking blocks. Counting down keeps the
            // indices still to be visited valid when an entry is taken out.
            if (died > 0 && e->Blocks > 0 && e->Live / e->Blocks < RELEASE_AVERAGE)
                for (uint32_t bi = e->Blocks; bi-- > 0;)
                    if (e->BlockList[bi]->Live == 0)
                        ReturnParticleBlock(m, e, bi);
            ++index;
        }
    }
    EndParticleVertices(m);
}

namespace
{
void SetBlend(CRender* render, uint32_t word)
{
    render->SetBlendMode(word, 0);
}

// The first matching flag wins, in the order additive, colour, glow, with a default when none is
// set. Only glow asks for a second draw with another blend word.
uint32_t BlendWord(uint32_t renderFlags, bool& twice)
{
    twice = false;
    if (renderFlags & PARTICLE_BLEND_ADDITIVE)
        return 0x28008;
    if (renderFlags & PARTICLE_BLEND_COLOR)
        return 0x22008;
    if (renderFlags & PARTICLE_BLEND_ADDITIVE_GLOW)
    {
        twice = true;
        return 0xA0008;
    }
    return 0xA8008;
}

// The programs take the matrix as stored (rows in consecutive registers).
void SendViewProjection(CRender* render, const SMatrix44& viewProjection)
{
    render->SetViewProjection(viewProjection.m);
}

// Draws the emitter's blocks that are in view and hold vertices, using the offsets from the last
// simulation. Visibility is tested again here because the view may differ from the one simulated
// with.
void DrawEmitterBlocks(CParticleManager* m, CRenderView* view, SParticleEmitter* e, bool simulate,
                       bool glowPass, int32_t vertexShader)
{
    CRender* render = m->Renderer;
    const SParticleSettings* s = e->Settings;
    const bool rain = (s->RenderFlags & PARTICLE_RENDER_RAIN) != 0;
    CBufferManager* vb = m->VertexBuffers[m->CurrentBuffer & 1];
    plat::gfx::Texture* texture = s->Texture ? s->Texture->Texture : nullptr;
    // Starting from the same seed gives the same sequence of rain offsets on each call, so the
    // second blend pass lands on the copies of the first.
    e->RainSeed = 0;
    for (uint32_t bi = 0; bi < e->Blocks; ++bi)
    {
        const SParticleBlock* b = e->BlockList[bi];
        if (!IsParticleBlockVisible(m, b) || b->VertexCount == 0)
            continue;
        // The simulating call skips group 1 and the other normal call skips group 0, so each block
        // appears in one of the two. The glow pass takes both groups.
        if (!glowPass && b->DrawGroup == (simulate ? 1 : 0))
            continue;
        const SVertexStream stream{int32_t(VERTEX_FORMAT_PARTICLE),
                                   b->VertexOffset,
                                   vb ? vb->VertexBuffer : nullptr,
                                   vertexShader,
                                   0,
                                   0,
                                   nullptr};
        render->SetVertexSource(1, &stream, false, 0);
        render->SetTexture(texture, 0, 0, 0);
        const uint32_t draws = rain ? RAIN_DRAWS : 1;
        for (uint32_t k = 0; k < draws; ++k)
        {
            if (rain)
            {
                // Each rain copy reuses the same vertices under a shifted matrix. Two 4-bit fields
                // of the random value give even offsets from -16 to 14 in X and Z: 0x35 gives -6
                // and -10. The signed casts are needed for the negative results.
                e->RainSeed = e->RainSeed * 214013u + 2531011u;
                const uint32_t r = (e->RainSeed >> 16) & 0x7FFF;
                const SMatrix44 shift = MatrixTranslation(float(int32_t(r & 15) * 2 - 16), 0.0f,
                                                          float(int32_t((r >> 4) & 15) * 2 - 16));
                SMatrix44 moved;
                MultiplyMatrix4(moved, view->ViewProjection, shift);
                SendViewProjection(render, moved);
            }
            // Four vertices make two triangles, so 40 vertices draw 20. Indices start at 0 because
            // the stream offset already points to the block.
            render->DrawIndexedTriangles(b->VertexCount, b->VertexCount / 4 * 2, 0, 1);
        }
    }
    // Puts the unshifted matrix back, as UpdateParticles sends it only once for all emitters.
    if (rain)
        SendViewProjection(render, view->ViewProjection);
}
} // namespace

// Optionally simulates, then draws either all emitters or the glow list. The normal passes fill
// that list and a simulating call empties it, so the glow pass has to come after them.
void UpdateParticles(CParticleManager* m, CRenderView* view, bool simulate, bool glowPass)
{
    if (!m || !view)
        return;
    if (simulate)
    {
        // Writes go to the buffer that the previous simulation did not fill. Clearing Simulated is
        // what lets SimulateParticles run its emitter pass.
        m->CurrentBuffer ^= 1;
        m->GlowCount = 0;
        m->Simulated = 0;
        SimulateParticles(m, view);
    }
    CRender* render = m->Renderer;
    if (!render)
        return;
    // Set again because a call that does not simulate may bring another view than the last
    // simulation.
    m->CurrentView = view;
    render->ResetDrawState(0);
    SendViewProjection(render, view->ViewProjection);
    view->LastWorldMatrix = nullptr;
    render->SetAlphaTestState(0x91);
    render->SetAlphaTestState(0x81);
    render->SetDepthBias(0);
    render->SetCullMode(0x8000000);
    render->SetDepthState(0x17);
    render->SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    if (glowPass)
        render->SetColorConstant(0x1101010);
    render->SetPixelShader(PIXEL_SHADER_MODULATE);
    render->SetIndexBuffer(m->IndexBuffer ? m->IndexBuffer->IndexBuffer : nullptr, 0);
    render->SetWireframe(false);

    SParticleEmitter* const* list = glowPass ? m->GlowList : m->EmitterList;
    const uint32_t count = glowPass ? m->GlowCount : m->EmitterCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        SParticleEmitter* e = list[i];
        const SParticleSettings* s = e->Settings;
        if (!s || e->Blocks == 0)
            continue;
        // Collected for the later glow pass; once the list is full, further emitters are left out
        // of it.
        if (!glowPass && s->Glow && m->GlowCount < PARTICLE_LIST_CAPACITY)
            m->GlowList[m->GlowCount++] = e;
        bool twice;
        const uint32_t blend = BlendWord(s->RenderFlags, twice);
        SetBlend(render, blend);
        render->SetDepthState((s->RenderFlags & PARTICLE_RENDER_NO_DEPTH_WRITE) ? 7 : 0x17);
        // Shaders are chosen anew for each emitter, since the one before may have left others set.
        int32_t vertexShader = VERTEX_SHADER_BASIC;
        // Without a shadow buffer (no post-processing stage) the shadowed
        // program would read an empty unit as full shadow and halve every
        // particle: those draw with the plain one.
        plat::gfx::Texture* const shadow =
            s->ShaderKind == PARTICLE_SHADER_SHADOWED ? render->GetShadowBufferTexture() : nullptr;
        if (shadow)
        {
            render->SetTexture(shadow, 1, 0, 0);
            render->SetPixelShader(PIXEL_SHADER_SHADOWED);
            vertexShader = VERTEX_SHADER_SHADOWED;
        }
        else if (s->ShaderKind == PARTICLE_SHADER_DEFORMER)
        {
            render->SetTexture(render->GetShadowBufferTexture(), 1, 0, 0);
            render->SetTexture(render->GetBackBufferCopyTexture(), 3, 0, 0);
            render->SetPixelShader(PIXEL_SHADER_DEFORMER);
        }
        else
            render->SetPixelShader(PIXEL_SHADER_MODULATE);
        DrawEmitterBlocks(m, view, e, simulate, glowPass, vertexShader);
        if (twice)
        {
            SetBlend(render, 0xA2008);
            DrawEmitterBlocks(m, view, e, simulate, glowPass, vertexShader);
        }
    }
}

} // namespace VELMOR
