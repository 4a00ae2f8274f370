#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/render/HgeDevice.h"

// One draw as the device saw it: the primitives, their vertices and the
// states in force.
struct SHgeDrawRecord
{
    HgePrimitive Kind;
    bool Indexed;        // quads: indexed triangle list
    uint32_t Primitives; // lines or triangles
    std::vector<SHgeVertex> Vertices;
    HTEXTURE Texture;
    uint32_t RenderStates[size_t(HgeRenderState::Count)];
    uint32_t StageStates[size_t(HgeStageState::Count)];
    uint32_t SamplerStates[size_t(HgeSamplerState::Count)];
    SMatrix44 View;
    SMatrix44 Projection;
    int32_t Viewport[4]; // x, y, width, height
};

// A device that keeps textures in memory and records state and draws, for
// tests and for running the 2D layer without a screen. Textures may be made
// from any thread.
class HgeRecordingDevice final : public IHgeDevice
{
public:
    HgeRecordingDevice(uint32_t backBufferWidth = 1280, uint32_t backBufferHeight = 720);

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

    // Texels of a level, 0xAARRGGBB, rows top first (empty for an unknown texture).
    std::vector<uint32_t> Texels(HTEXTURE tex, uint32_t level = 0);
    size_t LiveTextures();

    std::vector<SHgeDrawRecord> Draws;
    uint32_t RenderStates[size_t(HgeRenderState::Count)] = {};
    uint32_t StageStates[size_t(HgeStageState::Count)] = {};
    uint32_t SamplerStates[size_t(HgeSamplerState::Count)] = {};
    // How often each state was set: what a test reads to see redundant changes.
    uint32_t RenderStateSets[size_t(HgeRenderState::Count)] = {};
    uint32_t StageStateSets[size_t(HgeStageState::Count)] = {};
    HTEXTURE BoundTexture = 0;
    SMatrix44 View = {};
    SMatrix44 Projection = {};
    int32_t Viewport[4] = {};
    uint32_t VertexFormat = 0;
    uint32_t Clears = 0;
    uint32_t LastClearColour = 0;
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    // Fails every texture creation from now on (device-out-of-memory tests).
    bool FailTextures = false;

private:
    struct STexture
    {
        std::vector<std::vector<uint32_t>> Levels;
        std::vector<uint32_t> Widths, Heights;
        HgeTextureFormat Format;
        bool RenderTarget;
    };
    void Record(HgePrimitive kind, bool indexed, uint32_t primitives, std::vector<SHgeVertex> vertices);

    std::mutex Lock;
    std::map<HTEXTURE, STexture> Textures;
    HTEXTURE NextHandle = 0x1000;
    uintptr_t NextDepth = 0x10;
};
