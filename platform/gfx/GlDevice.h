#pragma once
#include <cstdint>

#include "platform/gfx/Device.h"
#include "platform/gfx/GlFunctions.h"
#include "platform/gfx/GlResources.h"

#include <memory>
#include <string>
#include <vector>

typedef void* SDL_GLContext;

namespace plat::gfx
{

// The OpenGL 3.3 core device. It owns the GL context made on the window and
// draws into a back buffer of its own (a framebuffer object whose first row
// is the top of the picture) that Present copies to the window. The
// renderer's conventions are kept here:
// - depth 0 to 1 and the top-left origin: glClipControl(upper left, zero to
//   one) when the context has it; otherwise the shader layer negates y and
//   maps z to 2z - w (GetPositionAdjust), which gives the same picture;
// - pixel centres on whole coordinates: positions move by GetPositionAdjust's
//   half-pixel offsets in clip space;
// - row-vector matrices: constants are kept as given, for shaders written
//   for row vectors.
class GlDevice : public Device
{
public:
    // Takes over the context, which must be current.
    GlDevice(SDL_Window* window, SDL_GLContext context, const GlFunctions& gl);
    ~GlDevice() override;

    // Builds the back buffer and the default states; false when the context cannot.
    bool Init(PresentParameters& params);

    Backend GetBackend() const override { return Backend::OpenGL; }
    Result TestCooperativeLevel() override { return Result::Ok; }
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
    // GLSL text without a version line: the device puts its prelude first.
    Result CreateVertexShader(const void* code, size_t size, VertexShader** out) override;
    Result CreatePixelShader(const void* code, size_t size, PixelShader** out) override;
    const char* GetShaderError() const override { return ShaderError.c_str(); }
    void SetVertexDeclaration(VertexDeclaration* declaration) override { BoundDeclaration = declaration; }
    void SetVertexShader(VertexShader* shader) override;
    void SetPixelShader(PixelShader* shader) override;
    void SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    void SetIndices(IndexBuffer* buffer) override { BoundIndices = buffer; }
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
    bool HasS3tc() const { return Shared->S3tc; }

    const GlFunctions& Gl() const { return F; }
    bool HasClipControl() const { return ClipControl; }
    // Clip-space adjustment for vertex positions: x += a[0]·w, y += a[1]·w, then
    // z = z·a[2] + w·a[3] (a[2] = 1, a[3] = 0 when the context keeps depth 0 to 1 itself).
    const float* GetPositionAdjust() const { return PositionAdjust; }
    const float* GetVertexConstants() const { return &VertexConstants[0][0]; }
    const float* GetPixelConstants() const { return &PixelConstants[0][0]; }

private:
    bool BuildBackBuffer();
    void ApplyWindowMode();
    void ApplyDefaultStates();
    void ApplyBlendFunc();
    void ApplyStencil();
    void ApplyDepthBias();
    void ApplySamplerFilters(uint32_t sampler);
    void UpdatePositionAdjust();
    // Deletes the linked programs of shaders released since the last call.
    void DropReleasedPrograms();
    // The framebuffer of the current render target, with the depth surface attached.
    void BindTargets();
    // Program, constants, textures and attributes for a draw; false when nothing can be drawn.
    bool PrepareDraw(GLuint scratchVertices, uint32_t scratchStride);

    struct Program
    {
        uint64_t Vertex = 0; // shader serials
        uint64_t Pixel = 0;
        GLuint Name = 0; // 0: the pair does not link
        GLint VertexConstants = -1;
        GLint PixelConstants = -1;
        GLint Adjust = -1;
        GLint FlipY = -1;
        GLint AlphaTest = -1;
        GLint VertexBools = -1;
    };
    static constexpr uint32_t MAX_STREAMS = 4;
    struct Stream
    {
        VertexBuffer* Buffer = nullptr;
        uint32_t Offset = 0;
        uint32_t Stride = 0;
    };

    SDL_Window* Window;
    SDL_GLContext Context;
    GlFunctions F;
    PresentParameters Params;
    bool ClipControl = false;
    bool DebugGroups = false;
    bool Anisotropy = false;
    GLuint BackFramebuffer = 0;
    GLuint BackColor = 0; // renderbuffer behind the back buffer
    GLuint VertexArray = 0;
    GLuint Samplers[MAX_SAMPLERS] = {};
    Surface* CurrentDepth = nullptr; // one reference held while bound
    Viewport CurrentViewport;
    float PositionAdjust[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    bool InScene = false;
    uint32_t RenderStates[Value(RenderState::Count)] = {};
    uint32_t SamplerStates[MAX_SAMPLERS][Value(SamplerState::Count)] = {};
    uint32_t StageStates[MAX_TEXTURE_STAGES][Value(TextureStageState::Count)] = {};
    float VertexConstants[MAX_VERTEX_CONSTANTS][4] = {};
    float PixelConstants[MAX_PIXEL_CONSTANTS][4] = {};
    GLint VertexBools[16] = {};
    // Drawn with when no pixel shader is bound: the vertex program's colour 0.
    PixelShader* ColourZeroShader = nullptr;
    std::shared_ptr<GlShared> Shared;
    std::string ShaderError;
    Surface* CurrentTarget = nullptr; // one reference held; null: the back buffer
    GLuint TargetFramebuffer = 0;
    VertexDeclaration* BoundDeclaration = nullptr;
    VertexShader* BoundVertexShader = nullptr;
    PixelShader* BoundPixelShader = nullptr;
    Stream Streams[MAX_STREAMS];
    IndexBuffer* BoundIndices = nullptr;
    Texture* BoundTextures[MAX_SAMPLERS] = {};
    std::vector<Program> Programs; // linked pairs, kept for the device's life
    GLuint ScratchVertices = 0;    // draws from memory
    GLuint ScratchIndices = 0;
    uint32_t EnabledAttributes = 0; // bit per attribute location
};

} // namespace plat::gfx
