#include "platform/gfx/NullDevice.h"

#include <algorithm>
#include <cstdio>

namespace plat::gfx
{
namespace
{
class NullSurface : public Surface
{
public:
    explicit NullSurface(const SurfaceDesc& desc) : Desc(desc) {}
    SurfaceDesc GetDesc() const override { return Desc; }

private:
    SurfaceDesc Desc;
};

class NullQuery : public Query
{
public:
    NullQuery(std::shared_ptr<NullCallLog> log, uint32_t number, uint32_t pendingPolls, uint32_t samples)
        : Log(std::move(log)), Number(number), PendingPolls(pendingPolls), Samples(samples)
    {
    }
    QueryKind GetKind() const override { return QueryKind::Occlusion; }
    void Issue(QueryIssue issue) override
    {
        Log->Add("Query %u Issue %s", Number, issue == QueryIssue::Begin ? "Begin" : "End");
        if (issue == QueryIssue::End)
            PollsLeft = PendingPolls;
    }
    Result GetData(uint32_t* outSamples, bool flush) override
    {
        Log->Add("Query %u GetData flush=%d", Number, flush ? 1 : 0);
        if (PollsLeft > 0)
        {
            --PollsLeft;
            return Result::NotReady;
        }
        if (outSamples)
            *outSamples = Samples;
        return Result::Ok;
    }

private:
    std::shared_ptr<NullCallLog> Log;
    uint32_t Number;
    uint32_t PendingPolls;
    uint32_t Samples;
    uint32_t PollsLeft = 0;
};

void FormatRegisters(const float* data, uint32_t count, char* out, size_t size)
{
    size_t used = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < count * 4 && used + 1 < size; ++i)
    {
        const int n = std::snprintf(out + used, size - used, i ? " %g" : "%g", double(data[i]));
        if (n < 0)
            break;
        used += size_t(n);
    }
}
} // namespace

Result NullAnswers::Next()
{
    if (Queue.empty())
        return Default;
    const Result r = Queue.front();
    Queue.pop_front();
    return r;
}

NullDevice::NullDevice(std::shared_ptr<NullCallLog> log, const PresentParameters& params,
                       uint32_t clientWidth, uint32_t clientHeight)
    : ClientWidth(clientWidth), ClientHeight(clientHeight), Log(std::move(log)), Params(params)
{
    ResizeBackBuffer();
    ApplyDefaults();
}

void NullDevice::ApplyDefaults()
{
    for (uint32_t s = 0; s < Value(RenderState::Count); ++s)
        RenderStates[s] = DefaultRenderState(RenderState(s));
    for (auto& sampler : SamplerStates)
        for (uint32_t s = 0; s < Value(SamplerState::Count); ++s)
            sampler[s] = DefaultSamplerState(SamplerState(s));
    for (uint32_t stage = 0; stage < MAX_TEXTURE_STAGES; ++stage)
        for (uint32_t s = 0; s < Value(TextureStageState::Count); ++s)
            StageStates[stage][s] = DefaultTextureStageState(stage, TextureStageState(s));
    std::fill(std::begin(Textures), std::end(Textures), nullptr);
}

void NullDevice::ResizeBackBuffer()
{
    if (Params.BackBufferWidth == 0 || Params.BackBufferHeight == 0)
    {
        Params.BackBufferWidth = ClientWidth;
        Params.BackBufferHeight = ClientHeight;
    }
    BackBufferPixels.assign(size_t(Params.BackBufferWidth) * Params.BackBufferHeight, 0);
    CurrentViewport = Viewport{0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0.0f, 1.0f};
}

Result NullDevice::TestCooperativeLevel()
{
    const Result r = CooperativeLevel.Next();
    Log->Add("TestCooperativeLevel -> %s", ResultName(r));
    return r;
}

Result NullDevice::Reset(PresentParameters& params)
{
    const Result r = ResetResult.Next();
    Log->Add("Reset %ux%u %s windowed=%d -> %s", params.BackBufferWidth, params.BackBufferHeight,
             FormatName(params.BackBufferFormat), params.Windowed ? 1 : 0, ResultName(r));
    if (r == Result::Ok)
    {
        Params = params;
        ResizeBackBuffer();
        ApplyDefaults(); // a reset puts every state back to its default
        params.BackBufferWidth = Params.BackBufferWidth;
        params.BackBufferHeight = Params.BackBufferHeight;
        InScene = false;
    }
    return r;
}

Result NullDevice::Present()
{
    const Result r = PresentResult.Next();
    Log->Add("Present -> %s", ResultName(r));
    return r;
}

Result NullDevice::BeginScene()
{
    Log->Add("BeginScene");
    if (InScene)
        return Result::InvalidCall;
    InScene = true;
    return Result::Ok;
}

void NullDevice::EndScene()
{
    Log->Add("EndScene");
    InScene = false;
}

void NullDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    Log->Add("Clear %u 0x%08X %g %u", flags, argb, double(z), stencil);
    if (!(flags & CLEAR_TARGET))
        return;
    const uint32_t w = Params.BackBufferWidth;
    const uint32_t h = Params.BackBufferHeight;
    const uint32_t x1 = std::min(w, CurrentViewport.X + CurrentViewport.Width);
    const uint32_t y1 = std::min(h, CurrentViewport.Y + CurrentViewport.Height);
    for (uint32_t y = CurrentViewport.Y; y < y1; ++y)
        for (uint32_t x = CurrentViewport.X; x < x1; ++x)
            BackBufferPixels[size_t(y) * w + x] = argb;
}

void NullDevice::SetViewport(const Viewport& viewport)
{
    Log->Add("SetViewport %u %u %u %u %g %g", viewport.X, viewport.Y, viewport.Width, viewport.Height,
             double(viewport.MinZ), double(viewport.MaxZ));
    CurrentViewport = viewport;
}

void NullDevice::SetRenderState(RenderState state, uint32_t value)
{
    char text[32];
    FormatRenderStateValue(state, value, text, sizeof text);
    Log->Add("SetRenderState %s %s", RenderStateName(state), text);
    if (state < RenderState::Count)
        RenderStates[Value(state)] = value;
}

uint32_t NullDevice::GetRenderState(RenderState state) const
{
    return state < RenderState::Count ? RenderStates[Value(state)] : 0;
}

void NullDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value)
{
    char text[32];
    FormatSamplerStateValue(state, value, text, sizeof text);
    Log->Add("SetSamplerState %u %s %s", sampler, SamplerStateName(state), text);
    if (sampler < MAX_SAMPLERS && state < SamplerState::Count)
        SamplerStates[sampler][Value(state)] = value;
}

uint32_t NullDevice::GetSamplerState(uint32_t sampler, SamplerState state) const
{
    return sampler < MAX_SAMPLERS && state < SamplerState::Count ? SamplerStates[sampler][Value(state)] : 0;
}

void NullDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value)
{
    char text[32];
    FormatTextureStageValue(state, value, text, sizeof text);
    Log->Add("SetTextureStageState %u %s %s", stage, TextureStageStateName(state), text);
    if (stage < MAX_TEXTURE_STAGES && state < TextureStageState::Count)
        StageStates[stage][Value(state)] = value;
}

uint32_t NullDevice::GetTextureStageState(uint32_t stage, TextureStageState state) const
{
    return stage < MAX_TEXTURE_STAGES && state < TextureStageState::Count ? StageStates[stage][Value(state)]
                                                                          : 0;
}

void NullDevice::SetTexture(uint32_t sampler, Texture* texture)
{
    Log->Add("SetTexture %u %s", sampler, texture ? "set" : "null");
    if (sampler < MAX_SAMPLERS)
        Textures[sampler] = texture;
}

void NullDevice::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    char text[160];
    FormatRegisters(data, count, text, sizeof text);
    Log->Add("SetVertexShaderConstantF %u %u [%s]", first, count, text);
    for (uint32_t i = 0; i < count && first + i < MAX_VERTEX_CONSTANTS; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, VertexConstants[first + i]);
}

void NullDevice::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    char text[160];
    FormatRegisters(data, count, text, sizeof text);
    Log->Add("SetPixelShaderConstantF %u %u [%s]", first, count, text);
    for (uint32_t i = 0; i < count && first + i < MAX_PIXEL_CONSTANTS; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, PixelConstants[first + i]);
}

Result NullDevice::GetBackBuffer(Surface** out)
{
    Log->Add("GetBackBuffer");
    *out = new NullSurface({Params.BackBufferFormat, Params.BackBufferWidth, Params.BackBufferHeight});
    return Result::Ok;
}

Result NullDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool discard,
                                             Surface** out)
{
    Log->Add("CreateDepthStencilSurface %ux%u %s discard=%d", width, height, FormatName(format),
             discard ? 1 : 0);
    *out = new NullSurface({format, width, height});
    return Result::Ok;
}

void NullDevice::SetDepthStencilSurface(Surface* surface)
{
    if (surface)
    {
        const SurfaceDesc desc = surface->GetDesc();
        Log->Add("SetDepthStencilSurface %ux%u", desc.Width, desc.Height);
    }
    else
    {
        Log->Add("SetDepthStencilSurface null");
    }
}

Result NullDevice::CreateQuery(QueryKind, Query** out)
{
    ++QueryCount;
    Log->Add("CreateQuery %u", QueryCount);
    *out = new NullQuery(Log, QueryCount, QueryPendingPolls, QuerySamples);
    return Result::Ok;
}

void NullDevice::BeginEvent(uint32_t, const char* name)
{
    Log->Add("BeginEvent %s", name ? name : "");
}

void NullDevice::EndEvent()
{
    Log->Add("EndEvent");
}

bool NullDevice::ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight)
{
    outPixels = BackBufferPixels;
    outWidth = Params.BackBufferWidth;
    outHeight = Params.BackBufferHeight;
    return true;
}

} // namespace plat::gfx
