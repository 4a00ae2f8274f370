#pragma once
#include <cstdint>
#include <memory>

#include "engine/kernel/MathTypes.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/Render.h"
#include "engine/render/RenderHooks.h"
#include "engine/render/RenderView.h"

namespace plat::gfx
{
class Query;
class Surface;
class Texture;
} // namespace plat::gfx

namespace VELMOR
{

class CRenderPC;

constexpr uint32_t OCCLUSION_SET_SIZE = 64;
// The root's mode word under which one query measures everything.
constexpr uint32_t QUERY_MODE_SINGLE = 256;
constexpr uint32_t REFLECTION_MODE = 512;
constexpr uint32_t REFLECTION_MAP_SIZE = 256;

struct SOcclusionQuerySet
{
    plat::gfx::Query* Queries[OCCLUSION_SET_SIZE] = {};
    SModel* Keys[OCCLUSION_SET_SIZE] = {};      // null: none, or removed
    SMeshPart* Values[OCCLUSION_SET_SIZE] = {}; // the part drawn
    uint32_t Count = 0;                         // begun this frame
    uint16_t LastBegun = 0;
};

// Filled while the first view's statistics byte is set.
struct SOcclusionStatistics
{
    CSortedMap DrawnParts;   // root node name hashes
    CSortedMap VisibleParts; //
    uint32_t DrawnTriangles = 0;
    uint32_t VisibleTriangles = 0;
};

// Occlusion and visibility queries and the reflection maps: a part of
// CRenderPC that plugs itself into the renderer's query hooks.
class CQueryStage final : public IQueryHooks
{
public:
    explicit CQueryStage(CRenderPC& owner);
    ~CQueryStage();
    CQueryStage(const CQueryStage&) = delete;
    CQueryStage& operator=(const CQueryStage&) = delete;

    // IQueryHooks
    void CreateOcclusionQueries() override;
    void EndOcclusionQuery(bool end, bool collect, bool wait) override;
    void SwitchQuerySet() override { CurrentSet ^= 1; }
    void ReleaseOcclusionQueries() override;
    void ReleaseVisibilityQuery() override;
    void ReleaseReflectionTargets() override;
    void CreatePendingReflectionTargets() override;
    void BeginOcclusionQuery(SModel* key, SMeshPart* value) override;
    void BindReflectionTextures(uint32_t samplerA, uint32_t samplerB) override;

    void SetOcclusionCallback(OcclusionCallback callback);
    void CollectOcclusionResults();
    void RemoveOcclusionKey(SModel* key);

    void CreateVisibilityQuery();
    void RestartVisibilityQuery();
    const SVisibilityResult* EndVisibilityQuery();
    const SVisibilityResult* GetVisibilityResult();

    void CreateReflectionTargets();
    uint32_t GetReflectionTargetSize() const { return ReflectionSize; }
    void SetReflectionTarget(bool large);
    void RenderReflectionMaps();

    const SOcclusionQuerySet& GetSet(uint32_t i) const { return Sets[i & 1]; }
    uint32_t GetCurrentSet() const { return CurrentSet; }
    const SOcclusionStatistics& GetStatistics() const { return Statistics; }
    plat::gfx::Texture* GetReflectionTexture(bool large) const { return large ? LargeMap : SmallMap; }
    const CRenderView* GetReflectionView() const { return ReflectionView.get(); }

private:
    // Polls until the answer is there; false when it never will be (lost
    // device, a query never begun), with lost set for a lost device.
    bool Poll(plat::gfx::Query* query, uint32_t& pixels, bool& lost);
    void Gather(SOcclusionQuerySet& set, bool wait);
    plat::gfx::Query* EnsureQuery(plat::gfx::Query*& query);
    uint32_t RootMode() const;
    void DrawReflectionMap(bool large, const float* eye, float forwardY, float zSign);

    CRenderPC& Owner;
    SOcclusionQuerySet Sets[2];
    uint32_t CurrentSet = 0;
    OcclusionCallback Callback = nullptr;
    SOcclusionStatistics Statistics;

    plat::gfx::Query* VisibilityQuery = nullptr;
    SVisibilityResult Visibility{};

    plat::gfx::Texture* LargeMap = nullptr;
    plat::gfx::Texture* SmallMap = nullptr;
    // Their level 0, kept: a frame asks for no new surface object.
    plat::gfx::Surface* LargeLevel = nullptr;
    plat::gfx::Surface* SmallLevel = nullptr;
    plat::gfx::Surface* ReflectionDepth = nullptr;
    uint32_t ReflectionSize = 0;
    uint8_t ReflectionPending = 0;
    // The extra view the maps are drawn from, made on first use, with its matrix and camera block.
    std::unique_ptr<CRenderView> ReflectionView;
    SMatrix44 ReflectionMatrix{};
    SViewCamera ReflectionCamera{};
};

} // namespace VELMOR
