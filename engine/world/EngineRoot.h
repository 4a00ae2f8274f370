#pragma once
#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"

namespace VELMOR
{

class CInterfaceManager;
class CWorld;

constexpr uint32_t ROOT_MODE_NORMAL = 5;
constexpr uint32_t ROOT_MODE_REFLECTION = 512;
constexpr uint32_t RENDER_STAGE_NORMAL = 15;
constexpr uint32_t RENDER_STAGE_LOADING = 1;

// The one record through which everything reaches the renderer and the
// world. The renderer's loaders reach it through IRenderWorldSeams, and it
// owns the renderer it is given (IRenderRoot). The stage, pause and frame
// flags cross between the main thread and a loader thread.
struct SEngineRoot final : IRenderRoot, IRenderWorldSeams, IRenderViewSeams
{
    CRender* Renderer = nullptr;
    CWorld* World = nullptr;
    uint32_t Mode = ROOT_MODE_NORMAL; // 512 while the reflection maps are drawn
    uint32_t PlatformIndex = 0;       // column of the vertex-format table
    uint32_t SecondPlatformWord = 0;
    std::atomic<uint32_t> RenderStage{RENDER_STAGE_NORMAL}; // 1 while a loading picture is shown
    std::atomic<uint8_t> FramePrepared{0};
    std::atomic<uint8_t> FrameRendered{0};
    uint32_t EngineTime = 0;    // ms
    uint32_t LastFrameTime = 0; // ms
    uint8_t ReflectionFlag = 0;
    uint32_t FrameCounter = 0;
    std::atomic<uint8_t> Pause{0};
    uint8_t GridBudgetA = 0; // never set
    uint8_t GridBudgetB = 0; // set by the track loader

    // IRenderRoot
    CRender* GetRootRenderer() override { return Renderer; }
    void SetRootRenderer(CRender* render) override;
    void BindNewRenderer(CRender* render) override;
    bool IsFrameRendered() override { return FrameRendered != 0; }
    bool IsLoadingPictureShown() override { return RenderStage == RENDER_STAGE_LOADING; }
    uint32_t GetFrameCounter() override { return FrameCounter; }
    bool IsPaused() override { return Pause.load() != 0; }
    CWorld* GetRootWorld() override { return World; }

    // IRenderWorldSeams: the interface and library calls go through GetWorld.
    uint32_t GetPlatformIndex() override { return PlatformIndex; }
    void SetInterfaceShaderPath(const char* shaderFolder) override;
    void LoadDebugFont() override;
    void LoadPendingTextures() override;
    void BindLibraryTexture(uint32_t colour, STextureRecord* record) override;
    void DrawInterfaces() override;
    void UpdateScreenSize() override;
    CInterfaceManager* GetInterfaceManager() override;

    // IRenderViewSeams: a view's frame, its draw lists and its passes.
    void BuildViewDrawLists(CRenderView& view, uint32_t mask) override;
    void RenderView(CRenderView& view) override;
    void DrawViewPostList(CRenderView& view) override;
    void TrimGridCellCache(uint32_t reserve) override;
    void DrawSortedQueue(CRenderView& view, bool large) override;
    void DrawShadowCasters(CRenderView& view, uint32_t flags) override;
    uint32_t GetRootMode() override { return Mode; }
    void SetRootMode(uint32_t mode) override { Mode = mode; }
    bool DescribeOcclusionKey(const SModel* model, const SMeshPart* part, SOcclusionKey& out) override;
    void SetModelOcclusion(SModel* model, uint32_t value) override;
};

// The engine root behind a renderer's root, or null for another kind of
// root. The record is final, so comparing the dynamic type says as much as a
// dynamic_cast at a fraction of its cost: the part drawer asks per part.
inline SEngineRoot* AsEngineRoot(IRenderRoot* root)
{
    return root && typeid(*root) == typeid(SEngineRoot) ? static_cast<SEngineRoot*>(root) : nullptr;
}

// The root, made on first use with its creation values.
SEngineRoot* GetEngineRoot();
// The root when it exists, without making it.
SEngineRoot* FindEngineRoot();
// Its world when both exist, without making either.
CWorld* FindRootWorld();
// The root's world, made on first use (and the renderer with it when the
// root has none), bound both ways.
CWorld* GetWorld(SEngineRoot* root);
// Deletes the world and the renderer and forgets the root and g_FatalScratch.
void ClearEngineRoot(SEngineRoot* root);
// At program exit: the shadow maps (CShadow), then ClearEngineRoot and the record.
void DestroyEngineRoot();
// The world's interface manager, made on first use.
CInterfaceManager* GetInterfaceManager(SEngineRoot* root);
// Makes the manager when absent and gives it the shader folder (null only makes it).
void SetInterfaceShaderPath(CWorld* world, const char* path);
// The world's part of a displayed frame: the shadow maps, the reflection
// maps when asked for, then every view's draw lists.
void PrepareWorldFrame(SEngineRoot* root);
// Every view of the renderer's list, in list order, for the displayed frame.
void RenderViews(SEngineRoot* root);
// The world pointer of every view of the renderer (null unbinds).
void BindViewsToWorld(CRender* render, CWorld* world);
// "%s %s\n" of message and name in an "ERROR" box (cut to 255 characters);
// the program stops.
[[noreturn]] void FatalFileError(const char* message, const char* name);

// A scratch block the loaders make on first use; ClearEngineRoot frees it.
extern uint8_t* g_FatalScratch;
constexpr uint32_t FATAL_SCRATCH_BYTES = 1024;
void EnsureFatalScratch();

} // namespace VELMOR
