#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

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
    ~NullDevice() override { SafeRelease(RenderTarget); }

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
    void SetVertexShaderConstantB(uint32_t first, const uint32_t* data, uint32_t count) override;
    void SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    Result GetBackBuffer(Surface** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool discard,
                                     Surface** out) override;
    void SetDepthStencilSurface(Surface* surface) override;
    Result CreateQuery(QueryKind kind, Query** out) override;
    void BeginEvent(uint32_t argb, const char* name) override;
    void EndEvent() override;
    bool ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** out) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** out) override;
    Result UpdateTexture(Texture* source, Texture* destination) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool, IndexBuffer** out) override;
    Result CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                   VertexDeclaration** out) override;
    Result CreateVertexShader(const void* code, size_t size, VertexShader** out) override;
    Result CreatePixelShader(const void* code, size_t size, PixelShader** out) override;
    const char* GetShaderError() const override { return ShaderError.c_str(); }
    void SetVertexDeclaration(VertexDeclaration* declaration) override;
    void SetVertexShader(VertexShader* shader) override;
    void SetPixelShader(PixelShader* shader) override;
    void SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void SetIndices(IndexBuffer* buffer) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetRenderTarget(uint32_t index, Surface** out) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                  uint32_t stride) override;

    struct Stream
    {
        VertexBuffer* Buffer = nullptr;
        uint32_t Offset = 0;
        uint32_t Stride = 0;
    };
    static constexpr uint32_t MAX_STREAMS = 4;
    VertexShader* GetVertexShader() const { return BoundVertexShader; }
    PixelShader* GetPixelShader() const { return BoundPixelShader; }
    VertexDeclaration* GetVertexDeclaration() const { return BoundDeclaration; }
    const Stream& GetStream(uint32_t stream) const { return Streams[stream]; }
    IndexBuffer* GetIndices() const { return BoundIndices; }
    Surface* GetBoundRenderTarget() const { return RenderTarget; }
    // The code a null shader was made from.
    static const std::vector<uint8_t>& ShaderCode(const VertexShader* shader);
    static const std::vector<uint8_t>& ShaderCode(const PixelShader* shader);
    // The bytes of a null vertex or index buffer.
    static const uint8_t* BufferData(const VertexBuffer* buffer);
    static const uint8_t* BufferData(const IndexBuffer* buffer);

    const PresentParameters& GetPresentParameters() const { return Params; }
    const float* GetVertexConstant(uint32_t reg) const { return VertexConstants[reg]; }
    const float* GetPixelConstant(uint32_t reg) const { return PixelConstants[reg]; }
    bool GetVertexBool(uint32_t reg) const { return reg < 16 && VertexBools[reg]; }
    Texture* GetTexture(uint32_t sampler) const { return Textures[sampler]; }
    bool IsSceneOpen() const { return InScene; }

    NullAnswers CooperativeLevel;
    NullAnswers ResetResult;
    NullAnswers PresentResult;
    // Occlusion queries: NotReady this many times per query, then these
    // samples (as they are when asked), or QueryAnswer when it is not Ok.
    // The queries read these fields: they must go before the device.
    uint32_t QueryPendingPolls = 0;
    uint32_t QuerySamples = 0;
    Result QueryAnswer = Result::Ok;
    Result QueryCreateResult = Result::Ok;
    // Client size used for a zero back-buffer size at reset.
    uint32_t ClientWidth = 0;
    uint32_t ClientHeight = 0;
    // Answer of every texture, buffer and declaration creation.
    Result CreateResult = Result::Ok;
    // Shader code that holds this text does not compile (empty: all compile).
    std::string RejectShaderText;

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
    bool VertexBools[16] = {};
    std::vector<uint32_t> BackBufferPixels;
    // A clear of the whole buffer is kept as its colour until someone reads
    // or partly clears the pixels, so frames stay cheap on this device.
    bool BackBufferUniform = false;
    uint32_t BackBufferUniformColour = 0;
    void ResolveUniformFill();
    uint32_t QueryCount = 0; // numbers queries in the log
    std::string ShaderError;
    VertexShader* BoundVertexShader = nullptr;
    PixelShader* BoundPixelShader = nullptr;
    VertexDeclaration* BoundDeclaration = nullptr;
    Stream Streams[MAX_STREAMS];
    IndexBuffer* BoundIndices = nullptr;
    Surface* RenderTarget = nullptr; // one reference held; null: the back buffer
};

} // namespace plat::gfx
