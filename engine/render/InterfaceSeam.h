#pragma once
#include <cstdint>
#include <functional>

#include "engine/render/RenderSeams.h"

namespace VELMOR
{

class CInterfaceManager;
class CRender;

// Holds the interface manager until the world exists and answers the
// renderer's calls after its shaders load. The manager is made on first use
// with the renderer's back-buffer size. The program connects it with
// SetRenderWorldSeams before the kernel's Init and its DrawAll to the 2D
// layer's seam.
class CInterfaceSeam final : public IRenderWorldSeams
{
public:
    using RendererSource = std::function<CRender*()>;

    explicit CInterfaceSeam(RendererSource renderer);
    ~CInterfaceSeam(); // releases the manager
    CInterfaceSeam(const CInterfaceSeam&) = delete;
    CInterfaceSeam& operator=(const CInterfaceSeam&) = delete;

    uint32_t GetPlatformIndex() override { return 0; }
    // Makes the manager when absent; a null folder only makes it.
    void SetInterfaceShaderPath(const char* shaderFolder) override;
    void LoadDebugFont() override;
    void LoadPendingTextures() override;
    // The resource library comes with the world.
    void BindLibraryTexture(uint32_t, STextureRecord*) override {}
    void DrawInterfaces() override {}

    // Made on first use; null while there is no renderer.
    CInterfaceManager* GetInterfaceManager();
    CInterfaceManager* FindInterfaceManager() const { return Manager; }
    // Frees the manager and its textures; before the renderer goes.
    void ReleaseInterfaceManager();
    // The frame loop's call, for Hge2DSeam: context is the seam.
    static void DrawAll(void* context);

private:
    RendererSource Renderer;
    CInterfaceManager* Manager = nullptr;
};

} // namespace VELMOR
