#pragma once
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/kernel/SortedMap.h"
#include "engine/render/RenderHooks.h"
#include "platform/movie/Movie.h"

namespace plat::audio
{
class System;
}

namespace plat::gfx
{
class Device;
class PixelShader;
class Texture;
class VertexDeclaration;
class VertexShader;
} // namespace plat::gfx

namespace VELMOR
{

class CRenderPC;

// A video's frame buffers: the movie's description of its planes, then the
// renderer's textures, per decode set four system-memory ones (Y, cR, cB,
// alpha) and the four it draws from.
struct SVideoFrameBuffers
{
    plat::movie::FrameBuffers Movie;
    uint32_t DecodeBytes[plat::movie::MAX_FRAME_BUFFER_SETS][plat::movie::PLANE_COUNT] = {};
    plat::gfx::Texture* DecodeTextures[plat::movie::MAX_FRAME_BUFFER_SETS][plat::movie::PLANE_COUNT] = {};
    uint32_t DrawBytes[plat::movie::PLANE_COUNT] = {};
    plat::gfx::Texture* DrawTextures[plat::movie::PLANE_COUNT] = {};
};

// One of the renderer's video slots, all zero while free. OpenVideo hands
// it out; callers write the position, scales, alpha, loops, key, own
// height and the fade and goto fields directly.
struct SVideo
{
    float X, Y;           // top left in the letterboxed virtual canvas
    float ScaleX, ScaleY; // 1 at open
    float Alpha;          // the caller's opacity
    float FadeFactor;     // from UpdateVideos
    int16_t Loops;        // at the last frame: 0 stops, -1 plays on, n > 0 plays n more times
    uint8_t Hidden;       // 1 at open; cleared by a resume, set once a finished video was drawn
    uint8_t OwnHeight;    // draw with Height below instead of the movie's
    uint32_t Width, Height;
    plat::movie::Movie* Movie; // null while the slot is free
    SVideoFrameBuffers* FrameBuffers;
    uint8_t PausedByRenderer;
    uint8_t Paused; // the player's; 1 at open
    uint8_t Finished;
    uint8_t ResumeRequested;
    uint8_t TimeWrap;
    int16_t GotoFrame; // -1 none
    int16_t CurrentFrame, FrameCount;
    int16_t Divisor; // update calls per decoded frame (2)
    int16_t Counter;
    int16_t Key;                               // the draw pass
    float FadeOutTime, FadeOutEnd, FadeInTime; // seconds
};

// Starts a paused video: the race calls it; the menus do the same steps themselves.
void ResumeVideo(SVideo* video);

// The renderer's video playback: 64 slots, the active list (by slot index),
// decoding into textures by the clock and drawing as screen rectangles.
// Plugged into a CRenderPC's hooks; the program owns it and it must outlive
// the renderer's plug (the renderer's end releases everything of it).
class CVideos final : public IVideoHooks
{
public:
    static constexpr uint32_t SLOT_COUNT = 64;
    // Where the sound tracks play; null or answering null: silent movies.
    using SoundSource = plat::audio::System* (*)();

    CVideos() = default;
    ~CVideos();
    CVideos(const CVideos&) = delete;
    CVideos& operator=(const CVideos&) = delete;

    // Into the renderer's hooks; the calling thread is the main thread.
    void Plug(CRenderPC* render);
    void SetSoundSource(SoundSource source) { Sound = source; }

    SVideo* OpenVideo(const char* path, int32_t key, float volume) override;
    void CloseVideo(SVideo* video) override;
    void UpdateVideos() override;
    void DrawVideos(uint32_t key, bool doubleStep) override;
    void PauseForDevice() override;
    void ReleaseTextures() override;
    void RestoreAfterReset() override;
    void ReleaseDeviceObjects() override;

    SVideo* GetSlot(uint32_t index) { return index < SLOT_COUNT ? &Slots[index] : nullptr; }
    const CSortedMap* GetActiveList() const { return ActiveList; }
    bool HasShaders() const { return NoAlphaShader && AlphaShader; }

private:
    void AdvanceVideo(SVideo& video);
    void DecodeVideoFrame(SVideo& video);
    void DrawVideoQuad(const SVideo& video, float x, float y, float width, float height, float sx, float sy,
                       float alpha);
    bool CompileVideoShaders(plat::gfx::Device* device);
    void ReleaseVideoShaders();
    void Close(SVideo& video);
    bool HasFreeSlot() const;
    bool IsMainThread() const { return std::this_thread::get_id() == MainThread; }

    CRenderPC* Render = nullptr;
    std::thread::id MainThread;
    SoundSource Sound = nullptr;
    SVideo Slots[SLOT_COUNT] = {};
    CSortedMap* ActiveList = nullptr; // made by the first open
    // Loader threads open videos while the main thread plays and draws the
    // list: its changes and walks are serialised.
    mutable std::recursive_mutex ListLock;
    plat::gfx::VertexDeclaration* Declaration = nullptr;
    plat::gfx::VertexShader* ScreenShader = nullptr; // pre-transformed positions
    plat::gfx::PixelShader* NoAlphaShader = nullptr;
    plat::gfx::PixelShader* AlphaShader = nullptr;
    bool DrawCompileTried = false; // a draw made (or failed to make) the programs a loader's open left
    bool DoubleStep = false;       // as the last DrawVideos was told
};

// Creates the textures of a video's frame buffers (the decode sets too,
// unless kept); false, with what was made released, when any cannot be.
bool CreateVideoTextures(plat::gfx::Device* device, SVideoFrameBuffers& record, bool keepDecodeSets);
void ReleaseVideoTextures(SVideoFrameBuffers& record, bool keepDecodeSets);

// The two built-in video pixel programs and the screen program, for the device's prelude.
const char* GetVideoShaderSource(bool alpha);
const char* GetVideoScreenShaderSource();

} // namespace VELMOR
