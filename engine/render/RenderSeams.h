#pragma once
#include <cstdint>

namespace VELMOR
{

class CInterfaceManager;
struct STextureRecord;

// What the renderer's resource loading hands to the layers above it (the
// world, its interface manager and resource library, the engine root),
// connected when they exist. Without a connection each call does nothing
// and the platform index is 0.
class IRenderWorldSeams
{
public:
    // The engine root's platform index: the column of VERTEX_FORMAT_TABLE in use.
    virtual uint32_t GetPlatformIndex() = 0;
    // After the shaders load: the interface manager takes the shader folder
    // (SetInterfaceShaderPath), starts the debug font (LoadDebugFont) and its
    // pending textures (CInterfaceManager::LoadPendingTextures).
    virtual void SetInterfaceShaderPath(const char* shaderFolder) = 0;
    virtual void LoadDebugFont() = 0;
    virtual void LoadPendingTextures() = 0;
    // The resource library's BindLibraryTexture, when the world has one; the
    // colour is 0x00RRGGBB (0 for formats whose colour is not computed).
    virtual void BindLibraryTexture(uint32_t colour, STextureRecord* record) = 0;
    // The frame loop's 2D step: the interface manager draws what it queued.
    virtual void DrawInterfaces() = 0;
    // The interface manager takes the first view's size and aspect.
    virtual void UpdateScreenSize() {}
    // The engine root's interface manager.
    virtual CInterfaceManager* GetInterfaceManager() { return nullptr; }

protected:
    ~IRenderWorldSeams() = default;
};

// Null disconnects. The object must outlive its connection.
void SetRenderWorldSeams(IRenderWorldSeams* seams);
IRenderWorldSeams* GetRenderWorldSeams();
uint32_t GetRenderPlatformIndex();

} // namespace VELMOR
