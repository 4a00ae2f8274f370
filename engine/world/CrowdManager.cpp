/*
 * Fills areas with spectators drawn as flat textured quads, in one of two modes. In patch mode
 * BuildCrowdQuads lends blocks of spectators from a shared pool to the patches in view, moves and
 * animates them, and writes their quads into one of two alternating vertex buffers. BuildCrowd
 * switches to built mode, where each spectator is a lasting figure with its own place in a static
 * buffer, rewritten when its dirty flags ask for it. DrawCrowdBuffer draws what the last build
 * wrote and then starts a new list of hit points, so hit points have to be added before the build
 * that should react to them.
 */
#include "engine/world/CrowdManager.h"

#include "engine/kernel/CrtRand.h"
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t PATH_BYTES = 260;
constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;
constexpr uint32_t VERTEX_FORMAT_CROWD = 4;
constexpr int32_t VERTEX_SHADER_CROWD_SHADOW = 0x4B;
constexpr int32_t VERTEX_SHADER_CROWD = 0x4C;
constexpr int32_t PIXEL_SHADER_CROWD_SHADOW = 0x85;
constexpr int32_t PIXEL_SHADER_CROWD = 0x86;
// ReserveQuad refuses a chunk that would pass this count.
constexpr uint32_t DYNAMIC_VERTEX_CAPACITY = CROWD_VERTEX_BUFFER_BYTES / sizeof(SParticleVertex);

// A patch and its copy of the triangle in one allocation.
struct SCrowdPatchStorage
{
    // Has to stay the first field: ClearCrowd casts the member's address back to the whole storage
    // to delete it.
    SCrowdMember Member;
    float Triangle[3][4];
};

// Gives exactly 1.0 when CrtRand returns 32767, so code that turns the result into an index has to
// clamp it.
float Rand01()
{
    return float(CrtRand()) / 32767.0f;
}

// Folds from above only, so the input must lie in 0 to 2 pi: 1.5 pi becomes -0.5 pi.
float WrapAngle(float a)
{
    return a > PI ? a - TWO_PI : a;
}

// (t + 1) x 127 kept in a byte: a low sun makes |t| above 1.
uint32_t LightByte(float t)
{
    // 0 gives 127 and 1 gives 254, while 1.2 would give 279 and is held at 255.
    const float v = std::trunc((t + 1.0f) * 127.0f);
    return uint32_t(std::clamp(v, 0.0f, 255.0f));
}

// The lighting alpha of the four corners for a facing angle.
void CornerLight(const CCrowdManager* crowd, float angle, uint32_t alpha[4])
{
    const float c = std::cos(angle), s = std::sin(angle);
    // P and M are the turned corner offsets that UpdateSpectator also uses, and each alpha is the
    // dot product of one such corner with the light's horizontal direction. At angle 0 both are 1,
    // so a light of x = 0.5 and z = 0 gives 63, 190, 190 and 63. Without a renderer the light
    // counts as zero and the four corners get 127.
    const float P = c + s, M = c - s;
    float lx = 0.0f, lz = 0.0f;
    if (crowd && crowd->Renderer)
    {
        lx = crowd->Renderer->SceneLight.Direction[0];
        lz = crowd->Renderer->SceneLight.Direction[2];
    }
    alpha[0] = LightByte(-(M * lz + P * lx));
    alpha[1] = LightByte(M * lx - P * lz);
    alpha[2] = LightByte(P * lx + M * lz);
    alpha[3] = LightByte(P * lz - M * lx);
}

// A frame's cell of the sheet: u, v and the cell size.
void FrameCell(const SCrowdSpriteSheet* sheet, uint32_t frame, float cell[4])
{
    const uint32_t columns = CrowdDivisor(sheet->Columns), rows = CrowdDivisor(sheet->Rows);
    // Frames run along the rows: frame 5 of a sheet with 4 columns and 2 rows starts at u = 0.25,
    // v = 0.5.
    cell[0] = float(frame % columns) / float(columns);
    cell[1] = float(frame / columns) / float(rows);
    cell[2] = 1.0f / float(columns);
    cell[3] = 1.0f / float(rows);
}

// The corners go round the cell in a ring, so the code that writes the positions has to go round
// the quad in a ring too.
void SetCornerUvs(SParticleVertex* v, const float cell[4])
{
    v[0].U = cell[0], v[0].V = cell[1];
    v[1].U = cell[0] + cell[2], v[1].V = cell[1];
    v[2].U = cell[0] + cell[2], v[2].V = cell[1] + cell[3];
    v[3].U = cell[0], v[3].V = cell[1] + cell[3];
}

CResourceLibrary* CrowdLibrary(const CCrowdManager* crowd)
{
    return crowd->World ? crowd->World->Library : nullptr;
}

STextureRecord* LoadCrowdTexture(CCrowdManager* crowd, const char* folder, const char* name)
{
    CResourceLibrary* library = CrowdLibrary(crowd);
    if (!library)
        return nullptr;
    STextureRecord* record = FindOrAddLibraryName(library, name, nullptr, false);
    // The pack is loaded only for a record that has no texture yet. The record is returned even if
    // it still has none, and ClearCrowd gives the name back to the library.
    if (record && !record->Texture)
    {
        const uint16_t slot = uint16_t(GetLibraryNameSlot(record));
        LoadTexturePack(&slot, crowd->World, folder, 1, 0, 0);
    }
    return record;
}

SParticleVertex* FigureVertices(const SCrowdFigure* f)
{
    // The static pointer is set only between the buffer's lock and unlock, so outside a build this
    // returns null. The writers below then leave a dirty flag instead of touching the vertices.
    if (!f || f->Vertex == CROWD_NO_VERTICES || !f->Owner || !f->Owner->StaticPointer)
        return nullptr;
    return f->Owner->StaticPointer + f->Vertex;
}

void WriteFigureColours(SCrowdFigure* f)
{
    SParticleVertex* v = FigureVertices(f);
    if (!v)
    {
        // The figure remembers what is due and the owner remembers that some figure has work;
        // BuildFigureQuads looks at both before it repeats this call under its lock.
        f->ColoursDirty = 1;
        if (f->Owner)
            f->Owner->FiguresDirty = 1;
        return;
    }
    uint32_t alpha[4];
    CornerLight(f->Owner, f->Angle, alpha);
    // The light goes into the top byte and the figure's own colour into the lower three, so a
    // change of angle or colour has to rewrite the whole word.
    const uint32_t rgb = uint32_t(f->Red) << 16 | uint32_t(f->Green) << 8 | f->Blue;
    for (int i = 0; i < 4; ++i)
        v[i].Colour = alpha[i] << 24 | rgb;
    f->ColoursDirty = 0;
}

void WriteFigureUvs(SCrowdFigure* f)
{
    SParticleVertex* v = FigureVertices(f);
    if (!v || !f->Sheet)
    {
        // A figure without a place in the buffer has nothing to repeat later, so it is not marked.
        if (f->Vertex != CROWD_NO_VERTICES && f->Owner)
        {
            f->UvDirty = 1;
            f->Owner->FiguresDirty = 1;
        }
        return;
    }
    float cell[4];
    FrameCell(f->Sheet, f->Frame, cell);
    SetCornerUvs(v, cell);
    f->UvDirty = 0;
}

// --- patch mode ---

void BeginCrowdVertices(CCrowdManager* crowd)
{
    // Switches between 0 and 1, so this build writes the buffer that the previous one did not.
    crowd->CurrentBuffer = (crowd->CurrentBuffer - 1) & 1;
    crowd->VertexPointer = nullptr;
    if (CBufferManager* vb = crowd->VertexBuffers[crowd->CurrentBuffer])
    {
        // The whole buffer is given up before the lock; EndCrowdVertices claims just the part that
        // was filled.
        vb->Free(0, CBufferManager::WHOLE_BUFFER);
        crowd->VertexPointer = reinterpret_cast<SParticleVertex*>(vb->Lock());
    }
    crowd->VertexCount = 0;
    for (uint32_t i = 0; i < crowd->SheetCount; ++i)
    {
        SCrowdSpriteSheet& s = crowd->Sheets[i];
        // ReserveQuad opens a sheet's first chunk when Vertices reaches Capacity, so both have to
        // start at 0 in every build.
        s.ChunkCount = s.ChunkFill = s.Vertices = s.Capacity = 0;
    }
}

void EndCrowdVertices(CCrowdManager* crowd)
{
    if (CBufferManager* vb = crowd->VertexBuffers[crowd->CurrentBuffer])
    {
        if (crowd->VertexCount)
            vb->Allocate(crowd->VertexCount * uint32_t(sizeof(SParticleVertex)), vb->Kind, false, true);
        if (crowd->VertexPointer)
            vb->Unlock();
    }
    crowd->VertexPointer = nullptr;
    if (crowd->SpectatorCount > 0)
    {
        // UpdateSpectator added up the positions; this turns the sum into their mean. The count
        // includes spectators that got no quad, as their positions were added as well.
        const float k = 1.0f / float(crowd->SpectatorCount);
        for (float& c : crowd->Centroid)
            c *= k;
    }
}

void ReleasePatchBlocks(CCrowdManager* crowd, SCrowdMember* patch)
{
    // The spectators in the blocks are not kept, so a patch that comes back into view is filled
    // anew at random places.
    for (uint32_t b = 0; b < patch->BlockCount; ++b)
        crowd->BlockUsed[patch->Blocks[b]] = 0;
    patch->BlockCount = 0;
    patch->SpectatorCount = 0;
}

// The expected count of a triangle, truncated; huge counts stop at a billion.
int64_t ExpectedCount(const float* triangle)
{
    const float n = triangle[3];
    // Written as a negated test so that a NaN gives 0 too. A value of 2.9 gives 2, and the cap
    // keeps the cast within range.
    if (!(n >= 1.0f))
        return 0;
    return n >= 1e9f ? int64_t(1000000000) : int64_t(n);
}

// Fills a patch that has just come into view, in blocks borrowed from the shared pool. The patch
// gets fewer spectators than asked for when it holds CROWD_PATCH_BLOCKS blocks or the pool runs
// dry.
void PlaceSpectators(CCrowdManager* crowd, SCrowdMember* patch)
{
    patch->BlockCount = 0;
    patch->SpectatorCount = 0;
    const uint32_t sheets = crowd->SheetCount;
    // Without a sheet there is nothing to show them with.
    if (sheets == 0)
        return;
    for (uint32_t t = 0; t < patch->TriangleCount; ++t)
    {
        // A triangle takes twelve floats, three corners of four; the fourth float of the first
        // corner holds the expected number of spectators.
        const float(*p)[4] = reinterpret_cast<const float(*)[4]>(patch->Triangle + 12 * t);
        const int64_t n = ExpectedCount(p[0]);
        if (n <= 0)
            continue;
        float E[3][3];
        for (int c = 0; c < 3; ++c)
        {
            // Edge k runs from corner k + 1 to corner k, which the placement below relies on when
            // it picks an edge by number.
            E[0][c] = p[0][c] - p[1][c];
            E[1][c] = p[1][c] - p[2][c];
            E[2][c] = p[2][c] - p[0][c];
        }
        const bool distributed = patch->DistributionCount != CROWD_NO_DISTRIBUTION;
        // The clamp keeps the loops inside quotas, which has CROWD_DISTRIBUTION_CAPACITY entries.
        const uint32_t entries = std::min<uint32_t>(patch->DistributionCount, CROWD_DISTRIBUTION_CAPACITY);
        int64_t quotas[CROWD_DISTRIBUTION_CAPACITY] = {};
        int64_t steps = n;
        if (distributed)
        {
            if (entries == 0)
                continue;
            double g = 1.0;
            int64_t total = 0;
            // Shares are percentages and each quota is cut to a whole number, so the sum can fall
            // short and is then scaled up. For 10 spectators and four shares of 25, the first pass
            // gives 2 each, 8 in all; g becomes 1.25, and the second gives 3 each, 12 in all. A
            // sum short by one is accepted.
            for (int pass = 0; pass < 3; ++pass)
            {
                total = 0;
                for (uint32_t i = 0; i < entries; ++i)
                {
                    quotas[i] = int64_t(double(patch->DistributionShares[i]) * double(n) * g / 100.0);
                    total += quotas[i];
                }
                if (total + 1 >= n)
                    break;
                // When all quotas were cut to 0 there is no ratio to scale by, so the next pass
                // tries 1.5.
                g = total ? double(n) / double(total) : 1.5;
                if (g > 2.0)
                    g *= 0.5;
            }
            steps = total;
        }
        // Rounded up so that the sheets do not run out before the spectators: 10 on 4 sheets gives
        // a quota of 3, filled as 3, 3, 3 and 1.
        const int64_t evenQuota = (n + sheets - 1) / sheets;
        uint32_t entry = 0;
        uint32_t sheet = distributed ? patch->DistributionSheets[0] : 0;
        int64_t quota = distributed ? quotas[0] : evenQuota;
        int64_t placed = 0;
        SCrowdSpectator* block = nullptr;
        uint32_t room = 0;
        // The next sheet; false when none is left for this triangle.
        auto nextSheet = [&]() -> bool
        {
            placed = 0;
            if (distributed)
            {
                if (entry + 1 >= entries)
                    return false;
                ++entry;
                sheet = patch->DistributionSheets[entry];
                quota = quotas[entry];
                return true;
            }
            if (sheet + 1 >= sheets)
                return false;
            ++sheet;
            return true;
        };
        for (int64_t step = 0; step < steps; ++step)
        {
            if (!block || room == 0)
            {
                if (patch->BlockCount >= CROWD_PATCH_BLOCKS)
                    break;
                uint32_t free = 0;
                // Takes the lowest free block of the pool, which the patches in view share.
                while (free < CROWD_BLOCK_COUNT && crowd->BlockUsed[free])
                    ++free;
                if (free == CROWD_BLOCK_COUNT)
                    break;
                crowd->BlockUsed[free] = 1;
                // Block numbers are stored in a byte, so the pool cannot pass 256 blocks without a
                // wider type.
                patch->Blocks[patch->BlockCount++] = uint8_t(free);
                block = crowd->WorkBlocks[free];
                room = CROWD_BLOCK_SPECTATORS;
            }
            // A quota of 0, or a distribution entry naming no sheet, places nobody.
            if (quota == 0 || sheet >= sheets)
            {
                if (!nextSheet())
                    break;
                continue;
            }
            // The room counts down while the place counts up, so the block fills from its start
            // without gaps.
            SCrowdSpectator& s = block[CROWD_BLOCK_SPECTATORS - room];
            const int r = CrtRand();
            // One random number picks both the edge and the place on it. The point A lies on edge
            // k, and D leads from there to the opposite corner, so with u and v in 0 to 1 the
            // result stays inside the triangle. For k = 1, A lies between corners 2 and 1, and D
            // leads to corner 0.
            const int k = r % 3;
            const float u = float(r) / 32767.0f;
            const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            float A[3], D[3];
            for (int c = 0; c < 3; ++c)
            {
                A[c] = p[k1][c] + u * E[k][c];
                D[c] = p[k2][c] - A[c];
            }
            const float v = Rand01();
            // Home and HomeAngle keep the starting state, to which UpdateSpectator brings the
            // spectator back after a push or a turn.
            for (int c = 0; c < 3; ++c)
                s.Position[c] = s.Home[c] = A[c] + v * D[c];
            s.Angle = s.HomeAngle = WrapAngle(Rand01() * TWO_PI);
            s.Sheet = uint8_t(sheet);
            // These bytes serve twice: as the colour of the quad, and as the lasting differences
            // between spectators in push strength, walking speed and waiting time.
            s.R0 = uint8_t(CrtRand());
            s.R1 = uint8_t(CrtRand());
            s.R2 = uint8_t(CrtRand());
            const uint32_t frames = CrowdDivisor(crowd->Sheets[sheet].Frames);
            // A random value of exactly 1 would give a frame one past the end, for example 8 of 8,
            // hence the limit of 7 in that case.
            s.Frame = uint16_t(std::min<uint32_t>(uint32_t(Rand01() * float(frames)), frames - 1));
            s.Size = uint8_t(CrtRand());
            s.Spare = 0.0f;
            s.MoveTimer = s.TurnTimer = 0;
            --room;
            ++patch->SpectatorCount;
            if (++placed >= quota && !nextSheet())
                break;
        }
    }
}

// Four vertices of the sheet's current chunk; null when the sheet used all
// its chunks, or the buffer is full, this build.
SParticleVertex* ReserveQuad(CCrowdManager* crowd, SCrowdSpriteSheet& sheet)
{
    // Chunks are handed out in the order the sheets ask for them. If sheet 0 fills its chunk at 0
    // while sheet 1 holds the next one, sheet 0 goes on in a third, and ChunkStarts lets the
    // drawing find both. The chunk size has to be a multiple of four, or a quad would run into the
    // neighbouring chunk.
    if (sheet.Vertices >= sheet.Capacity)
    {
        if (sheet.ChunkCount >= CROWD_SHEET_CHUNKS ||
            crowd->VertexCount + CROWD_CHUNK_VERTICES > DYNAMIC_VERTEX_CAPACITY)
            return nullptr;
        sheet.ChunkStarts[sheet.ChunkCount++] = crowd->VertexCount;
        sheet.Capacity += CROWD_CHUNK_VERTICES;
        crowd->VertexCount += CROWD_CHUNK_VERTICES;
        sheet.ChunkFill = 0;
    }
    // The fill counts within the newest chunk, whereas Vertices counts over all chunks of the
    // sheet and tells the drawing how much to draw.
    const uint32_t at = sheet.ChunkStarts[sheet.ChunkCount - 1] + sheet.ChunkFill;
    sheet.ChunkFill += 4;
    sheet.Vertices += 4;
    return crowd->VertexPointer ? crowd->VertexPointer + at : nullptr;
}

// Advances one spectator by one build and writes its quad. The quad is reserved first but may be
// null; the movement, the turning and the centroid are still carried on, and just the vertex
// writing is left out.
void UpdateSpectator(CCrowdManager* crowd, SCrowdSpectator& s, uint32_t step,
                     const SCrowdHitPoint* const* nearList, uint32_t nearCount, bool looking, float look)
{
    SCrowdSpriteSheet& sheet = crowd->Sheets[s.Sheet];
    SParticleVertex* v = ReserveQuad(crowd, sheet);
    s.Frame = uint16_t(s.Frame + step);
    if (s.Frame >= CrowdDivisor(sheet.Frames))
        s.Frame = 0;

    bool pushed = false;
    for (uint32_t i = 0; i < nearCount; ++i)
    {
        const SCrowdHitPoint& h = *nearList[i];
        float e[3] = {s.Position[0] - h.Position[0], s.Position[1] - h.Position[1],
                      s.Position[2] - h.Position[2]};
        const float dist = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        // On the hit point itself there is no way to be pushed.
        if (!(dist > 0.0f) || !(h.Radius > 0.0f))
            continue;
        for (float& c : e)
            c /= dist;
        // The push fades from Strength / 40 at the hit point to 0 at its radius: strength 40,
        // radius 10 and distance 5 give 0.5.
        const float k = (1.0f - dist / h.Radius) * (h.Strength / 40.0f);
        const float dot = h.Direction[0] * e[0] + h.Direction[1] * e[1] + h.Direction[2] * e[2];
        // With a unit Direction, 0.92 admits spectators within about 23 degrees of it, that is,
        // those ahead of the hit point.
        if (k > 0.0f && dot >= 0.92f)
        {
            // The low bits of R0 scale the push by 0.25 to 1. With k = 0.5, dot = 1 and a scale of
            // 0.5 the result would be 0.25, so the cap of 0.05 limits the step. Only x and z move,
            // so the height stays.
            const float m = std::min(float((s.R0 & 3) + 1) * 0.25f * k * dot * dot, 0.05f);
            s.Position[0] += m * e[0];
            s.Position[2] += m * e[2];
            // The wait before walking back differs between spectators: an R1 of 100 starts the
            // timer at 164. The sum is cut to a byte, so 200 starts it at 8.
            s.MoveTimer = uint8_t(s.R1 + 64);
            pushed = true;
        }
    }
    // The mask leaves 0, 1, 4 or 5, so F is 0.002, 0.004, 0.010 or 0.012. It is the length of one
    // step home and also the share of the turn back.
    const float F = float((s.R0 & 5) + 1) * 0.002f;
    // The timer has three phases: above 1 the spectator waits, at 1 it walks home, and at 0 it is
    // done. It holds at 1 until the walk ends.
    if (!pushed && s.MoveTimer > 1)
        --s.MoveTimer;
    else if (!pushed && s.MoveTimer == 1)
    {
        const float H[3] = {s.Home[0] - s.Position[0], s.Home[1] - s.Position[1], s.Home[2] - s.Position[2]};
        const float h2 = H[0] * H[0] + H[1] * H[1] + H[2] * H[2];
        // Home counts as reached within 0.1 units. The longest step is 0.012, so the walk cannot
        // jump over that zone.
        if (h2 > 0.01f)
        {
            const float k = F / std::sqrt(h2);
            for (int c = 0; c < 3; ++c)
                s.Position[c] += k * H[c];
        }
        else
            s.MoveTimer = 0;
    }
    for (int c = 0; c < 3; ++c)
        crowd->Centroid[c] += s.Position[c];
    // With random values of 0 to 32767, 1024 of 32768 pass, about one spectator in 32 per build.
    // The ring keeps the latest positions and overwrites the oldest.
    if ((CrtRand() & 0xFFFF) < 1024)
    {
        float* ring = crowd->CheerRing[crowd->CheerNext];
        ring[0] = s.Position[0], ring[1] = 0.0f, ring[2] = s.Position[2], ring[3] = 0.0f;
        crowd->CheerNext = (crowd->CheerNext + 1) % CROWD_CHEER_RING;
    }
    if (looking)
    {
        // Picks one of sixteen turning speeds by the spectator's own byte, so neighbours do not
        // turn in step. The table must have at least sixteen entries.
        const float w = crowd->PhaseTable[s.R1 & 15];
        // Brings the angle within pi of the target, so that the blend turns the short way. For an
        // angle of 3 and a target of -3, the angle becomes -3.283.
        if (std::fabs(s.Angle - look) > PI)
            s.Angle = s.Angle > 0.0f ? s.Angle - TWO_PI : s.Angle + TWO_PI;
        s.TurnTimer = uint8_t(s.R1 + 64);
        s.Angle = (1.0f - w) * s.Angle + w * look;
    }
    else if (s.TurnTimer > 1)
        --s.TurnTimer;
    else if (s.TurnTimer == 1)
    {
        // The same phases as the move timer, but the turn back is a blend by F that slows down
        // near HomeAngle; below 0.01 it ends.
        s.Angle = (1.0f - F) * s.Angle + F * s.HomeAngle;
        if (std::fabs(s.Angle - s.HomeAngle) < 0.01f)
            s.TurnTimer = 0;
    }
    if (!v)
        return;
    float cell[4];
    FrameCell(&sheet, s.Frame, cell);
    const float c = std::cos(s.Angle), sn = std::sin(s.Angle);
    const float P = c + sn, M = c - sn;
    // The size byte picks a scale between the sheet's two: with scales 1 and 2, a byte of 51 gives
    // 1.2.
    const float size = sheet.SmallScale + float(s.Size) / 255.0f * (sheet.LargeScale - sheet.SmallScale);
    // At angle 0 both equal the size, so the quad reaches that far to each side of the position
    // and is twice as wide as the size. It lies flat, with one height for the four corners.
    const float A = size * P, B = size * M;
    const float x = s.Position[0], y = s.Position[1], z = s.Position[2];
    const float corners[4][2] = {{x - A, z - B}, {x + B, z - A}, {x + A, z + B}, {x - B, z + A}};
    uint32_t alpha[4];
    CornerLight(crowd, s.Angle, alpha);
    const uint32_t rgb = uint32_t(s.R2) << 16 | uint32_t(s.R0) << 8 | s.R1;
    for (int i = 0; i < 4; ++i)
    {
        v[i].X = corners[i][0];
        v[i].Y = y;
        v[i].Z = corners[i][1];
        v[i].Colour = alpha[i] << 24 | rgb;
    }
    SetCornerUvs(v, cell);
}

// Patch mode's build, in three passes: give up patches that left the view, fill those that came
// into it, then move the spectators and write their quads. The release has to come first because
// the new patches need its blocks and its places in the active table.
void BuildPatchQuads(CCrowdManager* crowd, CRenderView& view)
{
    BeginCrowdVertices(crowd);
    // Release the patches that left the view.
    int32_t firstFree = -1, lastKept = -1;
    // HighestActive is the last index in use, not a count, so the loop includes it. Released
    // entries leave holes that the next pass fills.
    for (uint32_t i = 0; i <= crowd->HighestActive && i < CROWD_ACTIVE_CAPACITY; ++i)
    {
        SCrowdMember* patch = crowd->Active[i];
        if (patch && IsCrowdMemberVisible(patch, view))
        {
            lastKept = int32_t(i);
            continue;
        }
        if (firstFree < 0)
            firstFree = int32_t(i);
        if (!patch)
            continue;
        crowd->Active[i] = nullptr;
        // The table entry and the patch's own slot number are cleared together; the slot number
        // alone decides below whether a patch may be activated again.
        patch->ActiveSlot = CROWD_NOT_ACTIVE;
        ReleasePatchBlocks(crowd, patch);
    }
    if (lastKept >= 0 && uint32_t(lastKept) < crowd->HighestActive)
        crowd->HighestActive = uint32_t(lastKept);
    uint32_t nextFree = firstFree < 0 ? 0 : uint32_t(firstFree);

    // Activate the patches that came into it.
    for (uint32_t i = 0; i < crowd->PatchCount; ++i)
    {
        SCrowdMember* patch = crowd->Patches[i];
        if (!patch || patch->ActiveSlot != CROWD_NOT_ACTIVE || !IsCrowdMemberVisible(patch, view))
            continue;
        // Falls back to the place after the last one in use when the search finds no hole. The
        // search resumes at nextFree, as the entries before it are known to be taken.
        uint32_t entry = crowd->HighestActive + 1;
        for (uint32_t j = nextFree; j <= crowd->HighestActive && j < CROWD_ACTIVE_CAPACITY; ++j)
            if (!crowd->Active[j])
            {
                entry = j;
                nextFree = j + 1;
                break;
            }
        // The remaining patches keep CROWD_NOT_ACTIVE and are tried again by the next build.
        if (entry >= CROWD_ACTIVE_CAPACITY)
            break;
        crowd->Active[entry] = patch;
        patch->ActiveSlot = uint16_t(entry);
        crowd->HighestActive = std::max(crowd->HighestActive, entry);
        PlaceSpectators(crowd, patch);
    }

    // Move, turn, animate and write.
    const SEngineRoot* root = crowd->World ? crowd->World->Root : nullptr;
    // The frame moves on with every second engine frame and stands still during a pause or without
    // a root.
    const uint32_t step = root && (root->FrameCounter & 1) && !root->Pause ? 1 : 0;
    crowd->SpectatorCount = 0;
    std::fill(std::begin(crowd->Centroid), std::end(crowd->Centroid), 0.0f);
    for (uint32_t i = 0; i <= crowd->HighestActive && i < CROWD_ACTIVE_CAPACITY; ++i)
    {
        SCrowdMember* patch = crowd->Active[i];
        if (!patch || !patch->SpectatorCount || !patch->BlockCount)
            continue;
        crowd->SpectatorCount += patch->SpectatorCount;
        const SCrowdHitPoint* nearList[CROWD_HIT_POINT_CAPACITY];
        uint32_t nearCount = 0;
        const SCrowdHitPoint* nearest = nullptr;
        // A squared distance: hit points within 30 units of the patch's centre can make its
        // spectators turn.
        float best = 900.0f;
        for (uint32_t h = 0; h < crowd->HitPointCount; ++h)
        {
            const SCrowdHitPoint& hit = crowd->HitPoints[h];
            float d2 = 0.0f;
            for (int c = 0; c < 3; ++c)
                d2 += (patch->Centre[c] - hit.Position[c]) * (patch->Centre[c] - hit.Position[c]);
            if (d2 < best)
            {
                best = d2;
                nearest = &hit;
            }
            // Picks the hit points that may push somebody in this patch, which spares the
            // spectators the whole list. A patch radius of 3 and a hit radius of 4 put the limit
            // at a distance of 5.
            if (d2 - hit.Radius * hit.Radius < patch->Radius * patch->Radius)
                nearList[nearCount++] = &hit;
        }
        bool looking = false;
        float look = 0.0f;
        if (nearest)
        {
            const float vx = patch->Centre[0] - nearest->Position[0],
                        vy = patch->Centre[1] - nearest->Position[1],
                        vz = patch->Centre[2] - nearest->Position[2];
            const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
            // A car on the patch's centre gives no direction to face.
            if (len > 0.0f)
            {
                // The angle comes from the direction hit point to patch and is shared by the whole
                // patch. A patch at -x, +z of the hit point gives -0.75 pi, less 0.5 pi is -1.25
                // pi, which folds to 0.75 pi.
                look = std::atan2(-vz / len, vx / len) - PI / 2.0f;
                if (look < -PI)
                    look += TWO_PI;
                looking = true;
            }
        }
        // The last block may be partly filled, so the count, not the block size, ends the walk.
        uint32_t left = patch->SpectatorCount;
        for (uint32_t b = 0; b < patch->BlockCount && left; ++b)
        {
            SCrowdSpectator* block = crowd->WorkBlocks[patch->Blocks[b]];
            for (uint32_t k = 0; k < CROWD_BLOCK_SPECTATORS && left; ++k, --left)
                UpdateSpectator(crowd, block[k], step, nearList, nearCount, looking, look);
        }
    }
    EndCrowdVertices(crowd);
}

// --- built mode ---

void BuildFigureQuads(CCrowdManager* crowd)
{
    // Sets the pointer that FigureVertices needs. The dirty work of the loop has to happen between
    // this lock and the unlock at the end, or it would just be marked again.
    crowd->StaticPointer =
        crowd->StaticBuffer ? reinterpret_cast<SParticleVertex*>(crowd->StaticBuffer->Lock()) : nullptr;
    crowd->Centroid[0] = crowd->Centroid[1] = crowd->Centroid[2] = 0.0f;
    crowd->Centroid[3] = 1.0f;
    crowd->AliveCount = 0;
    const SEngineRoot* root = crowd->World ? crowd->World->Root : nullptr;
    const uint32_t counter = root ? root->FrameCounter : 0;
    const bool paused = !root || root->Pause;
    // Taken once before the loop; the owner's flag spares a crowd without changes the look at each
    // figure's colours and texture coordinates. Geometry has a flag of its own and does not wait
    // for this one.
    const bool dirty = crowd->FiguresDirty && crowd->StaticPointer;
    for (uint32_t i = 0; crowd->FigureList && i < crowd->SpectatorCount; ++i)
    {
        SCrowdFigure* f = crowd->FigureList[i];
        if (f->Alive)
        {
            for (int c = 0; c < 3; ++c)
                crowd->Centroid[c] += f->Position[c];
            ++crowd->AliveCount;
        }
        if (f->GeometryDirty)
            SetCrowdQuadGeometry(f);
        if (dirty && f->ColoursDirty)
            WriteFigureColours(f);
        if (dirty && f->UvDirty)
            WriteFigureUvs(f);
        if (!f->Sheet)
            continue;
        const uint32_t fps = f->Sheet->FramesPerSecond ? f->Sheet->FramesPerSecond : 30;
        // Engine frames per picture, counted at 60 a second and rounded up: 30 a second gives 2,
        // 25 gives 3, and 60 or more gives 1.
        const uint32_t ticks = (60 + fps - 1) / fps;
        if (f->Animating && counter % ticks == 0 && !paused)
            AdvanceCrowdFrame(f);
    }
    if (dirty)
        crowd->FiguresDirty = 0;
    // Only living figures were added to the centroid, so their number is the divisor, not
    // SpectatorCount.
    if (crowd->AliveCount > 0)
    {
        const float k = 1.0f / float(crowd->AliveCount);
        for (float& c : crowd->Centroid)
            c *= k;
    }
    if (crowd->StaticPointer)
        crowd->StaticBuffer->Unlock();
    crowd->StaticPointer = nullptr;
}

void DrawStream(CRender* render, CBufferManager* vb, uint32_t byteOffset, int32_t vertexShader,
                uint32_t vertices)
{
    // The byte offset moves the start of the stream to the wanted quads, so the draw can begin at
    // index 0 each time. Four vertices make two triangles, hence half the vertex count below.
    const SVertexStream stream{int32_t(VERTEX_FORMAT_CROWD),
                               byteOffset,
                               vb ? vb->VertexBuffer : nullptr,
                               vertexShader,
                               0,
                               0,
                               nullptr};
    render->SetVertexSource(1, &stream, false, 0);
    render->DrawIndexedTriangles(vertices, vertices / 2, 0, 1);
}

void DrawFigures(CRender* render, const CRenderView& view, CCrowdManager* crowd, bool shadow,
                 int32_t vertexShader)
{
    render->SetIndexBuffer(crowd->IndexBuffer ? crowd->IndexBuffer->IndexBuffer : nullptr, 0);
    // Each pass collects the visible figures anew, so afterwards the list belongs to the last pass
    // drawn, be it shadow or colour.
    crowd->VisibleCount = 0;
    const STextureRecord* bound = nullptr;
    for (uint32_t i = 0; crowd->FigureList && i < crowd->SpectatorCount; ++i)
    {
        SCrowdFigure* f = crowd->FigureList[i];
        if (!f->Alive || !IsCrowdSpectatorVisible(f, view))
            continue;
        if (!f->Sheet || !f->Sheet->Texture || crowd->VisibleCount >= CROWD_VISIBLE_FIGURES)
            break;
        // Neighbours in the list often share a sheet, so the texture is set only when it changes.
        if (f->Sheet->Texture != bound)
        {
            bound = f->Sheet->Texture;
            render->SetTexture(bound->Texture, 0, 0, 0);
        }
        crowd->VisibleFigures[crowd->VisibleCount++] = f;
        if (!shadow)
        {
            const float c23[4] = {0.0f, 0.0f, 0.0f, 0.1f};
            // Tells the pixel shader which sheet the figure uses, in hundredths: sheet 7 sends
            // 0.07.
            const float c4[4] = {float(f->Sheet->Index) / 100.0f, 0.0f, 0.0f, 0.0f};
            render->SetPixelConstants(23, c23, 1);
            render->SetPixelConstants(4, c4, 1);
        }
        DrawStream(render, crowd->StaticBuffer, f->Vertex * uint32_t(sizeof(SParticleVertex)), vertexShader,
                   4);
    }
}

void FreeFigures(CCrowdManager* crowd)
{
    // SpectatorCount must still be the length of the list here. It is not reset, but the null list
    // afterwards keeps the loops over figures from running.
    if (crowd->FigureList)
        for (uint32_t i = 0; i < crowd->SpectatorCount; ++i)
            delete crowd->FigureList[i];
    delete[] crowd->FigureList;
    crowd->FigureList = nullptr;
}
} // namespace

CCrowdManager::CCrowdManager()
{
    // Gives each entry a share between 0.01 and 0.02, by which UpdateSpectator turns a looking
    // spectator per build.
    for (float& phase : PhaseTable)
        phase = 0.02f / (1.0f + float(CrtRand()) / 32768.0f);
    for (SCrowdSpectator*& block : WorkBlocks)
        block = new SCrowdSpectator[CROWD_BLOCK_SPECTATORS]();
    for (SCrowdMember*& slot : Active)
        slot = nullptr;
}

CCrowdManager::~CCrowdManager()
{
    ClearCrowd(this);
}

CCrowdManager* GetCrowdManager(CWorld* world)
{
    if (!world)
        return nullptr;
    // Made on first use and kept in the world, which holds it until FreeCrowdManager.
    if (!world->Crowd)
    {
        world->Crowd = new CCrowdManager();
        world->Crowd->World = world;
    }
    return world->Crowd;
}

void FreeCrowdManager(CWorld* world)
{
    if (!world || !world->Crowd)
        return;
    // The destructor clears once more, which finds the pointers already null.
    ClearCrowd(world->Crowd);
    delete world->Crowd;
    world->Crowd = nullptr;
}

void InitCrowdBuffers(CCrowdManager* crowd)
{
    if (!crowd)
        return;
    CWorld* world = crowd->World;
    // Takes the crowd's own renderer, then the world's; if neither exists, one is fetched from the
    // root and stored in the world for others to use.
    CRender* render = crowd->Renderer ? crowd->Renderer : world ? world->Renderer : nullptr;
    if (!render && world && world->Root)
        render = world->Renderer = GetRender(world->Root);
    crowd->Renderer = render;
    // CreateCrowdSheet reads this flag, so further sheets do not make the buffers again.
    crowd->BuffersMade = 1;
    std::memset(crowd->CheerRing, 0, sizeof crowd->CheerRing);
    crowd->CheerNext = 0;
    MakeQuadBuffers(render, crowd->VertexBuffers, CROWD_VERTEX_BUFFER_BYTES, crowd->IndexBuffer,
                    CROWD_INDEX_BUFFER_BYTES / 12);
}

void SetCrowdGradient(CCrowdManager* crowd, const char* path)
{
    // The first gradient stays. CreateCrowdSheet loads a default one when none is set, so a
    // different gradient has to be set before the first sheet.
    if (!crowd || !path || crowd->Gradient)
        return;
    char folder[PATH_BYTES] = {}, name[PATH_BYTES] = {};
    SplitTexturePath(path, folder, sizeof folder, name, sizeof name);
    crowd->Gradient = LoadCrowdTexture(crowd, folder, name);
}

// Returns the sheet for a texture path, made on the first request. A second request for the same
// file name gets the existing sheet, and its other arguments are ignored. Returns null when the
// table is full.
SCrowdSpriteSheet* CreateCrowdSheet(CCrowdManager* crowd, const char* path, uint16_t rows, uint16_t columns,
                                    uint16_t frames, uint8_t loop, uint8_t framesPerSecond, float largeScale,
                                    float smallScale)
{
    if (!crowd || !path)
        return nullptr;
    // A negative large scale means one size for everybody, the small scale.
    if (largeScale < 0.0f)
        largeScale = smallScale;
    if (!crowd->BuffersMade)
        InitCrowdBuffers(crowd);
    char folder[PATH_BYTES] = {}, name[PATH_BYTES] = {};
    SplitTexturePath(path, folder, sizeof folder, name, sizeof name);
    // Only the file name is compared, so two files of the same name in different folders share one
    // sheet.
    if (SCrowdSpriteSheet* existing = FindCrowdSheet(crowd, name))
        return existing;
    if (crowd->SheetCount >= CROWD_SHEET_CAPACITY)
        return nullptr;
    SCrowdSpriteSheet& s = crowd->Sheets[crowd->SheetCount];
    s = SCrowdSpriteSheet{};
    s.Index = uint8_t(crowd->SheetCount++);
    s.Texture = LoadCrowdTexture(crowd, folder, name);
    s.SmallScale = smallScale;
    s.LargeScale = largeScale;
    s.Rows = rows;
    s.Columns = columns;
    s.Frames = frames;
    s.FramesPerSecond = framesPerSecond ? framesPerSecond : 30;
    s.Loop = loop;
    if (!crowd->Gradient)
        crowd->Gradient = LoadCrowdTexture(crowd, folder, "CrowdGradient");
    return &s;
}

SCrowdSpriteSheet* FindCrowdSheet(CCrowdManager* crowd, const char* fileName)
{
    if (!crowd || !fileName)
        return nullptr;
    // The hash is compared with the texture record's id, so the name has to be the bare one that
    // the library was given. A sheet without a texture record is not found.
    const uint32_t id = HashName(fileName);
    for (uint32_t i = 0; i < crowd->SheetCount; ++i)
        if (crowd->Sheets[i].Texture && crowd->Sheets[i].Texture->Id == id)
            return &crowd->Sheets[i];
    return nullptr;
}

// Adds a triangle to be filled at a given density, counted in spectators per unit of area. The
// crowd copies the triangle and owns the returned patch until ClearCrowd. Null means bad arguments
// or a full table.
SCrowdMember* AddCrowdMember(CCrowdManager* crowd, const float triangle[3][4], float density)
{
    if (!crowd || !triangle)
        return nullptr;
    uint32_t slot = crowd->PatchCount;
    // FreeSlotCount is the number of holes below PatchCount. The first hole is reused before the
    // table grows, so patch indices stay dense.
    if (crowd->FreeSlotCount > 0)
    {
        slot = 0;
        while (slot < crowd->PatchCount && crowd->Patches[slot])
            ++slot;
    }
    // Tested before either counter changes, so a refused patch leaves the table as it was.
    if (slot >= CROWD_PATCH_CAPACITY)
        return nullptr;
    if (slot < crowd->PatchCount)
        --crowd->FreeSlotCount;
    else
        ++crowd->PatchCount;
    auto* storage = new SCrowdPatchStorage{};
    SCrowdMember* patch = &storage->Member;
    crowd->Patches[slot] = patch;
    patch->ListIndex = uint16_t(slot);
    patch->Density = density;
    patch->Triangle = &storage->Triangle[0][0];
    std::memcpy(storage->Triangle, triangle, sizeof storage->Triangle);
    patch->TriangleCount = 1;
    patch->ActiveSlot = CROWD_NOT_ACTIVE;
    patch->DistributionCount = CROWD_NO_DISTRIBUTION;
    patch->BlockCount = 0;
    float(*p)[4] = storage->Triangle;
    for (int c = 0; c < 4; ++c)
        patch->Centre[c] = (p[0][c] + p[1][c] + p[2][c]) / 3.0f;
    // Starting at 0.01 gives even a triangle shrunk to a point a radius of 0.1.
    float r2 = 0.01f;
    for (int i = 0; i < 3; ++i)
    {
        float d2 = 0.0f;
        for (int c = 0; c < 3; ++c)
            d2 += (p[i][c] - patch->Centre[c]) * (p[i][c] - patch->Centre[c]);
        r2 = std::max(r2, d2);
    }
    patch->Radius = std::sqrt(r2);
    float a[3], b[3];
    for (int c = 0; c < 3; ++c)
    {
        a[c] = p[1][c] - p[0][c];
        b[c] = p[2][c] - p[0][c];
    }
    const float cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                cz = a[0] * b[1] - a[1] * b[0];
    // Half the length of the cross product is the area: sides of 10 and 4 at a right angle give
    // 40, so 20 units of area, and a density of 0.5 expects 10 spectators.
    const float expected = std::sqrt(cx * cx + cy * cy + cz * cz) * 0.5f * density;
    // The fourth floats of the crowd's copy carry the counts. The first has to be set before
    // ExpectedCount reads it for the second.
    p[0][3] = expected;
    p[1][3] = float(ExpectedCount(p[0]));
    return patch;
}

void BuildCrowdQuads(CCrowdManager* crowd, CRenderView& view)
{
    if (!crowd)
        return;
    // Built mode does not use the view: its figures are updated wherever they are, and DrawFigures
    // picks the visible ones.
    if (crowd->Built)
        BuildFigureQuads(crowd);
    else
        BuildPatchQuads(crowd, view);
}

void DrawCrowdBuffer(CRenderView& view, CCrowdManager* crowd, bool shadow)
{
    if (!crowd)
        return;
    // Hit points last from one draw to the next, even if nothing is drawn below. A second pass of
    // the same frame finds the list empty, which does no harm because only the build reads it.
    crowd->HitPointCount = 0;
    if (!crowd->VertexBuffers[0] || !crowd->VertexBuffers[1])
        return;
    CRender* render = view.Renderer;
    if (!render)
        return;
    render->ResetDrawState(0);
    // Sent as stored, as the particles do: these programs take rows.
    render->SetViewProjection(view.ViewProjection.m);
    render->SetAlphaTestState(0x81);
    render->SetAlphaTestState(0x91);
    render->SetDepthBias(0);
    render->SetCullMode(0x8000000);
    render->SetDepthState(6);
    render->SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    render->SetIndexBuffer(crowd->IndexBuffer ? crowd->IndexBuffer->IndexBuffer : nullptr, 0);
    render->SetWireframe(false);
    render->SetLightDirection(0, render->SceneLight.Direction);

    int32_t vertexShader = VERTEX_SHADER_CROWD;
    if (shadow)
    {
        vertexShader = VERTEX_SHADER_CROWD_SHADOW;
        render->SetAlphaTestState(0x81);
        render->SetBlendMode(0x22008, 0);
        render->SetPixelShader(PIXEL_SHADER_CROWD_SHADOW);
    }
    else
    {
        render->SetTexture(render->GetShadowBufferTexture(), 1, 0, 0);
        render->SetTexture(crowd->Gradient ? crowd->Gradient->Texture : nullptr, 2, 0, 0);
        render->SetBlendMode(0xA8008, 0);
        // Quads of patch mode draw with zero in both constants; in built mode DrawFigures replaces
        // them for each figure. The shadow pass sets neither.
        const float zero[4] = {};
        render->SetPixelConstants(23, zero, 1);
        render->SetPixelConstants(4, zero, 1);
        render->SetPixelShader(PIXEL_SHADER_CROWD);
    }
    if (crowd->Built)
    {
        DrawFigures(render, view, crowd, shadow, vertexShader);
        return;
    }
    // The buffer that the last build wrote; the index switches at the start of the next one.
    CBufferManager* vb = crowd->VertexBuffers[crowd->CurrentBuffer & 1];
    for (uint32_t i = 0; i < crowd->SheetCount; ++i)
    {
        const SCrowdSpriteSheet& s = crowd->Sheets[i];
        if (!s.Texture || !s.Vertices)
            continue;
        render->SetTexture(s.Texture->Texture, 0, 0, 0);
        uint32_t drawn = 0;
        for (uint32_t c = 0; c < s.ChunkCount && drawn < s.Vertices; ++c)
        {
            // Chunks are full except perhaps the last: a sheet with one and a half chunks of
            // vertices draws a whole chunk and then half of one.
            const uint32_t n = std::min(CROWD_CHUNK_VERTICES, s.Vertices - drawn);
            DrawStream(render, vb, s.ChunkStarts[c] * uint32_t(sizeof(SParticleVertex)), vertexShader, n);
            drawn += n;
        }
    }
}

void AddCrowdHitPoint(CCrowdManager* crowd, const float position[4], const float direction[4], float strength,
                      float radius)
{
    // Points beyond the capacity are dropped. BuildPatchQuads relies on this limit, as its list of
    // near points has the same size.
    if (!crowd || !position || !direction || crowd->HitPointCount >= CROWD_HIT_POINT_CAPACITY)
        return;
    SCrowdHitPoint& h = crowd->HitPoints[crowd->HitPointCount++];
    std::memcpy(h.Position, position, sizeof h.Position);
    std::memcpy(h.Direction, direction, sizeof h.Direction);
    h.Strength = strength;
    h.Radius = radius;
    h.Unused[0] = h.Unused[1] = 0;
}

bool IsCrowdMemberVisible(const SCrowdMember* patch, const CRenderView& view)
{
    return patch && IsSphereInView(view, patch->Centre, patch->Radius, true);
}

void ClearCrowd(CCrowdManager* crowd)
{
    if (!crowd)
        return;
    // Texture names can be given back only while the world still has its library; otherwise the
    // pointers are just forgotten.
    CResourceLibrary* library = CrowdLibrary(crowd);
    if (crowd->Gradient && library)
        ReleaseLibraryName(crowd->Gradient, library);
    crowd->Gradient = nullptr;
    for (uint32_t i = 0; i < crowd->SheetCount; ++i)
    {
        if (crowd->Sheets[i].Texture && library)
            ReleaseLibraryName(crowd->Sheets[i].Texture, library);
        crowd->Sheets[i].Texture = nullptr;
    }
    for (SCrowdSpectator*& block : crowd->WorkBlocks)
    {
        delete[] block;
        block = nullptr;
    }
    // The tables that point at what goes are emptied with it, so that a
    // build after the clear meets nothing freed.
    std::memset(crowd->BlockUsed, 0, sizeof crowd->BlockUsed);
    for (SCrowdMember*& slot : crowd->Active)
        slot = nullptr;
    crowd->HighestActive = 0;
    for (uint32_t i = 0; i < crowd->PatchCount; ++i)
    {
        // Frees the patch and its triangle in one go, as both lie in the same storage.
        delete reinterpret_cast<SCrowdPatchStorage*>(crowd->Patches[i]);
        crowd->Patches[i] = nullptr;
    }
    crowd->PatchCount = crowd->FreeSlotCount = 0;
    FreeFigures(crowd);
    crowd->VisibleCount = 0;
    CBufferManager** managers[4] = {&crowd->VertexBuffers[0], &crowd->VertexBuffers[1], &crowd->IndexBuffer,
                                    &crowd->StaticBuffer};
    CRender* render = crowd->World ? crowd->World->Renderer : crowd->Renderer;
    for (CBufferManager** manager : managers)
    {
        // A renderer that went first took its buffer managers along.
        if (*manager && render)
            DestroyBufferManager(render, *manager);
        *manager = nullptr;
    }
    crowd->VertexPointer = nullptr;
    crowd->StaticPointer = nullptr;
}

// --- built mode ---

void BuildCrowd(CCrowdManager* crowd)
{
    // Turns the patches into lasting figures and switches the crowd to built mode. A second call
    // does nothing, and without a patch the crowd stays in patch mode.
    if (!crowd || crowd->Built)
        return;
    bool any = false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < crowd->PatchCount; ++i)
        if (const SCrowdMember* patch = crowd->Patches[i])
        {
            any = true;
            for (uint32_t t = 0; t < patch->TriangleCount; ++t)
                total += uint64_t(ExpectedCount(patch->Triangle + 12 * t));
        }
    if (!any)
        return;
    // The limit bounds the figure list and the static buffer alike, since both are sized from this
    // total.
    total = std::min<uint64_t>(total, CROWD_FIGURE_LIMIT);
    crowd->SpectatorCount = crowd->AliveCount = crowd->StaticVertexCount = 0;
    CRender* render = crowd->Renderer ? crowd->Renderer : crowd->World ? crowd->World->Renderer : nullptr;
    if (!crowd->Renderer)
        crowd->Renderer = render;
    if (!crowd->StaticBuffer)
        crowd->StaticBuffer = CreateBufferManager(render, uint32_t(total * 4 * sizeof(SParticleVertex)));
    crowd->StaticBuffer->Free(0, CBufferManager::WHOLE_BUFFER);
    if (total)
        crowd->StaticBuffer->Allocate(uint32_t(total * 4 * sizeof(SParticleVertex)),
                                      render && render->GetDevice() ? CBufferManager::KIND_VERTEX
                                                                    : CBufferManager::KIND_MEMORY,
                                      false, false);
    crowd->StaticPointer = total ? reinterpret_cast<SParticleVertex*>(crowd->StaticBuffer->Lock()) : nullptr;
    crowd->FigureList = new SCrowdFigure*[total ? total : 1]();
    crowd->Built = 1;
    // Seeded with the total, so the same patches and sheets give the same crowd again.
    CrtSrand(uint32_t(total));
    SCrowdSpriteSheet* first = crowd->SheetCount ? &crowd->Sheets[0] : nullptr;
    for (uint32_t i = 0; i < crowd->PatchCount; ++i)
    {
        SCrowdMember* patch = crowd->Patches[i];
        if (!patch)
            continue;
        patch->SpectatorCount = 0;
        for (uint32_t t = 0; t < patch->TriangleCount; ++t)
        {
            const float(*p)[4] = reinterpret_cast<const float(*)[4]>(patch->Triangle + 12 * t);
            // Cut to what remains of the total, so the last triangles go short instead of writing
            // past the list.
            const uint64_t n =
                std::min<uint64_t>(uint64_t(ExpectedCount(p[0])), total - crowd->SpectatorCount);
            // The patch's counter has 16 bits and stops at 65535 instead of wrapping.
            patch->SpectatorCount = uint16_t(std::min<uint64_t>(patch->SpectatorCount + n, 0xFFFF));
            for (uint64_t k = 0; k < n; ++k)
            {
                auto* f = new SCrowdFigure{};
                f->Index = crowd->SpectatorCount;
                f->Alive = 1;
                f->Animating = 1;
                f->Owner = crowd;
                // The remainder keeps the value below 1: a random 32767 becomes 0.
                const float a = float(CrtRand() % 32767) / 32767.0f;
                const float b = float(CrtRand() % 32767) / 32767.0f;
                float q[2];
                PlaceInCrowdTriangle(p, a, b, q);
                f->Position[0] = q[0];
                f->Position[1] = 0.0f;
                f->Position[2] = q[1];
                f->Angle = WrapAngle(a * TWO_PI);
                f->GeometryDirty = 1;
                f->Green = uint8_t(CrtRand() % 255);
                f->Blue = uint8_t(CrtRand() % 255);
                f->Red = uint8_t(CrtRand() % 255);
                // Its vertices come first, so the sheet writes its colours now.
                f->Vertex = crowd->StaticVertexCount;
                // Runs under the lock, so the vertices are written at once. Without a sheet it
                // does nothing, and the geometry flag set above leaves the quad to the next build.
                SetCrowdMemberSheet(first, f);
                crowd->FigureList[crowd->SpectatorCount++] = f;
                crowd->StaticVertexCount += 4;
            }
        }
    }
    if (crowd->StaticPointer)
        crowd->StaticBuffer->Unlock();
    crowd->StaticPointer = nullptr;
}

void SetCrowdMemberSheet(SCrowdSpriteSheet* sheet, SCrowdFigure* figure)
{
    if (!sheet || !figure)
        return;
    figure->Sheet = sheet;
    // Looping sheets start at a random frame, so figures sharing a sheet do not move in step.
    figure->Frame = sheet->Loop ? uint16_t(uint32_t(CrtRand()) % CrowdDivisor(sheet->Frames)) : 0;
    figure->Marker = 0xFF;
    figure->Animating = 1;
    // A large scale of 2 and a small one of 1 give a width of 3.5. It has to be set before the
    // geometry is written from it.
    figure->Width = sheet->LargeScale + 1.5f * sheet->SmallScale;
    if (figure->Vertex != CROWD_NO_VERTICES)
        WriteFigureColours(figure);
    SetCrowdQuadGeometry(figure);
    // Moves on one frame and writes the texture coordinates, so a looping figure starts one frame
    // past the random one.
    AdvanceCrowdFrame(figure);
}

void SetCrowdQuadGeometry(SCrowdFigure* figure)
{
    if (!figure)
        return;
    // Null outside a lock; the geometry flag alone is enough then, because BuildFigureQuads looks
    // at it for each figure without asking FiguresDirty.
    SParticleVertex* v = FigureVertices(figure);
    if (!v)
    {
        // Written by the next build, under its lock.
        if (figure->Vertex != CROWD_NO_VERTICES)
            figure->GeometryDirty = 1;
        return;
    }
    const float h = figure->Width / 2.0f;
    const float c = std::cos(figure->Angle), s = std::sin(figure->Angle);
    const float offsets[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    for (int i = 0; i < 4; ++i)
    {
        const float a = offsets[i][0], b = offsets[i][1];
        // Turns the corner about the figure's position. With a width of 2 and an angle of 90
        // degrees, the corner (-1, -1) lands at (-1, 1).
        v[i].X = figure->Position[0] + a * c + b * s;
        // The quad lies flat at height 1, whatever the figure's own height.
        v[i].Y = 1.0f;
        v[i].Z = figure->Position[2] + b * c - a * s;
    }
    figure->GeometryDirty = 0;
}

void AdvanceCrowdFrame(SCrowdFigure* figure)
{
    if (!figure || !figure->Sheet)
        return;
    const uint32_t frames = CrowdDivisor(figure->Sheet->Frames);
    // A sheet that does not loop holds its last frame: with 8 frames, 6 moves to 7, and the next
    // call stops the animation. A looping one goes from 7 to 0.
    if (!figure->Sheet->Loop && figure->Frame + 1u >= frames)
    {
        figure->Animating = 0;
        return;
    }
    figure->Frame = uint16_t((figure->Frame + 1u) % frames);
    WriteFigureUvs(figure);
}

void PlaceInCrowdTriangle(const float (*p)[4], float a, float b, float q[2])
{
    const float e1[2] = {p[0][0] - p[1][0], p[0][2] - p[1][2]};
    const float e2[2] = {p[2][0] - p[0][0], p[2][2] - p[0][2]};
    q[0] = p[0][0] - a * e1[0] + b * e2[0];
    q[1] = p[0][2] - a * e1[1] + b * e2[1];
    // u x v := u.z v.x - u.x v.z, on (x, z) pairs.
    auto side = [&](const float* from, const float* to)
    {
        const float u[2] = {q[0] - from[0], q[1] - from[2]};
        const float v[2] = {to[0] - from[0], to[2] - from[2]};
        return u[1] * v[0] - u[0] * v[1];
    };
    const float s1 = side(p[1], p[2]), s2 = side(p[0], p[1]), s3 = side(p[2], p[0]);
    // A point inside is on the same side of the three edges; both signs are accepted because the
    // corners may run either way round.
    const bool inside = (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 < 0 && s2 < 0 && s3 < 0);
    if (!inside)
    {
        q[0] = p[0][0] - (1.0f - a) * e1[0] + (1.0f - b) * e2[0];
        q[1] = p[0][2] - (1.0f - a) * e1[1] + (1.0f - b) * e2[1];
    }
}

bool IsCrowdSpectatorVisible(const SCrowdFigure* figure, const CRenderView& view)
{
    return figure && IsSphereInView(view, figure->Position, figure->Width * 0.5f, false);
}

} // namespace VELMOR
