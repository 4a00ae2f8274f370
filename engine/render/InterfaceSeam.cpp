/*
 * Routes interface calls to one manager that this object makes on demand and owns. The setup calls
 * create it through the renderer source; the draw call never does, so a frame drawn before setup
 * draws nothing.
 */
#include "engine/render/InterfaceSeam.h"

#include "engine/render/InterfaceManager.h"
#include "engine/render/Render.h"

#include <utility>

namespace VELMOR
{

CInterfaceSeam::CInterfaceSeam(RendererSource renderer) : Renderer(std::move(renderer)) {}

CInterfaceSeam::~CInterfaceSeam()
{
    ReleaseInterfaceManager();
}

CInterfaceManager* CInterfaceSeam::GetInterfaceManager()
{
    if (Manager)
        return Manager;
    // An empty source counts as no renderer. Nothing is remembered then, so a later call tries
    // again.
    CRender* render = Renderer ? Renderer() : nullptr;
    if (!render)
        return nullptr;
    float width = 0.0f, height = 0.0f, aspect = 0.0f;
    render->GetBackBufferSize(width, height, aspect);
    Manager = new CInterfaceManager(render, width, height, aspect);
    return Manager;
}

void CInterfaceSeam::SetInterfaceShaderPath(const char* shaderFolder)
{
    if (CInterfaceManager* m = GetInterfaceManager())
        m->SetInterfaceFolder(shaderFolder);
}

void CInterfaceSeam::LoadDebugFont()
{
    if (CInterfaceManager* m = GetInterfaceManager())
        VELMOR::LoadDebugFont(*m);
}

void CInterfaceSeam::LoadPendingTextures()
{
    if (CInterfaceManager* m = GetInterfaceManager())
        m->LoadPendingTextures(m->GetInterfaceFolder());
}

void CInterfaceSeam::ReleaseInterfaceManager()
{
    delete Manager;
    // Cleared so that a second release deletes null and the next request makes a new manager.
    Manager = nullptr;
}

void CInterfaceSeam::DrawAll(void* context)
{
    auto* seam = static_cast<CInterfaceSeam*>(context);
    if (seam && seam->Manager)
        seam->Manager->DrawAll();
}

} // namespace VELMOR
