/*
 * Fills grid cell textures through a bounded first-in, first-out queue of decode jobs, spending a
 * limited number of bytes per frame. Only job 0 is ever locked and decoded, and its progress is
 * kept in the cache rather than in the job, so taking it out must also end its stream and reset
 * that progress. UpdateGridCellCache locks the texture, decodes colour and then alpha, and unlocks
 * it when the job leaves. Trimming works apart from the queue and gives back textures of cells
 * that have not been used lately.
 */
#include "engine/world/GridCellCache.h"

#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellDecode.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"

#include <algorithm>

namespace VELMOR
{
namespace
{
constexpr uint32_t MIB = 0x100000;

CRender* CacheRenderer(const CGridCellCache* cache)
{
    // The renderer is looked up in the root on first need and stored in the world; callers must
    // handle null.
    CWorld* world = cache->World;
    if (!world)
        return nullptr;
    if (!world->Renderer && world->Root)
        world->Renderer = world->Root->Renderer;
    return world->Renderer;
}

uint32_t CurrentFrame(const CGridCellCache* cache)
{
    return cache->World && cache->World->Root ? cache->World->Root->FrameCounter : 0;
}

void ClearProgress(CGridCellCache* cache)
{
    cache->InProgress = 0;
    cache->StreamOffset = -1;
    cache->StreamIndex = 0;
    cache->LevelIndex = 0;
}

// The job leaves the queue, the ones after it move up; its texture is
// queued no more when it was its last job.
void DropJob(CGridCellCache* cache, uint32_t index)
{
    // Read before the move, which overwrites this slot with the next job.
    STextureRecord* texture = cache->Jobs[index].Texture;
    std::move(cache->Jobs + index + 1, cache->Jobs + cache->JobCount, cache->Jobs + index);
    cache->Jobs[--cache->JobCount] = SGridDecodeJob{};
    if (texture && !std::any_of(cache->Jobs, cache->Jobs + cache->JobCount,
                                [texture](const SGridDecodeJob& j) { return j.Texture == texture; }))
        texture->StateFlags &= uint16_t(~TEXTURE_STATE_GRID_QUEUED);
}

// The first job leaves the queue, its texture unlocked.
void FinishFirstJob(CGridCellCache* cache)
{
    SGridDecodeJob& job = cache->Jobs[0];
    // Texels are set only while the texture is locked. The unlock comes before DropJob, after
    // which this reference names the following job.
    if (job.Texels)
        if (CRender* render = CacheRenderer(cache))
            render->UnlockTextureLevels(job.Texture);
    ClearProgress(cache);
    DropJob(cache, 0);
}

void RemoveJob(CGridCellCache* cache, uint32_t index)
{
    // Only the first job can have a stream open, so removing a later one leaves the decoder alone.
    if (index == 0 && (cache->InProgress || cache->DecoderOpen))
    {
        AbortGridJpeg(cache);
        cache->DecoderOpen = 0;
        ClearProgress(cache);
    }
    if (index == 0)
    {
        FinishFirstJob(cache);
        return;
    }
    DropJob(cache, index);
}
} // namespace

CGridCellCache::CGridCellCache(CWorld* world) : World(world)
{
    Jpeg = MakeGridJpeg();
}

CGridCellCache::~CGridCellCache()
{
    // Jobs go first: aborting an open stream needs Jpeg, and unlocking a texture goes through
    // World, which must still exist here.
    FreeGridCells(this, nullptr);
    FreeGridJpeg(Jpeg);
    Jpeg = nullptr;
    delete[] Corners;
    Corners = nullptr;
}

bool QueueGridDecodeJob(CGridCellCache* cache, const SGridDecodeJob& job)
{
    // A refused job leaves its texture unmarked, so the cell is not taken for one that is waiting.
    if (!cache || cache->JobCount >= GRID_JOB_CAPACITY)
        return false;
    cache->Jobs[cache->JobCount++] = job;
    if (job.Texture)
        job.Texture->StateFlags |= TEXTURE_STATE_GRID_QUEUED;
    return true;
}

void FreeGridCells(CGridCellCache* cache, STextureRecord* texture)
{
    if (!cache)
        return;
    // Backwards, because removing a job moves the later ones down. A null texture matches every
    // job.
    for (uint32_t i = cache->JobCount; i-- > 0;)
        if (!texture || cache->Jobs[i].Texture == texture)
            RemoveJob(cache, i);
}

void ReleaseGridCellTiles(CGridCellCache* cache)
{
    if (!cache)
        return;
    // A texture whose job is dropped would stay blank for good: the cells
    // still holding one give it back, so that the next view makes it again.
    for (uint32_t i = cache->JobCount; i-- > 0;)
    {
        // The count is read again in case releasing a texture shortened the queue.
        if (i >= cache->JobCount)
            continue;
        const SGridDecodeJob& job = cache->Jobs[i];
        SGridLayer* layer = job.Layer;
        const uint32_t cell = layer ? uint32_t(job.Row) * layer->Width + job.Column : 0;
        // The cell may hold another texture by now; only the one this job was to fill is given
        // back.
        if (cache->World && layer && layer->Cells && cell < GetGridCellCount(layer) &&
            layer->Cells[cell].Texture == job.Texture)
            ReleaseGridCellTexture(cache->World, layer, cell);
    }
    FreeGridCells(cache, nullptr);
    cache->DecoderOpen = 0;
    cache->BytesThisFrame = 0;
    cache->JobCount = 0;
    cache->CameraMoved = 0;
    // No ordinary frame number equals this, so the next update starts a new frame.
    cache->StableFrame = cache->LastFrame = 0xFFFFFFFF;
    std::fill_n(cache->CameraPosition, 4, 0.0f);
    std::fill_n(cache->CameraVelocity, 4, 0.0f);
    cache->Budget = GRID_BUDGET_ONE_OFF;
}

void DetachGridAlphaLayer(CGridCellCache* cache, const SGridLayer* layer)
{
    if (!cache || !layer)
        return;
    for (uint32_t i = cache->JobCount; i-- > 0;)
    {
        SGridDecodeJob& job = cache->Jobs[i];
        // A layer that supplies its own alpha is left as it is; only borrowed alpha is cut.
        if (job.AlphaLayer != layer || job.Layer == layer)
            continue;
        if (i == 0 && cache->InProgress && cache->StreamIndex == 1)
        {
            // Its colour is in; the alpha stream open on the layer's data ends.
            AbortGridJpeg(cache);
            FinishFirstJob(cache);
            continue;
        }
        // With Alpha at 0 the update ends this job after its colour stream, even if that stream is
        // half decoded now.
        job.AlphaLayer = nullptr;
        job.Alpha = 0;
    }
}

bool HasGridDecodeJob(const CGridCellCache* cache, const STextureRecord* texture)
{
    // The queue marks its textures: the cell drawer asks for every cell.
    return cache && texture && (texture->StateFlags & TEXTURE_STATE_GRID_QUEUED);
}

void UpdateGridCellCache(CGridCellCache* cache, bool oneOff)
{
    if (!cache)
        return;
    const uint32_t frame = CurrentFrame(cache);
    if (frame != cache->LastFrame)
    {
        const SEngineRoot* root = cache->World ? cache->World->Root : nullptr;
        uint32_t budget = oneOff ? GRID_BUDGET_ONE_OFF : GRID_BUDGET_DEFAULT;
        // Flag A outranks flag B, and both outrank the one-off and default budgets.
        if (root && root->GridBudgetB)
            budget = GRID_BUDGET_B;
        if (root && root->GridBudgetA)
            budget = GRID_BUDGET_A;
        if (budget == cache->Budget)
        {
            cache->CameraMoved = 0;
            cache->StableFrame = frame;
        }
        // The mode changes only after a frame that decoded something.
        if (cache->BytesThisFrame)
            cache->Budget = budget;
        cache->BytesThisFrame = 0;
    }
    // Clears what earlier calls in this same frame have spent.
    if (oneOff)
        cache->BytesThisFrame = 0;

    while (cache->BytesThisFrame < cache->Budget && cache->JobCount)
    {
        // Set only when there is work, so calls with an empty queue keep treating the frame as
        // new.
        cache->LastFrame = frame;
        SGridDecodeJob& job = cache->Jobs[0];
        // A job resumed from an earlier frame is still locked and keeps its pointer.
        if (!job.Texels)
        {
            void* bits = nullptr;
            if (CRender* render = CacheRenderer(cache))
                render->LockTextureLevels(job.Texture, &bits, 0);
            job.Texels = static_cast<uint8_t*>(bits);
        }
        if (!job.Texels)
        {
            // A texture that cannot be locked stays blank.
            FinishFirstJob(cache);
            continue;
        }
        const EGridDecodeStep step = DecodeGridCellTexture(cache, job.Texels, job);
        // Still in progress means the budget ran out between rows: the job stays first, locked and
        // with its decoder open.
        if (cache->InProgress)
            return;
        if (step == EGridDecodeStep::StreamEnded && cache->StreamIndex == 1 && job.Alpha)
        {
            // Without this the next decode call would reset StreamIndex to 0 and decode the colour
            // again. If the budget is spent, the alpha waits for a later call.
            cache->InProgress = 1;
            continue;
        }
        FinishFirstJob(cache);
    }
}

void TrimGridCellCache(CWorld* world, uint32_t reserve)
{
    if (!world)
        return;
    SGridLayer* layer = world->GridLayers[0];
    const uint32_t jobs = world->GridCellCache ? world->GridCellCache->JobCount : 0;
    // Signed, since the queue can hold more than 128 jobs. With 28 jobs and a 16 MiB reserve the
    // target is 100 - 16 = 84 MiB; below zero it becomes 0.
    const int64_t wanted = (int64_t(GRID_TRIM_JOB_BASE) - int64_t(jobs)) * MIB - int64_t(reserve);
    const uint64_t target = uint64_t(std::max<int64_t>(wanted, 0));
    if (!layer || !layer->Cells || world->GridBytesInUse <= target)
        return;
    const uint16_t frame = uint16_t(world->Root ? world->Root->FrameCounter : 0);
    const uint32_t cells = GetGridCellCount(layer);
    for (uint32_t i = 0; i < cells; ++i)
    {
        const SGridCellRecord& record = layer->Cells[i];
        // Frame numbers are 16-bit: the age is their difference with wrap-around.
        if (!record.Texture || uint16_t(frame - record.LastUse) <= GRID_TRIM_AGE)
            continue;
        ReleaseGridCellTexture(world, layer, i);
        if (world->GridBytesInUse < target)
            return;
    }
}

SGridLayer* GetMainGridLayer(const CWorld* world)
{
    if (!world)
        return nullptr;
    // The count is capped so that a larger one cannot read past the slot array.
    for (uint32_t s = 0; s < std::min(world->GridLayerCount, GRID_LAYER_SLOTS); ++s)
        if (world->GridLayers[s])
            return world->GridLayers[s];
    return nullptr;
}

} // namespace VELMOR
