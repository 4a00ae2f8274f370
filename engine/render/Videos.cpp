/*
 * Plays movies into textures and draws them as screen rectangles. An open builds the movie, its
 * textures and a slot entered in ActiveList; UpdateVideos then steps and decodes the unpaused
 * videos, and DrawVideos draws the visible ones whose key matches the pass. A decoded picture goes
 * from a system-memory texture to a draw texture that the pixel programs sample. ListLock guards
 * the list against loader threads, and shader compilation is left to the main thread's opens and
 * to DrawVideos. Around a device reset the order is PauseForDevice, ReleaseTextures,
 * RestoreAfterReset; ReleaseDeviceObjects ends all playback and unplugs.
 */
#include "engine/render/Videos.h"

#include "engine/render/RenderPC.h"
#include "platform/gfx/Device.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace VELMOR
{
namespace
{
using namespace plat::gfx;
using plat::movie::PLANE_A;
using plat::movie::PLANE_CB;
using plat::movie::PLANE_COUNT;
using plat::movie::PLANE_CR;
using plat::movie::PLANE_Y;

constexpr uint32_t LOST_DEVICE_WAIT_MS = 2;
constexpr float VOLUME_SCALE = 20000.0f;  // the movie layer's full volume is 32768
constexpr uint32_t SCREEN_REGISTER = 250; // the screen program's pixel-to-clip factors
// Blending source one, destination inverse source alpha; with and without blending on.
constexpr uint32_t BLEND_ON = 0x8 | 1u << 13 | 5u << 17;
constexpr uint32_t BLEND_OFF = 1u << 13 | 5u << 17;
constexpr uint32_t CULL_NONE = 2u << 26;
constexpr uint32_t CLAMP_UVW = 7;
constexpr uint32_t FILTER_LINEAR = 2u << 3;
constexpr uint32_t MAX_RECTS = 16;

// Both video programs: y, cR and cB from the planes' alpha (samplers 0-2)
// to colour, alpha 1 or from the alpha plane (sampler 3), times the opacity in pc[0].
const char VIDEO_SHADER[] = R"(void main()
{
    float y = texture(s0, vTex0.xy).a;
    float cr = texture(s1, vTex0.xy).a;
    float cb = texture(s2, vTex0.xy).a;
#ifdef ZV_VIDEO_ALPHA
    float a = texture(s3, vTex0.xy).a;
#else
    float a = 1.0;
#endif
    vec4 c = vec4(1.164123535 * y + 1.595794678 * cr - 0.87065506,
                  1.164123535 * y - 0.813476563 * cr - 0.391448975 * cb + 0.529705048,
                  1.164123535 * y + 2.017822266 * cb - 1.081668854, a);
    zvOutput(c * pc[0]);
}
)";

const char SCREEN_SHADER[] = R"(// Pre-transformed quads: x and y in pixels of the target; vc[250] holds
// (2 / width, -2 / height) and the offsets of the viewport's corner.
void main()
{
    zvPosition(vec4(aPosition.x * vc[250].x + vc[250].z, aPosition.y * vc[250].y + vc[250].w, aPosition.z, 1.0));
    vTex0 = aTexCoord0;
}
)";

// The layout must match the declaration built in CompileVideoShaders: four floats at offset 0, two
// at offset 16. The screen program ignores Rhw and writes 1.0 as w.
struct SScreenVertex
{
    float X, Y, Z, Rhw;
    float U, V;
};

bool PlaneOfAlphaSize(uint32_t plane)
{
    return plane == PLANE_Y || plane == PLANE_A;
}

// Y and alpha share one size, cR and cB the other. The halved rectangles in DecodeVideoFrame rest
// on the same split.
void PlaneSize(const plat::movie::FrameBuffers& b, uint32_t plane, uint32_t& w, uint32_t& h)
{
    w = PlaneOfAlphaSize(plane) ? b.YAWidth : b.CrCbWidth;
    h = PlaneOfAlphaSize(plane) ? b.YAHeight : b.CrCbHeight;
}

} // namespace

// Hidden is not touched here: AdvanceVideo clears it on the next step it takes, when it consumes
// ResumeRequested.
void ResumeVideo(SVideo* video)
{
    if (!video || !video->Movie)
        return;
    video->Paused = 0;
    video->ResumeRequested = 1;
    video->Movie->Pause(false);
}

// Stops at the first texture that fails. With keepDecodeSets the decode textures are neither made
// nor, on failure, released, so a picture held in them survives a device reset.
bool CreateVideoTextures(Device* device, SVideoFrameBuffers& record, bool keepDecodeSets)
{
    if (!device)
        return false;
    const plat::movie::FrameBuffers& b = record.Movie;
    const uint32_t sets = std::min(b.SetCount, plat::movie::MAX_FRAME_BUFFER_SETS);
    bool ok = true;
    if (!keepDecodeSets)
        for (uint32_t s = 0; s < sets && ok; ++s)
            for (uint32_t p = 0; p < PLANE_COUNT && ok; ++p)
            {
                if (!b.Sets[s].Planes[p].Allocate)
                    continue;
                uint32_t w = 0, h = 0;
                PlaneSize(b, p, w, h);
                ok = device->CreateTexture(w, h, 1, 0, Format::A8, Pool::SystemMem,
                                           &record.DecodeTextures[s][p]) == Result::Ok;
                // A8 takes one byte per pixel, so a 640 by 480 plane counts 307200 bytes.
                record.DecodeBytes[s][p] = ok ? w * h : 0;
            }
    for (uint32_t p = 0; p < PLANE_COUNT && ok; ++p)
    {
        // The first set decides which planes exist for drawing. A plane left out keeps a null
        // texture, which is how DrawVideoQuad tells a movie without alpha.
        if (!b.Sets[0].Planes[p].Allocate)
            continue;
        uint32_t w = 0, h = 0;
        PlaneSize(b, p, w, h);
        ok = device->CreateTexture(w, h, 1, USAGE_DYNAMIC, Format::A8, Pool::Default,
                                   &record.DrawTextures[p]) == Result::Ok;
        record.DrawBytes[p] = ok ? w * h : 0;
    }
    if (!ok)
        ReleaseVideoTextures(record, keepDecodeSets);
    return ok;
}

void ReleaseVideoTextures(SVideoFrameBuffers& record, bool keepDecodeSets)
{
    for (uint32_t p = 0; p < PLANE_COUNT; ++p)
    {
        SafeRelease(record.DrawTextures[p]);
        record.DrawBytes[p] = 0;
        if (keepDecodeSets)
            continue;
        for (uint32_t s = 0; s < plat::movie::MAX_FRAME_BUFFER_SETS; ++s)
        {
            SafeRelease(record.DecodeTextures[s][p]);
            record.DecodeBytes[s][p] = 0;
        }
    }
}

const char* GetVideoShaderSource(bool alpha)
{
    // The define goes in front of the shared source to switch on its alpha branch. The string is
    // static, so the returned pointer stays valid after the call.
    static const std::string withAlpha = std::string("#define ZV_VIDEO_ALPHA\n") + VIDEO_SHADER;
    return alpha ? withAlpha.c_str() : VIDEO_SHADER;
}

const char* GetVideoScreenShaderSource()
{
    return SCREEN_SHADER;
}

CVideos::~CVideos()
{
    // ReleaseDeviceObjects clears Render, so the pointer is kept here for the unhooking below.
    CRenderPC* render = Render;
    ReleaseDeviceObjects();
    delete ActiveList;
    // Another object may have been plugged since; its hook is left alone.
    if (render && render->GetHooks().Videos == this)
    {
        SRenderHooks hooks = render->GetHooks();
        hooks.Videos = nullptr;
        render->SetHooks(hooks);
    }
}

void CVideos::Plug(CRenderPC* render)
{
    Render = render;
    MainThread = std::this_thread::get_id();
    if (!render)
        return;
    SRenderHooks hooks = render->GetHooks();
    hooks.Videos = this;
    render->SetHooks(hooks);
}

// Returns a hidden, paused video, or null on failure. The lock is not held while the movie opens
// and its textures are made, so updates and draws carry on meanwhile; the slot is claimed only at
// the end.
SVideo* CVideos::OpenVideo(const char* path, int32_t key, float volume)
{
    if (!Render)
        return nullptr;
    // A loader thread waits for the main thread to restore the device; the
    // main thread is the one that restores it, so it does not wait on itself.
    while (Render->IsDeviceLost())
    {
        if (IsMainThread())
            return nullptr;
        plat::os::SleepMilliseconds(LOST_DEVICE_WAIT_MS);
    }
    // An early way out that saves opening the movie. It reserves nothing, which is why the search
    // for a slot below can still come up empty.
    if (!HasFreeSlot())
        return nullptr;

    // A slot is taken only by a movie that plays: one that does not open,
    // has no whole frame rate, more frames than the slot counts or no
    // textures leaves the slot free and out of the list.
    std::unique_ptr<plat::movie::Movie> movie = plat::movie::Movie::Open(path, Sound ? Sound() : nullptr);
    // AdvanceVideo divides by the frame rate, so zero must not get through. Frame numbers are kept
    // in 16 signed bits: a count of 40000 would read back as -25536.
    if (!movie || movie->GetFrameRate() == 0 || movie->GetFrameCount() > uint32_t(INT16_MAX))
        return nullptr;
    // A volume of 1.0 gives 20000 and 0.5 gives 10000; the caller's value is not clamped.
    movie->SetVolume(0, int32_t(volume * VOLUME_SCALE));
    Device* device = Render->GetDevice();
    // The programs are GL work, done on the device's thread only: a loader
    // thread's open leaves them to the next draw.
    if (IsMainThread())
    {
        std::lock_guard<std::recursive_mutex> hold(ListLock);
        if (device && !Declaration)
            CompileVideoShaders(device);
    }
    auto* record = new SVideoFrameBuffers();
    movie->GetFrameBuffersInfo(record->Movie);
    if (!CreateVideoTextures(device, *record, false))
    {
        delete record;
        return nullptr;
    }
    // Kept paused until the player resumes it.
    movie->Pause(true);

    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!ActiveList)
        ActiveList = new CSortedMap();
    uint32_t index = 0;
    while (index < SLOT_COUNT && Slots[index].Movie)
        ++index;
    if (index == SLOT_COUNT)
    {
        // Another thread took the last slot while this movie opened.
        ReleaseVideoTextures(*record, false);
        delete record;
        return nullptr;
    }
    SVideo& v = Slots[index];
    // Close leaves most fields as they were, so the slot is wiped before reuse.
    v = SVideo{};
    v.GotoFrame = -1;
    v.Width = movie->GetWidth();
    v.Height = movie->GetHeight();
    v.FrameCount = int16_t(movie->GetFrameCount());
    v.CurrentFrame = int16_t(movie->GetCurrentFrame());
    v.FrameBuffers = record;
    // From here the slot owns the movie and the record, and Close deletes both. A non-null Movie
    // is also what marks the slot as taken.
    v.Movie = movie.release();
    v.ScaleX = v.ScaleY = 1.0f;
    v.Alpha = 1.0f;
    v.Hidden = 1;
    v.Paused = 1;
    v.Divisor = 2;
    // One short of the divisor, so the first update after a resume steps at once instead of
    // waiting a call.
    v.Counter = 1;
    v.Key = int16_t(key);
    ActiveList->Insert(index, &v);
    return &v;
}

bool CVideos::HasFreeSlot() const
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    for (const SVideo& slot : Slots)
        if (!slot.Movie)
            return true;
    return false;
}

// Does not touch ActiveList and takes no lock: the caller holds ListLock and removes the entry
// itself.
void CVideos::Close(SVideo& v)
{
    if (v.FrameBuffers)
        ReleaseVideoTextures(*v.FrameBuffers, false);
    delete v.Movie;
    delete v.FrameBuffers;
    v.Movie = nullptr;
    v.FrameBuffers = nullptr;
    v.X = 0.0f;
}

void CVideos::CloseVideo(SVideo* video)
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!video || !ActiveList || video < Slots || video >= Slots + SLOT_COUNT)
        return;
    const uint32_t index = uint32_t(video - Slots);
    // A slot that is not in the list has already been closed, so closing the same video twice does
    // nothing the second time.
    if (!ActiveList->Remove(index))
        return;
    Close(*video);
}

void CVideos::UpdateVideos()
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!Render || !ActiveList || Render->IsDeviceLost())
        return;
    for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
    {
        SVideo& v = *ActiveList->ValueAtAs<SVideo>(i);
        if (v.Movie && !v.Paused)
            AdvanceVideo(v);
    }
}

// Runs one step: pacing, fades, end of movie, requested jump, then decoding. The caller holds
// ListLock, and the movie must be open.
void CVideos::AdvanceVideo(SVideo& v)
{
    plat::movie::Movie& movie = *v.Movie;
    ++v.Counter;
    // With the usual divisor of 2 a video steps on every second update; in double step the divisor
    // becomes 1 and it steps on every update.
    const int16_t divisor = DoubleStep ? int16_t(v.Divisor / 2) : v.Divisor;
    if (v.Counter < divisor)
        return;
    if (v.ResumeRequested)
        v.Hidden = 0;
    v.FadeFactor = 1.0f;
    v.ResumeRequested = 0;
    v.Counter = 0;

    v.CurrentFrame = int16_t(movie.GetCurrentFrame());
    v.FrameCount = int16_t(movie.GetFrameCount());
    const float rate = float(movie.GetFrameRate());
    float t = float(v.CurrentFrame) / rate;
    const float total = float(v.FrameCount) / rate;
    const float f = v.FadeOutTime;
    if (f > 0.0f)
    {
        // A reference, so an end time worked out here is stored and later steps fade towards the
        // same moment. A negative value means start now: at t = 3 with a 2 second fade the end
        // becomes 5, and the factor is 0.5 at t = 4 and 0 from t = 5.
        float& e = v.FadeOutEnd;
        if (e < 0.0f)
            e = t + f;
        else if (e == 0.0f)
            e = total - f < 0.0f ? total : total - f;
        else if (v.TimeWrap)
            t += total;
        v.FadeFactor = std::max((e - t) / f, 0.0f);
    }
    // The fade-in multiplies the fade-out, so the two may overlap. The cap below is needed because
    // the fade-out term exceeds 1 while its end is more than one fade length away.
    if (v.FadeInTime > 0.0f)
        v.FadeFactor *= std::min(t / v.FadeInTime, 1.0f);
    v.FadeFactor = std::min(v.FadeFactor, 1.0f);

    // The last frame counts once, in the call that shows it: a call that
    // finds it not yet due would otherwise take a loop off again.
    const bool due = !movie.Wait();
    if (due && v.CurrentFrame == v.FrameCount)
    {
        // A finished video is paused but not hidden: this call still goes on to decode, and
        // DrawVideos hides it after showing it.
        if (v.Loops == 0)
        {
            v.Paused = 1;
            v.Finished = 1;
        }
        else if (v.Loops > 0)
            --v.Loops;
        else
        {
            // An endless video fades in on its first lap only.
            v.FadeInTime = 0.0f;
            // The fade ends beyond one lap, so later steps add the movie's length to the time.
            // With a 10 second movie and an end at 12, one second into the next lap counts as 11,
            // and a 2 second fade stands at 0.5.
            if (f > 0.0f && v.FadeOutEnd > total)
                v.TimeWrap = 1;
        }
    }
    // Frames count from 1, so a request for 0 goes to frame 1 and one past the end goes to the
    // last frame. A request for the current frame is dropped.
    if (v.GotoFrame != -1 && v.GotoFrame != v.CurrentFrame)
        movie.Goto(uint32_t(std::clamp<int16_t>(v.GotoFrame, 1, v.FrameCount)));
    v.GotoFrame = -1;
    DecodeVideoFrame(v);
}

// Does nothing until the movie's clock says the frame is due. Otherwise it locks the planes,
// decodes, unlocks, and uploads the changed areas.
void CVideos::DecodeVideoFrame(SVideo& v)
{
    plat::movie::Movie& movie = *v.Movie;
    if (movie.Wait())
        return;
    SVideoFrameBuffers& r = *v.FrameBuffers;
    plat::movie::FrameBuffers& b = r.Movie;
    const uint32_t sets = std::min(b.SetCount, plat::movie::MAX_FRAME_BUFFER_SETS);
    const uint32_t decoded = b.DecodeSet < sets ? b.DecodeSet : 0;
    for (uint32_t s = 0; s < sets; ++s)
        for (uint32_t p = 0; p < PLANE_COUNT; ++p)
        {
            plat::movie::PlaneBuffer& plane = b.Sets[s].Planes[p];
            Texture* t = r.DecodeTextures[s][p];
            LockedRect locked;
            // The set being decoded is locked without marking it dirty, so that the rectangles
            // added after decoding decide what is uploaded. The other sets are locked for reading.
            if (t &&
                t->LockRect(0, 0, locked, s == decoded ? LOCK_NO_DIRTY_UPDATE : LOCK_READ_ONLY) == Result::Ok)
            {
                plane.Buffer = locked.Bits;
                plane.Pitch = locked.Pitch;
            }
        }
    movie.RegisterFrameBuffers(b);
    bool ok = movie.DoFrame();
    // Frames the movie wants skipped are still decoded, but only the last one reaches the draw
    // textures.
    while (ok && movie.ShouldSkip())
    {
        movie.NextFrame();
        ok = movie.DoFrame();
    }
    for (uint32_t s = 0; s < sets; ++s)
        for (uint32_t p = 0; p < PLANE_COUNT; ++p)
        {
            plat::movie::PlaneBuffer& plane = b.Sets[s].Planes[p];
            // Buffer doubles as the record of a successful lock. Clearing it afterwards keeps a
            // lock that fails next time from being matched with an unlock.
            if (plane.Buffer && r.DecodeTextures[s][p])
                r.DecodeTextures[s][p]->UnlockRect(0, 0);
            plane.Buffer = nullptr;
            plane.Pitch = 0;
        }
    if (ok)
    {
        plat::movie::DirtyRect rects[MAX_RECTS];
        // The count is capped at the array's size before it is used as a loop bound.
        const uint32_t count = std::min(movie.GetRects(rects, MAX_RECTS), MAX_RECTS);
        for (uint32_t i = 0; i < count; ++i)
        {
            const plat::movie::DirtyRect& d = rects[i];
            const Rect full{d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
            // Rounds outwards so that odd edges keep their colour samples: left 3 and width 4 span
            // 3 to 7 in full size and 1 to 4 in half size.
            const Rect half{d.Left / 2, d.Top / 2, (d.Left + d.Width + 1) / 2, (d.Top + d.Height + 1) / 2};
            for (uint32_t p = 0; p < PLANE_COUNT; ++p)
                if (Texture* t = r.DecodeTextures[decoded][p])
                    t->AddDirtyRect(PlaneOfAlphaSize(p) ? &full : &half);
        }
        if (Device* device = Render->GetDevice())
            for (uint32_t p = 0; p < PLANE_COUNT; ++p)
                if (r.DecodeTextures[decoded][p] && r.DrawTextures[p])
                    device->UpdateTexture(r.DecodeTextures[decoded][p], r.DrawTextures[p]);
    }
    // Moves on even when decoding failed, so a bad frame does not hold the movie in place.
    movie.NextFrame();
}

void CVideos::DrawVideos(uint32_t key, bool doubleStep)
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    // Stored before the early returns, so that AdvanceVideo follows the latest setting even when
    // nothing is drawn.
    DoubleStep = doubleStep;
    if (!Render || Render->IsDeviceLost())
        return;
    Render->SetSamplerFilter(CLAMP_UVW, 0, true);
    if (!ActiveList || (Render->Root && Render->Root->IsLoadingPictureShown()))
        return;
    // Movies opened on loader threads only: the programs are made here, once.
    if (!Declaration && !DrawCompileTried && ActiveList->GetCount() > 0)
    {
        DrawCompileTried = true;
        if (Device* device = Render->GetDevice())
            CompileVideoShaders(device);
    }
    float w = float(Render->GetDisplayWidth());
    float h = float(Render->GetDisplayHeight());
    float mx = 0.0f, my = 0.0f;
    Render->ComputeLetterbox(w, h, mx, my);
    float backW = 0.0f, backH = 0.0f, aspect = 0.0f;
    Render->GetBackBufferSize(backW, backH, aspect);
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Factors from the virtual canvas to back buffer pixels: a canvas 1280 wide on a 1920 wide
    // buffer gives 1.5, so a video 200 wide covers 300 pixels. The check above keeps the divisors
    // positive.
    const float kx = backW / w;
    const float ky = backH / h;
    bool drew = false;
    for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
    {
        SVideo& v = *ActiveList->ValueAtAs<SVideo>(i);
        if (v.Key != int32_t(key) || !v.Movie || v.Hidden)
            continue;
        const float height = float(v.OwnHeight ? v.Height : v.Movie->GetHeight());
        DrawVideoQuad(v, kx * (v.X + mx), ky * (v.Y - my), float(v.Movie->GetWidth()), height, kx * v.ScaleX,
                      ky * v.ScaleY, v.FadeFactor * v.Alpha);
        drew = true;
        // The end takes effect only after a draw in the video's own pass, so its last picture is
        // shown before it disappears.
        if (v.Finished)
        {
            v.Hidden = 1;
            v.Finished = 0;
            v.TimeWrap = 0;
        }
    }
    // The draws went past the state cache.
    if (drew)
        Render->ResetDrawState(0);
}

// Draws one video as a two-triangle strip, with position and scales already in back buffer pixels.
// Without its pixel program, the screen program or the declaration it returns before changing any
// state.
void CVideos::DrawVideoQuad(const SVideo& v, float x, float y, float width, float height, float sx, float sy,
                            float alpha)
{
    Device* d = Render->GetDevice();
    const SVideoFrameBuffers& r = *v.FrameBuffers;
    const bool hasAlpha = r.DrawTextures[PLANE_A] != nullptr;
    PixelShader* shader = hasAlpha ? AlphaShader : NoAlphaShader;
    if (!d || !shader || !ScreenShader || !Declaration)
        return;
    for (uint32_t s = 0; s < 4; ++s)
    {
        Render->SetSamplerAddress(FILTER_LINEAR, s);
        Render->SetSamplerFilter(CLAMP_UVW, s, false);
    }
    Render->SetDepthState(0);
    Render->SetCullMode(CULL_NONE);
    Render->SetTexture(r.DrawTextures[PLANE_Y], 0, 0, 0);
    Render->SetTexture(r.DrawTextures[PLANE_CR], 1, 0, 0);
    Render->SetTexture(r.DrawTextures[PLANE_CB], 2, 0, 0);
    // Opacity scales colour and alpha alike, as a source blend factor of one requires.
    const float c0[4] = {alpha, alpha, alpha, alpha};
    Render->SetPixelConstants(0, c0, 1);
    if (hasAlpha)
        Render->SetTexture(r.DrawTextures[PLANE_A], 3, 0, 0);
    // Blending is left off only for a movie without an alpha plane at practically full opacity.
    Render->SetBlendMode(hasAlpha || alpha < 0.999f ? BLEND_ON : BLEND_OFF, 0);

    const Viewport vp = d->GetViewport();
    const float vw = float(std::max(vp.Width, 1u));
    const float vh = float(std::max(vp.Height, 1u));
    // Maps target pixels to clip space with y pointing down. For a viewport 800 wide starting at x
    // = 100, pixel 100 gives 0.25 - 1.25 = -1 and pixel 900 gives 2.25 - 1.25 = 1.
    const float screen[4] = {2.0f / vw, -2.0f / vh, -1.0f - 2.0f * float(vp.X) / vw,
                             1.0f + 2.0f * float(vp.Y) / vh};
    Render->SetVertexConstants(SCREEN_REGISTER, screen, 1);
    d->SetVertexDeclaration(Declaration);
    d->SetVertexShader(ScreenShader);
    d->SetPixelShader(shader);
    // All four edges move by the same half pixel, so the size is unchanged.
    const float left = x - 0.5f, top = y - 0.5f;
    const float right = x + width * sx - 0.5f, bottom = y + height * sy - 0.5f;
    const SScreenVertex quad[4] = {
        {left, top, 0.0f, 1.0f, 0.0f, 0.0f},
        {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
        {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
        {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SScreenVertex));
    // Unbinds the planes so that no sampler still refers to a texture that closing the video will
    // release.
    for (uint32_t s = 0; s < 4; ++s)
        Render->SetTexture(nullptr, s, 0, 0);
}

// A non-null Declaration serves elsewhere as the sign that the programs were made. If it or the
// screen program fails, everything is released and Declaration is null again, so a later open on
// the main thread tries once more.
bool CVideos::CompileVideoShaders(Device* d)
{
    const VertexElement elements[] = {
        {0, 0, DeclType::Float4, DeclUsage::Position, 0},
        {0, 16, DeclType::Float2, DeclUsage::TexCoord, 0},
    };
    if (d->CreateVertexDeclaration(elements, 2, &Declaration) != Result::Ok)
        Declaration = nullptr;
    // A program that does not compile stays absent: its videos are not drawn.
    auto make = [d](const char* source, PixelShader** out)
    {
        if (d->CreatePixelShader(source, std::strlen(source), out) != Result::Ok)
            *out = nullptr;
    };
    make(GetVideoShaderSource(false), &NoAlphaShader);
    make(GetVideoShaderSource(true), &AlphaShader);
    if (d->CreateVertexShader(SCREEN_SHADER, std::strlen(SCREEN_SHADER), &ScreenShader) != Result::Ok)
        ScreenShader = nullptr;
    if (!Declaration || !ScreenShader)
    {
        ReleaseVideoShaders();
        return false;
    }
    return true;
}

void CVideos::ReleaseVideoShaders()
{
    SafeRelease(Declaration);
    SafeRelease(ScreenShader);
    SafeRelease(NoAlphaShader);
    SafeRelease(AlphaShader);
}

// Leaves Paused alone, since that is the player's own state and RestoreAfterReset goes back to it.
// Videos the player had paused are passed over.
void CVideos::PauseForDevice()
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!ActiveList)
        return;
    for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
    {
        SVideo& v = *ActiveList->ValueAtAs<SVideo>(i);
        if (v.Movie && !v.Paused && !v.PausedByRenderer)
        {
            v.Movie->Pause(true);
            v.PausedByRenderer = 1;
        }
    }
}

// Drops the draw textures only; the decode sets stay in system memory for RestoreAfterReset to
// upload from.
void CVideos::ReleaseTextures()
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!ActiveList)
        return;
    for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
        if (SVideoFrameBuffers* r = ActiveList->ValueAtAs<SVideo>(i)->FrameBuffers)
            ReleaseVideoTextures(*r, true);
}

// Makes new draw textures and refills them from the decode sets, so a paused video shows its
// picture again without decoding a frame.
void CVideos::RestoreAfterReset()
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (!ActiveList || !Render)
        return;
    Device* d = Render->GetDevice();
    for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
    {
        SVideo& v = *ActiveList->ValueAtAs<SVideo>(i);
        if (!v.Movie || !v.FrameBuffers)
            continue;
        SVideoFrameBuffers& r = *v.FrameBuffers;
        if (CreateVideoTextures(d, r, true))
        {
            // The decode set still holds the last picture.
            const uint32_t set =
                r.Movie.DecodeSet < plat::movie::MAX_FRAME_BUFFER_SETS ? r.Movie.DecodeSet : 0;
            for (uint32_t p = 0; p < PLANE_COUNT; ++p)
                if (r.DecodeTextures[set][p] && r.DrawTextures[p])
                {
                    // The new draw texture holds nothing yet, so the whole plane is marked and not
                    // just the areas that changed last.
                    r.DecodeTextures[set][p]->AddDirtyRect(nullptr);
                    d->UpdateTexture(r.DecodeTextures[set][p], r.DrawTextures[p]);
                }
        }
        // Restores the player's choice: a video that was playing runs on, one that was paused
        // stays paused.
        v.Movie->Pause(v.Paused != 0);
        v.PausedByRenderer = 0;
    }
}

// Pointers handed out by OpenVideo still point into Slots afterwards, but their movies are gone.
// CloseVideo on one of them does nothing, because the list is empty.
void CVideos::ReleaseDeviceObjects()
{
    std::lock_guard<std::recursive_mutex> hold(ListLock);
    if (ActiveList)
    {
        for (uint32_t i = 0; i < ActiveList->GetCount(); ++i)
            Close(*ActiveList->ValueAtAs<SVideo>(i));
        ActiveList->Clear();
    }
    ReleaseVideoShaders();
    // With Render null, later opens, updates and draws return early until Plug is called again.
    Render = nullptr;
}

} // namespace VELMOR
