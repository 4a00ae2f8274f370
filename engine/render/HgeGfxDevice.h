#pragma once
#include "engine/render/HgeDevice.h"

namespace plat::gfx
{
class Device;
class VertexDeclaration;
class VertexShader;
class PixelShader;
} // namespace plat::gfx

// The 2D layer's device view over the renderer's graphics device. Texture
// handles are the device's texture objects, depth surfaces its surfaces.
// The layer draws as with a fixed-function pipeline (vertex layout 0x142,
// view and projection transforms, texture stage 0 modulate, add or diffuse
// only); this view does that with a few programs of its own, made on the
// device when the layer attaches and released when it detaches.
class HgeGfxDevice final : public IHgeDevice
{
public:
    explicit HgeGfxDevice(plat::gfx::Device* device = nullptr) : Device(device) {}
    ~HgeGfxDevice() override;
    HgeGfxDevice(const HgeGfxDevice&) = delete;
    HgeGfxDevice& operator=(const HgeGfxDevice&) = delete;

    void SetDevice(plat::gfx::Device* device);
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
    void Detach() override;

    // The programs a draw uses, by what texture stage 0 asks for.
    enum class Program : uint8_t
    {
        Modulate, // texture x diffuse
        Add,      // texture + diffuse, alpha texture x diffuse
        Diffuse,  // the diffuse colour alone
        AddWhite, // add with no texture: a missing texture reads as opaque white
        Count
    };
    Program ChooseProgram() const;
    // Draws made with each program, for tests and diagnostics.
    uint32_t ProgramDraws[size_t(Program::Count)] = {};

private:
    bool MakePrograms();
    void ReleasePrograms();
    // Declaration, programs and the combined transform for the next draw.
    bool PrepareDraw();

    plat::gfx::Device* Device;
    plat::gfx::VertexDeclaration* Declaration = nullptr;
    plat::gfx::VertexShader* VertexProgram = nullptr;
    plat::gfx::PixelShader* PixelPrograms[size_t(Program::Count)] = {};
    bool ProgramsFailed = false;
    // Texture stage 0 as the layer set it.
    HgeStageOp ColourOp = HgeStageOp::Modulate;
    HgeStageArg ColourArg1 = HgeStageArg::Texture;
    HTEXTURE Bound = 0;
    SMatrix44 View = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    SMatrix44 Projection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
