#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/gfx/Device.h"
#include "platform/gfx/NullCallLog.h"

namespace plat::gfx
{

// Answers given in order, then the default once the queue is empty.
struct NullAnswers
{
    std::deque<Result> Queue;
    Result Default = Result::Ok;

    Result Next();
};

// A device that keeps its state in memory and records every call. Tests set
// the answers of the cooperative-level test, reset, present and queries.
class NullDevice : public Device
{
public:
    NullDevice(std::shared_ptr<NullCallLog> log, const PresentParameters& params, uint32_t clientWidth,
               uint32_t clientHeight);

    Backend GetBackend() const override { return Backend::Null; }
    Result TestCooperativeLevel() override;
    Result Reset(PresentParameters& params) override;
    Result Present() override;
    Result BeginScene() override;
    void EndScene() override;
    void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
    void SetViewport(const Viewport& viewport) override;
    Viewport GetViewport() const override { return CurrentViewport; }
    void SetRenderState(RenderState state, uint32_t value) override;
    uint32_t GetRenderState(RenderState state) const override;
    void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
    uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const override;
    void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    uint32_t GetTextureStageState(uint32_t stage, TextureStageState state) const override;
    void SetTexture(uint32_t sampler, Texture* texture) override;
    void SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    void SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    Result GetBackBuffer(Surface** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool discard,
                                     Surface** out) override;
    void SetDepthStencilSurface(Surface* surface) override;
    Result CreateQuery(QueryKind kind, Query** out) override;
    void BeginEvent(uint32_t argb, const char* name) override;
    void EndEvent() override;
    bool ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight) override;
    // Textures and fixed-function drawing (NullFixedFunction.cpp).
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Texture** out) override;
    void SetFVF(uint32_t fvf) override;
    void SetTransform(TransformState state, const float matrix[16]) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                  uint32_t stride) override;
    uint32_t GetFVF() const { return Fvf; }
    const float* GetTransform(TransformState state) const { return Transforms[Value(state)]; }
    // Textures made so far; creation is not logged, as loader threads make them.
    uint32_t TexturesCreated() const { return TextureCount.load(); }

    const PresentParameters& GetPresentParameters() const { return Params; }
    const float* GetVertexConstant(uint32_t reg) const { return VertexConstants[reg]; }
    const float* GetPixelConstant(uint32_t reg) const { return PixelConstants[reg]; }
    Texture* GetTexture(uint32_t sampler) const { return Textures[sampler]; }
    bool IsSceneOpen() const { return InScene; }

    NullAnswers CooperativeLevel;
    NullAnswers ResetResult;
    NullAnswers PresentResult;
    // Occlusion queries: NotReady this many times per query, then these samples.
    uint32_t QueryPendingPolls = 0;
    uint32_t QuerySamples = 0;
    // Client size used for a zero back-buffer size at reset.
    uint32_t ClientWidth = 0;
    uint32_t ClientHeight = 0;

private:
    void ResizeBackBuffer();
    void ApplyDefaults();

    std::shared_ptr<NullCallLog> Log;
    PresentParameters Params;
    Viewport CurrentViewport;
    bool InScene = false;
    uint32_t RenderStates[Value(RenderState::Count)] = {};
    uint32_t SamplerStates[MAX_SAMPLERS][Value(SamplerState::Count)] = {};
    uint32_t StageStates[MAX_TEXTURE_STAGES][Value(TextureStageState::Count)] = {};
    Texture* Textures[MAX_SAMPLERS] = {};
    float VertexConstants[MAX_VERTEX_CONSTANTS][4] = {};
    float PixelConstants[MAX_PIXEL_CONSTANTS][4] = {};
    std::vector<uint32_t> BackBufferPixels;
    uint32_t QueryCount = 0; // numbers queries in the log
    uint32_t Fvf = 0;
    float Transforms[Value(TransformState::Count)][16] = {};
    std::atomic<uint32_t> TextureCount{0};
};

} // namespace plat::gfx
