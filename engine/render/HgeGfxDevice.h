#pragma once
#include "engine/render/HgeDevice.h"

namespace plat::gfx
{
class Device;
}

// The 2D layer's device view over the renderer's graphics device. Texture
// handles are the device's texture objects; depth surfaces its surfaces.
class HgeGfxDevice final : public IHgeDevice
{
public:
    explicit HgeGfxDevice(plat::gfx::Device* device = nullptr) : Device(device) {}
    void SetDevice(plat::gfx::Device* device) { Device = device; }
    plat::gfx::Device* GetDevice() const { return Device; }

    HTEXTURE CreateTexture(uint32_t width, uint32_t height, uint32_t levels, HgeTextureFormat format,
                           bool renderTarget) override;
    void ReleaseTexture(HTEXTURE tex) override;
    bool GetTextureLevel(HTEXTURE tex, uint32_t level, uint32_t* width, uint32_t* height,
                         HgeTextureFormat* format) override;
    uint32_t GetTextureLevelCount(HTEXTURE tex) override;
    uint8_t* LockTexture(HTEXTURE tex, uint32_t level, const SHgeRect* rect, bool readOnly,
                         int32_t* pitch) override;
    void UnlockTexture(HTEXTURE tex, uint32_t level) override;
    uintptr_t CreateDepthSurface(uint32_t width, uint32_t height) override;
    void ReleaseDepthSurface(uintptr_t surface) override;

    void ResetPipeline(uint32_t vertexFormat, uint32_t stride) override;
    void SetRenderState(HgeRenderState state, uint32_t value) override;
    void SetStageState(HgeStageState state, uint32_t value) override;
    void SetSamplerState(HgeSamplerState state, uint32_t value) override;
    void SetTexture(HTEXTURE tex) override;
    void SetTransform(HgeTransform which, const SMatrix44& matrix) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) override;
    void Clear(uint32_t colour, bool depth) override;
    void DrawPrimitiveUP(HgePrimitive kind, uint32_t primitiveCount, const void* vertices,
                         uint32_t stride) override;
    void DrawIndexedPrimitiveUP(uint32_t vertexCount, uint32_t triangleCount, const uint16_t* indices,
                                const void* vertices, uint32_t stride) override;
    bool ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t* width, uint32_t* height) override;

private:
    plat::gfx::Device* Device;
};
