/*
 * Answers the renderer's calls to the outside world with an interface manager that it owns. The
 * loading calls go through GetInterfaceManager, which builds the manager on demand, while
 * DrawInterfaces and FindInterfaceManager use only one that already exists. The renderer is
 * fetched through a callback at that moment, so the seam can be made before the renderer.
 */
#pragma once
#include "engine/render/InterfaceManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"

#include <functional>
#include <utility>

// The renderer's world seams as the engine root answers them, for tests of
// the renderer alone: an interface manager made on first use with the
// renderer's back-buffer size.
class InterfaceTestSeam final : public VELMOR::IRenderWorldSeams
{
public:
    using RendererSource = std::function<VELMOR::CRender*()>;

    explicit InterfaceTestSeam(RendererSource renderer) : Renderer(std::move(renderer)) {}
    ~InterfaceTestSeam() { ReleaseInterfaceManager(); }
    // The seam owns a raw pointer, and a copy would delete the same manager twice.
    InterfaceTestSeam(const InterfaceTestSeam&) = delete;
    InterfaceTestSeam& operator=(const InterfaceTestSeam&) = delete;

    uint32_t GetPlatformIndex() override { return 0; }
    void SetInterfaceShaderPath(const char* folder) override
    {
        if (VELMOR::CInterfaceManager* m = GetInterfaceManager())
            m->SetInterfaceFolder(folder);
    }
    void LoadDebugFont() override
    {
        if (VELMOR::CInterfaceManager* m = GetInterfaceManager())
            VELMOR::LoadDebugFont(*m);
    }
    void LoadPendingTextures() override
    {
        if (VELMOR::CInterfaceManager* m = GetInterfaceManager())
            m->LoadPendingTextures(m->GetInterfaceFolder());
    }
    void BindLibraryTexture(uint32_t, VELMOR::STextureRecord*) override {}
    void DrawInterfaces() override
    {
        if (Manager)
            Manager->DrawAll();
    }

    VELMOR::CInterfaceManager* GetInterfaceManager()
    {
        if (Manager)
            return Manager;
        VELMOR::CRender* render = Renderer ? Renderer() : nullptr;
        // Nothing is remembered here, so a later call asks for the renderer again.
        if (!render)
            return nullptr;
        float width = 0.0f, height = 0.0f, aspect = 0.0f;
        render->GetBackBufferSize(width, height, aspect);
        Manager = new VELMOR::CInterfaceManager(render, width, height, aspect);
        return Manager;
    }
    VELMOR::CInterfaceManager* FindInterfaceManager() const { return Manager; }
    void ReleaseInterfaceManager()
    {
        delete Manager;
        // Cleared so that the destructor's second call deletes null, and a later loading call
        // builds a new manager.
        Manager = nullptr;
    }

private:
    RendererSource Renderer;
    VELMOR::CInterfaceManager* Manager = nullptr;
};
