/*
 * Holds the platform-neutral half of the renderer: the default scene light, the list of views, the
 * debug line queue and the functions that create a renderer or find the one of a root. The
 * renderer owns its views and the queue's arrays, and its destructor frees both. Views are linked
 * in at the head of the list, and PrepareForSwap works on that head, drawing its post list and
 * then flushing the queued lines. GetRender ties one renderer to a root and hands it out again on
 * later calls.
 */
#include "engine/render/Render.h"

#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/Device.h"

#include <cmath>

namespace VELMOR
{

CRender::CRender()
{
    // Scaled to unit length below: the length is about 1.196, giving about (-0.591, -0.734,
    // 0.334). The fourth component repeats Y.
    float d[3] = {-0.707f, -0.878f, 0.4f};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d)
        c /= length;
    SceneLight.Direction[0] = d[0];
    SceneLight.Direction[1] = d[1];
    SceneLight.Direction[2] = d[2];
    SceneLight.Direction[3] = d[1];
    for (float& c : SceneLight.Ambient)
        c = 0.18f;
    SceneLight.Color[0] = 0.92f;
    SceneLight.Color[1] = 0.73f;
    SceneLight.Color[2] = 0.47f;
    for (float& c : SceneLight.Extra)
        c = 0.0f;
}

CRender::~CRender()
{
    while (CRenderView* view = ViewList)
    {
        // The view is unlinked before it is deleted, so the list holds no pointer to freed memory
        // at any step.
        ViewList = view->NextView;
        if (ViewList)
            ViewList->PreviousView = nullptr;
        delete view;
    }
    delete[] DebugLineQueue.Vertices;
    delete[] DebugLineQueue.Views;
    delete[] DebugLineQueue.Values;
    delete[] DebugLineQueue.DepthStates;
    DebugLineQueue = SDebugLineQueue{};
    // The root may have been given another renderer since, and that link has to stay.
    if (Root && Root->GetRootRenderer() == this)
        Root->SetRootRenderer(nullptr);
}

bool CRender::CreateDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                            bool fullScreen, bool flag6)
{
    Display.Width = width;
    Display.Height = height;
    Display.ColorBits = colorBits;
    Display.DepthBits = depthBits;
    Display.FullScreen = fullScreen ? 1 : 0;
    Display.Flag6 = flag6 ? 1 : 0;
    for (CRenderView* view = ViewList; view; view = view->NextView)
    {
        SViewCamera& c = view->Camera;
        // A positive aspect marks a camera that is already set up, which is left alone. Others get
        // the whole display: 1280 by 720 gives about 1.778, and a height of 0 gives 1 instead of a
        // division by zero.
        if (c.Aspect > 0.0f)
            continue;
        c.Aspect = height ? float(width) / float(height) : 1.0f;
        c.ViewportWidth = float(width);
        c.ViewportHeight = float(height);
        c.ViewportX = c.ViewportY = 0.0f;
    }
    return true;
}

CRenderView* CRender::CreateView(const SViewCamera* camera, uint8_t)
{
    auto* view = new CRenderView();
    // The newest view becomes the head, and so the first view that PrepareForSwap and the
    // reflection maps use.
    view->NextView = ViewList;
    if (ViewList)
        ViewList->PreviousView = view;
    ViewList = view;
    view->Root = Root;
    view->World = Root ? Root->GetRootWorld() : nullptr;
    view->Renderer = this;
    for (uint32_t& count : view->QueueCounts)
        count = 0;
    if (camera)
        view->Camera = *camera;
    return view;
}

bool CRender::PrepareForSwap()
{
    CRenderView* first = ViewList;
    if (!first)
        return false;
    plat::gfx::Device* device = GetDevice();
    if (device)
        device->BeginEvent(0xFFFF0000, "RendPostParticles");
    if (Root && Root->IsFrameRendered())
        if (IRenderViewSeams* seams = GetRenderViewSeams())
            seams->DrawViewPostList(*first);
    if ((first->Camera.Flags >> 16) & 0xFF)
        FlushDebugLines();
    if (device)
        device->EndEvent();
    return true;
}

void CRender::FlushDebugLines()
{
    ResetDrawState(0);
    SetDepthBias(10);
    SDebugLineQueue& q = DebugLineQueue;
    uint32_t i = 0;
    while (i < q.Count)
    {
        // A sub-run: the same view, widths within 0.001 of its first and one depth byte.
        const uint32_t start = i;
        CRenderView* view = q.Views[start];
        const float width = q.Values[start];
        const uint8_t depth = q.DepthStates[start];
        // Widths are compared with the first of the run, not with the neighbour, so small steps
        // cannot add up: 0, 0.0006 and 0.0012 split before the third.
        while (i < q.Count && q.Views[i] == view && std::fabs(q.Values[i] - width) <= 0.001f &&
               q.DepthStates[i] == depth)
            ++i;
        SetDepthState(uint8_t(depth | 0x16));
        if (width <= 0.0f && view && view->Renderer)
            view->Renderer->DrawLine(view, &q.Vertices[2 * start], i - start);
    }
    DrawGraphs();
    q.Count = 0;
}

void CRender::SetFogFromMaterial(const SViewCamera& camera)
{
    const float s = camera.FogStart, e = camera.FogEnd;
    const float a = camera.FogAtStart, b = camera.FogAtEnd;
    // Start and end together: the fog steps at once, not through a division by zero.
    const float k = e != s ? (b - a) / (e - s) : 0.0f;
    // Fog at distance d is k * d plus the second value. From 0 at 50 to 0.8 at 250, k is 0.004 and
    // the offset -0.2.
    const float vector[4] = {k, a - k * s, a, b};
    const uint32_t c = camera.FogColor;
    const float colour[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                             float(c & 0xFF) / 255.0f, 1.0f};
    SetFogConstants(vector, colour);
}

// The device is kept from construction, so the begin and end calls reach the same one; it must
// outlive the event. With no renderer or device, both are skipped.
CRenderEvent::CRenderEvent(CRender* render, const char* name) : Device(render ? render->GetDevice() : nullptr)
{
    if (Device)
        Device->BeginEvent(0xFFFF0000, name);
}

CRenderEvent::~CRenderEvent()
{
    if (Device)
        Device->EndEvent();
}

CRender* CreateRender(const char* shaderFolder, SDL_Window* window, plat::gfx::Backend backend)
{
    auto* render = new CRenderPC(backend);
    render->BuildShaderSelectionTable(render->GetShaderSelectionSource());
    SDebugLineQueue& q = render->DebugLineQueue;
    q.Vertices = new SDebugVertex[2 * SDebugLineQueue::CAPACITY];
    q.Views = new CRenderView*[SDebugLineQueue::CAPACITY];
    q.Values = new float[SDebugLineQueue::CAPACITY];
    q.DepthStates = new uint8_t[SDebugLineQueue::CAPACITY];
    q.Count = 0;
    render->Init(shaderFolder, window);
    return render;
}

CRender* GetRender(IRenderRoot* root)
{
    if (!root)
        return nullptr;
    if (CRender* existing = root->GetRootRenderer())
        return existing;
    CRender* render = CreateRender(nullptr, nullptr);
    // Both links are made before BindNewRenderer, so the root already knows its renderer when that
    // runs.
    render->Root = root;
    root->SetRootRenderer(render);
    root->BindNewRenderer(render);
    return render;
}

bool IsTextureSizeValid(uint32_t size)
{
    // A power of two has a single bit set: 256 & 255 is 0, while 300 & 299 is 296. Zero would pass
    // that test, so the lower bound is needed as well.
    return size >= 2 && size <= 8192 && (size & (size - 1)) == 0;
}

} // namespace VELMOR
