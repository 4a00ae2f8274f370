/*
 * Measures how many pixels drawn models cover, using device occlusion queries, and turns the
 * counts into a callback or a per-model occlusion value. In the normal mode a begin takes the next
 * slot of the current set, an end closes the latest slot, and gathering reads the slots back and
 * empties the set. In single mode only the first query of the set is used, and its result is
 * fetched by a separate collect call. A further visibility query runs independently of the sets.
 * Reading a result blocks until the device answers or fails, and a lost device is reported through
 * a shared flag.
 */
#include "engine/render/Queries.h"
#include "engine/render/RenderPC.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{

using plat::gfx::Query;
using plat::gfx::QueryIssue;
using plat::gfx::Result;

CQueryStage::CQueryStage(CRenderPC& owner) : Owner(owner)
{
    // The hooks are read, changed in one field and written back, so the other hooks already
    // installed stay in place.
    SRenderHooks hooks = owner.GetHooks();
    hooks.Queries = this;
    owner.SetHooks(hooks);
}

CQueryStage::~CQueryStage()
{
    ReleaseReflectionTargets();
    ReleaseVisibilityQuery();
    ReleaseOcclusionQueries();
}

// With no view seams installed the mode is 0.
uint32_t CQueryStage::RootMode() const
{
    IRenderViewSeams* seams = GetRenderViewSeams();
    return seams ? seams->GetRootMode() : 0;
}

// Creates the query on first use and afterwards returns the same one. The result is null when
// there is no device or creation fails, so callers must test it; a later call tries again.
Query* CQueryStage::EnsureQuery(Query*& query)
{
    plat::gfx::Device* d = Owner.GetDevice();
    if (!query && d && d->CreateQuery(plat::gfx::QueryKind::Occlusion, &query) != Result::Ok)
    {
        plat::gfx::SafeRelease(query);
        query = nullptr;
    }
    return query;
}

void CQueryStage::CreateOcclusionQueries()
{
    for (SOcclusionQuerySet& set : Sets)
        for (Query*& q : set.Queries)
            EnsureQuery(q);
}

void CQueryStage::ReleaseOcclusionQueries()
{
    for (SOcclusionQuerySet& set : Sets)
    {
        // The loop takes the pointer by reference so that the release acts on the slot itself, not
        // on a copy.
        for (Query*& q : set.Queries)
            plat::gfx::SafeRelease(q);
        set.Count = 0;
    }
}

void CQueryStage::ReleaseVisibilityQuery()
{
    plat::gfx::SafeRelease(VisibilityQuery);
    // The occlusion counts go with it: what was begun is not gathered.
    for (SOcclusionQuerySet& set : Sets)
        set.Count = 0;
}

void CQueryStage::SetOcclusionCallback(OcclusionCallback callback)
{
    // Counts are dropped with the change, so queries begun under the old callback are never
    // delivered to the new one.
    Callback = callback;
    Sets[0].Count = Sets[1].Count = 0;
}

void CQueryStage::BeginOcclusionQuery(SModel* key, SMeshPart* value)
{
    SOcclusionQuerySet& set = Sets[CurrentSet];
    if (RootMode() == QUERY_MODE_SINGLE)
    {
        if (Query* q = EnsureQuery(set.Queries[0]))
        {
            q->Issue(QueryIssue::Begin);
            set.Keys[1] = nullptr;
            set.Values[1] = nullptr;
        }
        return;
    }
    // While 64 are begun and not gathered nothing more is measured.
    if (!key || set.Count >= OCCLUSION_SET_SIZE)
        return;
    // Count advances only after the query is issued, so every slot below it has been begun. The
    // key and value share the query's index, which is how Gather matches a result to its model.
    const uint32_t i = set.Count;
    Query* q = EnsureQuery(set.Queries[i]);
    if (!q)
        return; // a query the device refuses measures nothing
    q->Issue(QueryIssue::Begin);
    set.Keys[i] = key;
    set.Values[i] = value;
    set.LastBegun = uint16_t(i);
    set.Count = i + 1;
}

// Spins while the answer is not ready, so the caller stalls until the device finishes. False means
// no usable count, and lost tells a lost device from other failures.
bool CQueryStage::Poll(Query* query, uint32_t& pixels, bool& lost)
{
    lost = false;
    pixels = 0;
    for (;;)
    {
        const Result r = query->GetData(&pixels, true);
        if (r == Result::Ok)
            return true;
        if (r == Result::NotReady)
            continue;
        lost = r == Result::DeviceLost;
        return false;
    }
}

void CQueryStage::Gather(SOcclusionQuerySet& set, bool wait)
{
    IRenderViewSeams* seams = GetRenderViewSeams();
    const CRenderView* first = Owner.ViewList;
    const bool statistics = first && first->Statistics;
    for (uint32_t i = 0; i < set.Count; ++i)
    {
        if (!set.Keys[i] || !set.Queries[i])
            continue;
        uint32_t pixels = 0;
        bool lost = false;
        if (!Poll(set.Queries[i], pixels, lost))
        {
            if (lost)
            {
                RenderDeviceLostFlag = true;
                // Without wait, a lost device ends the loop at once, and the remaining slots are
                // discarded by the reset below. With wait, the other slots are still polled.
                if (!wait)
                    break;
            }
            continue; // never answered: its model keeps the value it had
        }
        SOcclusionKey key{};
        if (!seams || !seams->DescribeOcclusionKey(set.Keys[i], set.Values[i], key))
            continue;
        if (Callback)
            Callback(key.Library, key.Slot, pixels);
        else
        {
            // Occlusion falls with the square root of half the pixel count, capped at 100. For
            // example 5000 pixels give g = 50 and an occlusion of 50; 20000 or more give 0; none
            // gives 100, as does a single pixel, whose root truncates to 0.
            const uint32_t g = pixels == 0 ? 0u : std::min(100u, uint32_t(std::sqrt(double(pixels) / 2.0)));
            seams->SetModelOcclusion(set.Keys[i], 100 - g);
        }
        if (statistics)
        {
            Statistics.DrawnParts.Insert(key.NameHash, nullptr);
            Statistics.DrawnTriangles += key.Triangles;
            if (pixels)
            {
                Statistics.VisibleTriangles += key.Triangles;
                Statistics.VisibleParts.Insert(key.NameHash, nullptr);
            }
        }
    }
    set.Count = 0;
}

// Outside single mode, collect takes precedence over end: it gathers without issuing an End, so
// the last query must have been closed by an earlier call. An end that fills the set gathers as
// well, which frees the slots for further begins.
void CQueryStage::EndOcclusionQuery(bool end, bool collect, bool wait)
{
    SOcclusionQuerySet& set = Sets[CurrentSet];
    if (RootMode() == QUERY_MODE_SINGLE)
    {
        if (set.Queries[0])
            set.Queries[0]->Issue(QueryIssue::End);
        return;
    }
    if (!end && !collect)
        return;
    if (set.Count != 0 && !collect && set.Queries[set.LastBegun])
        set.Queries[set.LastBegun]->Issue(QueryIssue::End);
    if (set.Count == OCCLUSION_SET_SIZE || collect)
        Gather(set, wait);
}

// Applies to single mode only. No model key belongs to this query, so the callback receives zeros
// for library and slot.
void CQueryStage::CollectOcclusionResults()
{
    Query* q = Sets[CurrentSet].Queries[0];
    if (RootMode() != QUERY_MODE_SINGLE || !q)
        return;
    uint32_t pixels = 0;
    bool lost = false;
    if (!Poll(q, pixels, lost))
    {
        if (lost)
            RenderDeviceLostFlag = true;
        return;
    }
    if (Callback)
        Callback(0, 0, pixels);
}

void CQueryStage::RemoveOcclusionKey(SModel* key)
{
    if (!key)
        return;
    // Every slot of both sets is searched, as one model may have several parts measured. Slots are
    // blanked rather than closed up, which keeps the indices aligned with their queries; Gather
    // skips a null key.
    for (SOcclusionQuerySet& set : Sets)
        for (uint32_t i = 0; i < OCCLUSION_SET_SIZE; ++i)
            if (set.Keys[i] == key)
            {
                set.Keys[i] = nullptr;
                set.Values[i] = nullptr;
            }
}

void CQueryStage::CreateVisibilityQuery()
{
    EnsureQuery(VisibilityQuery);
}

void CQueryStage::RestartVisibilityQuery()
{
    if (!EnsureQuery(VisibilityQuery))
        return;
    // An empty begin and end pair is issued and waited for first, then the query is left begun.
    // The measurement that follows is closed by EndVisibilityQuery.
    VisibilityQuery->Issue(QueryIssue::Begin);
    EndVisibilityQuery();
    VisibilityQuery->Issue(QueryIssue::Begin);
}

const SVisibilityResult* CQueryStage::EndVisibilityQuery()
{
    if (!VisibilityQuery)
        return nullptr;
    VisibilityQuery->Issue(QueryIssue::End);
    return GetVisibilityResult();
}

const SVisibilityResult* CQueryStage::GetVisibilityResult()
{
    // The returned pointer refers to a member that is cleared on each call, so a caller must not
    // expect an earlier result to survive the next one.
    std::memset(&Visibility, 0, sizeof Visibility);
    if (VisibilityQuery)
    {
        uint32_t pixels = 0;
        bool lost = false;
        if (!Poll(VisibilityQuery, pixels, lost) && lost)
            RenderDeviceLostFlag = true;
    }
    return &Visibility;
}

} // namespace VELMOR
