/*
 * Acts as a graphics device that draws nothing: it writes calls to a shared log and keeps states,
 * bindings and constants so they can be read back. Results come from fields and queues that a test
 * sets beforehand, which lets it play through failures. Draw calls leave the pixels alone; a
 * colour Clear is what paints the back buffer, and ReadBackBuffer copies it out. Reset, when it
 * succeeds, rebuilds the back buffer and puts states and bindings back to their starting values.
 * Textures and buffers have real memory behind them, so locks and texture updates work as on a
 * drawing device.
 */
#include "platform/gfx/NullDevice.h"

#include "platform/gfx/MemoryResources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::gfx
{
namespace
{
// Holds a description and no pixels. The description is fixed at creation, so a surface got before
// a Reset still answers the old size.
class NullSurface : public Surface
{
public:
    explicit NullSurface(const SurfaceDesc& desc) : Desc(desc) {}
    SurfaceDesc GetDesc() const override { return Desc; }

private:
    SurfaceDesc Desc;
};

// Samples and Answer point at values owned elsewhere, in practice fields of the device, so the
// device must outlive its queries. The log is held by shared ownership, and the number of pending
// polls is copied at creation.
class NullQuery : public Query
{
public:
    // The answer is the device's count at the time of asking, so a test sets it per query.
    NullQuery(std::shared_ptr<NullCallLog> log, uint32_t number, uint32_t pendingPolls,
              const uint32_t* samples, const Result* answer)
        : Log(std::move(log)), Number(number), PendingPolls(pendingPolls), Samples(samples), Answer(answer)
    {
    }
    QueryKind GetKind() const override { return QueryKind::Occlusion; }
    void Issue(QueryIssue issue) override
    {
        Log->Add("Query %u Issue %s", Number, issue == QueryIssue::Begin ? "Begin" : "End");
        // Ending the query starts the countdown: with PendingPolls at 2, GetData answers NotReady
        // twice and gives the result on the third call. Begin leaves a running countdown as it is.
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
        // A failure set by the test also arrives only after the pending polls. The caller's sample
        // count is written on success alone.
        if (*Answer != Result::Ok)
            return *Answer;
        if (outSamples)
            *outSamples = *Samples;
        return Result::Ok;
    }

private:
    std::shared_ptr<NullCallLog> Log;
    uint32_t Number;
    uint32_t PendingPolls;
    const uint32_t* Samples;
    const Result* Answer;
    uint32_t PollsLeft = 0;
};

// The lock flags are ignored, and an unlock without a lock comes back as InvalidCall.
class NullVertexBuffer : public VertexBuffer
{
public:
    NullVertexBuffer(uint32_t length, uint32_t usage) : Memory(length), Usage(usage) {}
    uint32_t GetLength() const override { return Memory.Length(); }
    uint32_t GetUsage() const override { return Usage; }
    Result Lock(uint8_t** out, uint32_t) override { return Memory.Lock(out); }
    Result Unlock() override { return Memory.Unlock() ? Result::Ok : Result::InvalidCall; }
    MemoryBuffer Memory;
    uint32_t Usage;
};

class NullIndexBuffer : public IndexBuffer
{
public:
    explicit NullIndexBuffer(uint32_t length) : Memory(length) {}
    uint32_t GetLength() const override { return Memory.Length(); }
    Result Lock(uint8_t** out, uint32_t) override { return Memory.Lock(out); }
    Result Unlock() override { return Memory.Unlock() ? Result::Ok : Result::InvalidCall; }
    MemoryBuffer Memory;
};

// Takes its own copy of the code, so the caller may free the source after creation, and ShaderCode
// can show the bytes later.
class NullVertexShader : public VertexShader
{
public:
    NullVertexShader(const void* code, size_t size)
        : Code(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size)
    {
    }
    std::vector<uint8_t> Code;
};

class NullPixelShader : public PixelShader
{
public:
    NullPixelShader(const void* code, size_t size)
        : Code(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size)
    {
    }
    std::vector<uint8_t> Code;
};

bool HoldsText(const void* code, size_t size, const std::string& text)
{
    // An empty text would match at the start of any code, so it is treated as not found.
    if (text.empty() || size < text.size())
        return false;
    const auto* bytes = static_cast<const char*>(code);
    return std::search(bytes, bytes + size, text.begin(), text.end()) != bytes + size;
}

// Writes four numbers per register, with spaces between them, and cuts the list when the buffer is
// full.
void FormatRegisters(const float* data, uint32_t count, char* out, size_t size)
{
    size_t used = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < count * 4 && used + 1 < size; ++i)
    {
        const int n = std::snprintf(out + used, size - used, i ? " %g" : "%g", double(data[i]));
        if (n < 0)
            break;
        // snprintf answers the length it wanted, not what fitted. With 160 bytes and 155 used, a
        // piece of 9 brings the sum to 164, and the loop condition ends the loop before size -
        // used could wrap around.
        used += size_t(n);
    }
}

// A constant upload's line. Out of line, so that the setters' own path
// with the record off keeps a small frame.
[[gnu::noinline]] void LogConstants(NullCallLog* log, const char* call, uint32_t first, const float* data,
                                    uint32_t count)
{
    // Bounds the text to 159 characters, so a long upload is logged with its full count but a
    // shortened list of numbers.
    char text[160];
    FormatRegisters(data, count, text, sizeof text);
    log->Add("%s %u %u [%s]", call, first, count, text);
}
} // namespace

// Queued answers are used up in order, one per call, and then Default is given each time. One
// queued failure with a Default of Ok makes just the next call fail.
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

// Writes the arrays directly and not through the setters, so the log gets no lines for defaults
// that the caller never set.
void NullDevice::ApplyDefaults()
{
    for (uint32_t s = 0; s < Value(RenderState::Count); ++s)
        RenderStates[s] = DefaultRenderState(RenderState(s));
    for (auto& sampler : SamplerStates)
        for (uint32_t s = 0; s < Value(SamplerState::Count); ++s)
            sampler[s] = DefaultSamplerState(SamplerState(s));
    // The default of a stage state can depend on the stage, so the stage number is passed along.
    for (uint32_t stage = 0; stage < MAX_TEXTURE_STAGES; ++stage)
        for (uint32_t s = 0; s < Value(TextureStageState::Count); ++s)
            StageStates[stage][s] = DefaultTextureStageState(stage, TextureStageState(s));
    std::fill(std::begin(Textures), std::end(Textures), nullptr);
}

void NullDevice::ResizeBackBuffer()
{
    // One zero side replaces both: a request for 640 x 0 takes the client width as well as the
    // client height.
    if (Params.BackBufferWidth == 0 || Params.BackBufferHeight == 0)
    {
        Params.BackBufferWidth = ClientWidth;
        Params.BackBufferHeight = ClientHeight;
    }
    BackBufferPixels.assign(size_t(Params.BackBufferWidth) * Params.BackBufferHeight, 0);
    // A remembered full clear belongs to the old buffer. If it were kept, the next resolve would
    // paint its colour over the fresh zeros.
    BackBufferUniform = false;
    CurrentViewport = Viewport{0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0.0f, 1.0f};
}

Result NullDevice::TestCooperativeLevel()
{
    const Result r = CooperativeLevel.Next();
    Log->Add("TestCooperativeLevel -> %s", ResultName(r));
    return r;
}

// The log line shows the size as asked for, before the client size stands in for a zero. A failing
// answer leaves the device and the caller's parameters unchanged.
Result NullDevice::Reset(PresentParameters& params)
{
    const Result r = ResetResult.Next();
    Log->Add("Reset %ux%u %s windowed=%d -> %s", params.BackBufferWidth, params.BackBufferHeight,
             FormatName(params.BackBufferFormat), params.Windowed ? 1 : 0, ResultName(r));
    if (r == Result::Ok)
    {
        // ResizeBackBuffer reads and may correct Params, so the new values must be in place first.
        Params = params;
        ResizeBackBuffer();
        ApplyDefaults(); // a reset puts every state back to its default
        // SetRenderTarget took a reference on this surface, so it has to be released and not just
        // overwritten. From here on the back buffer is the target again.
        SafeRelease(RenderTarget);
        BoundVertexShader = nullptr;
        BoundPixelShader = nullptr;
        BoundDeclaration = nullptr;
        BoundIndices = nullptr;
        std::fill(std::begin(Streams), std::end(Streams), Stream{});
        // Gives the real size back, so a caller who asked for 0 x 0 learns what was chosen.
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
    // A second begin without an end between them is refused, though its line is already in the
    // log.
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

// Depth and stencil values go to the log only; without the colour flag no pixels are touched.
void NullDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    Log->Add("Clear %u 0x%08X %g %u", flags, argb, double(z), stencil);
    if (!(flags & CLEAR_TARGET))
        return;
    const uint32_t w = Params.BackBufferWidth;
    const uint32_t h = Params.BackBufferHeight;
    // Clips the viewport to the back buffer, with the right and bottom edges exclusive: X 600 and
    // width 100 on a 640-wide buffer end at 640. A viewport that starts beyond the edge leaves
    // nothing to clear.
    const uint32_t x1 = std::min(w, CurrentViewport.X + CurrentViewport.Width);
    const uint32_t y1 = std::min(h, CurrentViewport.Y + CurrentViewport.Height);
    if (CurrentViewport.X >= x1 || CurrentViewport.Y >= y1)
        return;
    // A clear of the whole buffer only notes its colour. The fill waits until the pixels are
    // needed, so repeated full clears cost no memory writes.
    if (CurrentViewport.X == 0 && CurrentViewport.Y == 0 && x1 == w && y1 == h)
    {
        BackBufferUniform = true;
        BackBufferUniformColour = argb;
        return;
    }
    // An older full clear may still be waiting, and it must be filled in before this part is
    // painted. Done later, it would wipe out the part.
    ResolveUniformFill();
    for (uint32_t y = CurrentViewport.Y; y < y1; ++y)
        std::fill_n(BackBufferPixels.data() + size_t(y) * w + CurrentViewport.X, x1 - CurrentViewport.X, argb);
}

// The viewport is kept as given, even if it reaches past the back buffer; Clear does the clipping.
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
    // A state outside the range is logged but not stored, since its value would index past the end
    // of the array. GetRenderState answers 0 for it.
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
    // Both numbers are array indexes, so both must be in range before the value is stored.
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
    // A sampler number out of range still gets its log line, but nothing is bound.
    if (sampler < MAX_SAMPLERS)
        Textures[sampler] = texture;
}

void NullDevice::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    // Formatting the numbers costs more than the rest of a draw: only for a record that is kept.
    if (Log->Enabled)
        LogConstants(Log.get(), "SetVertexShaderConstantF", first, data, count);
    // A register is four floats, so register i of the upload starts at data + 4 * i. What runs
    // past the last register is dropped: with a limit of 256, first 254 and count 4 store
    // registers 254 and 255.
    for (uint32_t i = 0; i < count && first + i < MAX_VERTEX_CONSTANTS; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, VertexConstants[first + i]);
}

void NullDevice::SetVertexShaderConstantB(uint32_t first, const uint32_t* data, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Any non-zero word counts as true, so the values 0 and 5 are logged as "0 1" and stored
        // the same way.
        text += (i ? " " : "") + std::to_string(data[i] != 0);
        // Registers from 16 up appear in the log but are not kept.
        if (first + i < 16)
            VertexBools[first + i] = data[i] != 0;
    }
    Log->Add("SetVertexShaderConstantB %u %u [%s]", first, count, text.c_str());
}

void NullDevice::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    // Formatting the numbers costs more than the rest of a draw: only for a record that is kept.
    if (Log->Enabled)
        LogConstants(Log.get(), "SetPixelShaderConstantF", first, data, count);
    for (uint32_t i = 0; i < count && first + i < MAX_PIXEL_CONSTANTS; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, PixelConstants[first + i]);
}

// Makes a new surface on every call, so two calls give different pointers to equal descriptions.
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
    // The surface is read for its size and not kept, so no reference is taken on it.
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
    // Counted before the result is decided, so failed attempts use up a number too: if the first
    // creation fails, the next query is number 2.
    ++QueryCount;
    Log->Add("CreateQuery %u", QueryCount);
    if (QueryCreateResult != Result::Ok)
    {
        *out = nullptr;
        return QueryCreateResult;
    }
    *out = new NullQuery(Log, QueryCount, QueryPendingPolls, &QuerySamples, &QueryAnswer);
    return Result::Ok;
}

void NullDevice::BeginEvent(uint32_t, const char* name)
{
    // Printing a null pointer with %s is undefined, so a missing name is logged as empty text.
    Log->Add("BeginEvent %s", name ? name : "");
}

void NullDevice::EndEvent()
{
    Log->Add("EndEvent");
}

// Turns the noted colour of a full clear into real pixels. It must run before BackBufferPixels is
// read or partly overwritten, and it does nothing if no clear is waiting.
void NullDevice::ResolveUniformFill()
{
    if (!BackBufferUniform)
        return;
    std::fill(BackBufferPixels.begin(), BackBufferPixels.end(), BackBufferUniformColour);
    BackBufferUniform = false;
}

bool NullDevice::ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight)
{
    // Without this, a full clear that is still waiting would be missing from the copy.
    ResolveUniformFill();
    outPixels = BackBufferPixels;
    outWidth = Params.BackBufferWidth;
    outHeight = Params.BackBufferHeight;
    return true;
}

} // namespace plat::gfx

namespace plat::gfx
{

Result NullDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** out)
{
    *out = nullptr;
    // Worked out before the log line, which therefore shows the real number: 256 x 256 with 0
    // levels is logged as levels=9.
    if (levels == 0)
        levels = MemoryTexture::FullChain(width, height);
    Log->Add("CreateTexture %ux%u levels=%u usage=0x%X %s pool=%u -> %s", width, height, levels, usage,
             FormatName(format), Value(pool), ResultName(CreateResult));
    // The result set by the test comes before the argument checks, so a planned failure is
    // returned whatever the arguments are.
    if (CreateResult != Result::Ok)
        return CreateResult;
    // A render target must have exactly one level, counted after 0 was expanded: 64 x 64 with
    // levels 0 becomes 7 levels and is refused. A format whose unit size is 0 cannot be stored.
    if (width == 0 || height == 0 || FormatUnitBytes(format) == 0 ||
        ((usage & USAGE_RENDER_TARGET) && levels != 1))
        return Result::InvalidCall;
    *out = new MemoryTexture(false, width, height, levels, usage, format);
    return Result::Ok;
}

Result NullDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     Texture** out)
{
    *out = nullptr;
    if (levels == 0)
        levels = MemoryTexture::FullChain(edge, edge);
    Log->Add("CreateCubeTexture %u levels=%u usage=0x%X %s pool=%u -> %s", edge, levels, usage,
             FormatName(format), Value(pool), ResultName(CreateResult));
    if (CreateResult != Result::Ok)
        return CreateResult;
    // One edge serves as width and height of all six faces, so a single check covers the size.
    if (edge == 0 || FormatUnitBytes(format) == 0)
        return Result::InvalidCall;
    *out = new MemoryTexture(true, edge, edge, levels, usage, format);
    return Result::Ok;
}

Result NullDevice::UpdateTexture(Texture* source, Texture* destination)
{
    // The cast gives null both for a null pointer and for a texture of another class, and either
    // one ends in InvalidCall.
    auto* from = dynamic_cast<MemoryTexture*>(source);
    auto* to = dynamic_cast<MemoryTexture*>(destination);
    // Copied before UpdateFrom runs, because a successful update empties the source's rectangle
    // and the log line would then show nothing.
    const Rect r = from ? from->GetDirtyRect() : Rect{};
    const Result result = from && to ? to->UpdateFrom(*from) : Result::InvalidCall;
    Log->Add("UpdateTexture %d,%d-%d,%d -> %s", r.Left, r.Top, r.Right, r.Bottom, ResultName(result));
    return result;
}

Result NullDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out)
{
    *out = nullptr;
    Log->Add("CreateVertexBuffer %u usage=0x%X pool=%u -> %s", length, usage, Value(pool),
             ResultName(CreateResult));
    if (CreateResult != Result::Ok)
        return CreateResult;
    // An empty buffer is refused, so a buffer that was created has at least one byte to lock.
    if (length == 0)
        return Result::InvalidCall;
    *out = new NullVertexBuffer(length, usage);
    return Result::Ok;
}

Result NullDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool, IndexBuffer** out)
{
    *out = nullptr;
    Log->Add("CreateIndexBuffer %u usage=0x%X pool=%u -> %s", length, usage, Value(pool),
             ResultName(CreateResult));
    if (CreateResult != Result::Ok)
        return CreateResult;
    if (length == 0)
        return Result::InvalidCall;
    *out = new NullIndexBuffer(length);
    return Result::Ok;
}

// The elements are copied into the declaration, so the caller's array is needed only during the
// call.
Result NullDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                           VertexDeclaration** out)
{
    *out = nullptr;
    Log->Add("CreateVertexDeclaration %u", count);
    if (CreateResult != Result::Ok)
        return CreateResult;
    *out = new MemoryVertexDeclaration(elements, count);
    return Result::Ok;
}

Result NullDevice::CreateVertexShader(const void* code, size_t size, VertexShader** out)
{
    *out = nullptr;
    // A test picks the shader to fail by a piece of text found in its code, while others still
    // succeed. CreateResult plays no part here.
    const bool rejected = size == 0 || HoldsText(code, size, RejectShaderText);
    Log->Add("CreateVertexShader %zu bytes -> %s", size, rejected ? "InvalidCall" : "Ok");
    if (rejected)
    {
        // Set on a rejection only, so the text stays after a later shader is accepted.
        ShaderError = "rejected by the null device";
        return Result::InvalidCall;
    }
    *out = new NullVertexShader(code, size);
    return Result::Ok;
}

Result NullDevice::CreatePixelShader(const void* code, size_t size, PixelShader** out)
{
    *out = nullptr;
    // The same reject text serves both stages, so code that holds it fails as a vertex shader and
    // as a pixel shader.
    const bool rejected = size == 0 || HoldsText(code, size, RejectShaderText);
    Log->Add("CreatePixelShader %zu bytes -> %s", size, rejected ? "InvalidCall" : "Ok");
    if (rejected)
    {
        ShaderError = "rejected by the null device";
        return Result::InvalidCall;
    }
    *out = new NullPixelShader(code, size);
    return Result::Ok;
}

const std::vector<uint8_t>& NullDevice::ShaderCode(const VertexShader* shader)
{
    // The cast is not checked, so the shader must come from a null device and must not be null.
    // The reference is good as long as the shader lives.
    return static_cast<const NullVertexShader*>(shader)->Code;
}

const std::vector<uint8_t>& NullDevice::ShaderCode(const PixelShader* shader)
{
    return static_cast<const NullPixelShader*>(shader)->Code;
}

const uint8_t* NullDevice::BufferData(const VertexBuffer* buffer)
{
    // Reads the bytes without a lock, under the same condition as ShaderCode: the buffer must have
    // been made by a null device.
    return static_cast<const NullVertexBuffer*>(buffer)->Memory.Data();
}

const uint8_t* NullDevice::BufferData(const IndexBuffer* buffer)
{
    return static_cast<const NullIndexBuffer*>(buffer)->Memory.Data();
}

void NullDevice::SetVertexDeclaration(VertexDeclaration* declaration)
{
    // Only "set" or "null" is logged, because an address would differ from run to run and spoil
    // the comparison of sequences.
    Log->Add("SetVertexDeclaration %s", declaration ? "set" : "null");
    BoundDeclaration = declaration;
}

void NullDevice::SetVertexShader(VertexShader* shader)
{
    Log->Add("SetVertexShader %s", shader ? "set" : "null");
    BoundVertexShader = shader;
}

void NullDevice::SetPixelShader(PixelShader* shader)
{
    Log->Add("SetPixelShader %s", shader ? "set" : "null");
    BoundPixelShader = shader;
}

void NullDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    Log->Add("SetStreamSource %u %s %u %u", stream, buffer ? "set" : "null", offset, stride);
    // A null buffer is stored like any other and so clears the stream; a stream number out of
    // range is logged and dropped.
    if (stream < MAX_STREAMS)
        Streams[stream] = Stream{buffer, offset, stride};
}

void NullDevice::SetIndices(IndexBuffer* buffer)
{
    Log->Add("SetIndices %s", buffer ? "set" : "null");
    BoundIndices = buffer;
}

Result NullDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    // Target 0 is the only one, and a call for another index is refused without a log line.
    if (index != 0)
        return Result::InvalidCall;
    // A null surface selects the back buffer, so its size is the starting point for the log line
    // and the viewport.
    SurfaceDesc desc{Params.BackBufferFormat, Params.BackBufferWidth, Params.BackBufferHeight};
    if (surface)
        desc = surface->GetDesc();
    Log->Add("SetRenderTarget 0 %ux%u", desc.Width, desc.Height);
    // The new reference is taken before the old one is released. If the same surface is set again
    // and this device holds its last reference, the other order would destroy it.
    if (surface)
        surface->AddRef();
    SafeRelease(RenderTarget);
    RenderTarget = surface;
    // Changing the target resets the viewport to cover it all, so a caller who wants a smaller one
    // must call SetViewport afterwards.
    CurrentViewport = Viewport{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    return Result::Ok;
}

Result NullDevice::GetRenderTarget(uint32_t index, Surface** out)
{
    *out = nullptr;
    if (index != 0)
        return Result::InvalidCall;
    // The caller gets a reference of its own and has to release it.
    if (RenderTarget)
    {
        RenderTarget->AddRef();
        *out = RenderTarget;
        return Result::Ok;
    }
    // With no target set, this path adds a "GetBackBuffer" line to the log; the path above adds
    // none.
    return GetBackBuffer(out);
}

// Neither the scene nor the bindings are checked, so a draw outside BeginScene and EndScene also
// answers Ok.
Result NullDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    Log->Add("DrawPrimitive %s %u %u", PrimitiveTypeName(type), startVertex, primitiveCount);
    return Result::Ok;
}

Result NullDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    // The base vertex is signed and printed with %d, so a negative offset shows as such.
    Log->Add("DrawIndexedPrimitive %s %d %u %u %u %u", PrimitiveTypeName(type), baseVertex, minIndex,
             vertexCount, startIndex, primitiveCount);
    return Result::Ok;
}

// The vertex data is not read; of its layout only the stride reaches the log.
Result NullDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void*, uint32_t stride)
{
    Log->Add("DrawPrimitiveUP %s %u stride=%u", PrimitiveTypeName(type), primitiveCount, stride);
    return Result::Ok;
}

// Index and vertex pointers are both ignored, so the counts and the stride are all that a test can
// compare.
Result NullDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const uint16_t*, const void*,
                                          uint32_t stride)
{
    Log->Add("DrawIndexedPrimitiveUP %s %u %u %u stride=%u", PrimitiveTypeName(type), minIndex, vertexCount,
             primitiveCount, stride);
    return Result::Ok;
}

} // namespace plat::gfx
