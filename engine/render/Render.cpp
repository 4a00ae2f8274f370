#include "engine/render/Render.h"

#include "engine/render/RenderPC.h"

#include <cmath>

namespace VELMOR
{

CRender::CRender()
{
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
    delete[] DebugLineQueue.Vertices;
    delete[] DebugLineQueue.Views;
    delete[] DebugLineQueue.Values;
    delete[] DebugLineQueue.DepthStates;
    DebugLineQueue = SDebugLineQueue{};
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
    // Views with an automatic aspect are fitted here once views exist (CreateView).
    return true;
}

bool CRender::PrepareForSwap()
{
    // With no view there is nothing to finish; the first view's post list and
    // debug lines are drawn here by the view passes once views exist.
    return false;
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
    render->Root = root;
    root->SetRootRenderer(render);
    root->BindNewRenderer(render);
    return render;
}

bool IsTextureSizeValid(uint32_t size)
{
    return size >= 2 && size <= 8192 && (size & (size - 1)) == 0;
}

} // namespace VELMOR
