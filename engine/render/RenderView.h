#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"

namespace VELMOR
{

class CInterfaceManager;
class CRender;
class CWorld;
class IRenderRoot;
struct SMeshPart;
struct SModel;
struct SModelNode;

// A view's camera block: lens, viewport, fog and fade. A caller may hand a
// whole block to CRender::CreateView, which copies it.
struct SViewCamera
{
    uint8_t ShadowCaster;     // set while the view's models go into a shadow map
    uint8_t SecondPass;       // set while the second depth pass draws
    uint8_t Wireframe;        // handed to the renderer's wireframe switch
    uint8_t WireframeOverlay; // parts with bit 3 of their second word again as white wireframe
    uint8_t SpecialDraw;      // parts drawn as under render mode 0x44
    uint8_t FlatColor;        // parts in flat white with FlatColorAlpha
    uint8_t Occluder;         // records occluders
    uint8_t MorphFreeze;      // morph targets are not refreshed while queued
    uint8_t LevelSwitch;      // read by the immediate tree walk
    float OccluderDistance;   // below this depth a visible object is an occlusion candidate
    float FlatColorAlpha;
    float AxisLength; // of the debug axes DrawNodeAxes draws
    float LodDistance;
    float ViewportX, ViewportY;
    float ViewportWidth, ViewportHeight;
    float NearPlane;
    float FarPlane;
    float Aspect; // width / height; 0 or less: computed from the viewport
    int32_t TargetWidth, TargetHeight;
    float Value0, Value1, Value2; // read by the renderer's own stages
    // Byte 0 cleared by CreateView; byte 2: the debug lines are flushed by the
    // swap preparation; byte 3: the particle passes are skipped.
    uint32_t Flags;
    float FogStart, FogEnd;
    float FogAtStart, FogAtEnd;
    uint32_t FogColor; // 0xRRGGBB
    uint8_t FadeActive;
    float FadeAmount; // 1.0 is fully faded out
    uint32_t FadeTime;
    int32_t TargetIndex;
    uint8_t DrawWhenFaded; // lets a fully faded view still be queued and drawn, for one render
};

// One entry of a view's draw queues. The fields that point are native
// pointers (the context too), so an item is 40 bytes on a 64-bit build.
struct SDrawItem
{
    uint32_t Key;      // bits 0-7 draw pass, 8-30 depth key, 31 far level of detail
    uint16_t Texture;  // the part's first texture index
    uint16_t Flags;    // shadow-caster list: DRAW_ITEM_SHADOW_COPY, DRAW_ITEM_SHADOW_FLAG
    SMeshPart* Part;   // null for a grid-layer item; the alpha walks rewrite its first word
    SModelNode* Node;  // owns the part (the layer node of a grid-layer item)
    SModel* Model;     // the model being queued
    uintptr_t Context; // passed through by the submitter: the world's resource library
};

constexpr uint32_t DRAW_KEY_PASS_MASK = 0xFF;
constexpr uint32_t DRAW_KEY_DEPTH_SHIFT = 8;
constexpr uint32_t DRAW_KEY_DEPTH_MASK = 0x7FFFFF;
constexpr uint32_t DRAW_KEY_FAR_LOD = 0x80000000;
constexpr uint16_t DRAW_ITEM_SHADOW_COPY = 0x8000;
constexpr uint16_t DRAW_ITEM_SHADOW_FLAG = 0x80;

constexpr uint32_t DRAW_OPAQUE_CAPACITY = 0x4000;
constexpr uint32_t DRAW_ALPHA_SORT_CAPACITY = 0x2000;
constexpr uint32_t DRAW_BLEND_CAPACITY = 0x4000;
constexpr uint32_t DRAW_NODE_FLAGGED_CAPACITY = 0x300;
constexpr uint32_t DRAW_PLANE_SORT_CAPACITY = 0x200;
constexpr uint32_t DRAW_SCREEN_EFFECT_CAPACITY = 0x200;
constexpr uint32_t DRAW_SHADOW_CASTER_CAPACITY = 0x200;
constexpr uint32_t DRAW_SPECIAL_CAPACITY = 0x200;
constexpr uint32_t DRAW_POST_LIST_CAPACITY = 64;

// A fixed array and its element count; emptied by setting Count to 0.
template <uint32_t N> struct SDrawQueue
{
    static constexpr uint32_t CAPACITY = N;
    uint32_t Count = 0;
    SDrawItem Items[N];

    bool IsFull() const { return Count >= N; }
};

// Pointers to items of the queues, appended by the pass list.
struct SDrawPostList
{
    uint32_t Count = 0;
    const SDrawItem* Items[DRAW_POST_LIST_CAPACITY];
};

// Ascending by pass (key bits 0-7), then by texture: -1, 0 or 1.
int CompareDrawItems(const SDrawItem& a, const SDrawItem& b);
// Sorts by CompareDrawItems keeping equal items in their queued order, so a
// frame draws (and logs its calls) the same way each time. The scratch holds
// at least count items; nothing is allocated.
void SortDrawItems(SDrawItem* items, uint32_t count, SDrawItem* scratch);

constexpr int32_t CAMERA_MODE_LOOK_AT = 0;
constexpr int32_t CAMERA_MODE_ANGLES = 1;
constexpr int32_t CAMERA_MODE_EXTERNAL = 2;

// One camera looking into the world and what is derived from it each frame.
// The renderer owns its views (CreateView) and frees them with itself; a view
// owns none of what it points to. Its draw queues are refilled by every
// build of its draw lists and hold pointers into the models queued.
class CRenderView
{
public:
    CRenderView();
    CRenderView(const CRenderView&) = delete;
    CRenderView& operator=(const CRenderView&) = delete;

    // The camera pose: what CopyViewHeader copies.
    float Position[4];
    float Target[4]; // looked at in look-at mode
    float Angles[4]; // pitch (about X), yaw (about Y), roll (about Z), spare
    int32_t CameraMode;
    float FieldOfView;                     // vertical, radians
    const SMatrix44* ExternalMatrix;       // the caller's, used in mode 2
    uint32_t Spare = 0;                    //
    CWorld* World = nullptr;               // bound by the world when it exists
    CRender* Renderer = nullptr;           //
    IRenderRoot* Root = nullptr;           // the engine root
    SModel* CurrentModel = nullptr;        // being queued or drawn
    uintptr_t CurrentContext = 0;          // of the item drawn while shadow casters draw
    void* LastVisibilityCell = nullptr;    // kept by the draw-list builder between frames
    CRenderView* NextView = nullptr;       // the renderer's list
    CRenderView* PreviousView = nullptr;   //
    SViewCamera Camera;                    //
    uint32_t LevelTable[32];               // read by the renderer's own stages
    SMatrix44 ViewRotation;                // the view matrix without translation
    SMatrix44 View;                        //
    SMatrix44 CameraToWorld;               //
    SMatrix44 SpareMatrix;                 //
    SMatrix44 OppositeView;                // the view in the opposite handedness
    SMatrix44 Projection;                  //
    SMatrix44 InverseProjection;           //
    SMatrix44 ViewProjection;              //
    SMatrix44 ViewProjectionTransposed;    // as shader constants take it
    float FrustumMin[4];                   // world-space box of the frustum
    float FrustumMax[4];                   //
    float FarCorners[4][4];                // world space
    float Planes[6][4];                    // left, right, top, bottom, near, far; normalised
    float ScreenCorners[4][4];             //
    float PreviousPosition[4] = {};        //
    float PositionChange[4] = {};          // previous minus current
    float SizeScale = 1.0f;                // widens bounding spheres in culling
    float CotHalfFov = 1.0f;               //
    uint32_t CurrentDepth = 0;             // of the model being queued
    const void* LastWorldMatrix = nullptr; // lets the part drawer skip repeated uploads
    int32_t LastMaterial = -1;             //
    uint32_t QueueCounts[3] = {};          // cleared by CreateView
    SModel* CachedModel = nullptr;         // cleared by the world when an instance goes
    int16_t CachedIndex = -1;              // cleared with CachedModel
    int16_t ShadowActivity = -1;           //
    int16_t GlowActivity = -1;             //
    float ReflectionProbe[4] = {};         // read from the first view by the reflection maps
    float LightPosition[4] = {};           // -500 x the light direction, set by the passes
    float LightDirection[4] = {};          // the renderer's, as the last render saw it
    uint8_t Statistics = 0; // the first view's: occlusion results count drawn and visible parts

    SDrawQueue<DRAW_OPAQUE_CAPACITY> OpaqueQueue;
    SDrawQueue<DRAW_ALPHA_SORT_CAPACITY> AlphaSortQueue;
    SDrawQueue<DRAW_BLEND_CAPACITY> BlendQueue;
    SDrawQueue<DRAW_NODE_FLAGGED_CAPACITY> NodeFlaggedQueue;
    SDrawQueue<DRAW_PLANE_SORT_CAPACITY> PlaneSortQueue;
    SDrawQueue<DRAW_SCREEN_EFFECT_CAPACITY> ScreenEffectQueue;
    SDrawQueue<DRAW_SHADOW_CASTER_CAPACITY> ShadowCasterList;
    SDrawQueue<DRAW_SPECIAL_CAPACITY> SpecialShaderList;
    SDrawPostList PostListA;
    SDrawPostList PostListB;
    void* GridScratch[2] = {};                   // buffers lent by the grid layers
    SDrawItem SortScratch[DRAW_OPAQUE_CAPACITY]; // for SortDrawItems over any queue
};

// The defaults of a camera block.
void InitViewCamera(SViewCamera& camera);
// Everything derived from the pose and the camera block: view, projection,
// frustum box, far corners and planes.
void UpdateViewCamera(CRenderView& view);
// Through the view-projection to the viewport. False for a point on or behind
// the camera plane (W <= 0); on the plane itself nothing is written.
bool ProjectToScreen(const CRenderView& view, float x, float y, float z, float& screenX, float& screenY);
// One line into the renderer's debug-line queue; dropped when it is full.
void AddDebugLine(CRenderView& view, const float from[3], const float to[3], uint32_t colour, float width);
// The matrix's axes, the light direction and a small sphere at its origin.
void DrawNodeAxes(const SMatrix44& matrix, CRenderView& view);
void SetViewFade(CRenderView& view, float amount);
// The camera pose (position, target, angles, mode, field of view, external matrix).
void CopyViewHeader(CRenderView& destination, const CRenderView& source);
// Draws one view at once, outside the frame loop.
void RenderViewNow(CRenderView& view);
// The engine root's interface manager (null without a connection).
CInterfaceManager* GetRootInterfaceManager();

// A measured model as the occlusion results name it.
struct SOcclusionKey
{
    uint8_t Library;    // the model's library index
    uint16_t Slot;      // its handle slot (15 bits)
    uint32_t NameHash;  // of its root node
    uint32_t Triangles; // of the part measured
};

// What the views need of the world above the renderer: their draw lists and
// passes, the grid-cell cache and the post list. Nothing connected: nothing
// is listed or drawn.
class IRenderViewSeams
{
public:
    // The view's frame: UpdateViewCamera first, then its draw queues.
    virtual void BuildViewDrawLists(CRenderView& view, uint32_t mask) = 0;
    virtual void RenderView(CRenderView& view) = 0;
    virtual void DrawViewPostList(CRenderView& view) = 0;
    virtual void TrimGridCellCache(uint32_t reserve) = 0;
    // The reflection and shadow maps' drawing of an extra view's queues:
    // the sorted queue (for the large reflection map or the small one) and
    // the shadow casters of the model flags.
    virtual void DrawSortedQueue(CRenderView& view, bool large) { (void)view, (void)large; }
    virtual void DrawShadowCasters(CRenderView& view, uint32_t flags) { (void)view, (void)flags; }
    // The root's mode word: 512 while the reflection maps draw; 256 has one
    // occlusion query measure everything.
    virtual uint32_t GetRootMode() { return 0; }
    virtual void SetRootMode(uint32_t mode) { (void)mode; }
    // What the occlusion results need of a measured model and part; false
    // for none. The value (0 seen, 100 unseen) goes into the model's root node.
    virtual bool DescribeOcclusionKey(const SModel* model, const SMeshPart* part, SOcclusionKey& out)
    {
        (void)model, (void)part, (void)out;
        return false;
    }
    virtual void SetModelOcclusion(SModel* model, uint32_t value) { (void)model, (void)value; }

protected:
    ~IRenderViewSeams() = default;
};

// Null disconnects. The object must outlive its connection.
void SetRenderViewSeams(IRenderViewSeams* seams);
IRenderViewSeams* GetRenderViewSeams();

} // namespace VELMOR
