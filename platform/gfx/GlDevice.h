#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/Device.h"
#include "platform/gfx/GlFixedPipeline.h"
#include "platform/gfx/GlFunctions.h"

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
    void SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    Result GetBackBuffer(Surface** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool discard,
                                     Surface** out) override;
    void SetDepthStencilSurface(Surface* surface) override;
    Result CreateQuery(QueryKind kind, Query** out) override;
    void BeginEvent(uint32_t argb, const char* name) override;
    void EndEvent() override;
    bool ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight) override;
    // Textures and the fixed-function emulation (GlDeviceFixed.cpp).
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Texture** out) override;
    void SetFVF(uint32_t fvf) override;
    void SetTransform(TransformState state, const float matrix[16]) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                  uint32_t stride) override;
    GlFixedPipeline& GetFixedPipeline() { return *Fixed; }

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
    // Vertex data, layout and uniforms of a fixed-function draw; false when it cannot draw.
    bool PrepareFixedDraw(const void* vertices, uint32_t vertexCount, uint32_t stride);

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
    std::unique_ptr<GlFixedPipeline> Fixed;
    bool FixedReady = false;
    uint32_t Fvf = 0;
    float Transforms[Value(TransformState::Count)][16] = {};
    Texture* BoundTextures[MAX_SAMPLERS] = {}; // not referenced, as on the null device
};

} // namespace plat::gfx
