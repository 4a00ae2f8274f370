/*
 * Stands in for five groups of renderer hooks, so that view passes and part drawing can run on the
 * null device and be checked by the text they log. The constructor puts the object in place of the
 * renderer's own hooks and the destructor puts those back. Between the two, a test sets the public
 * fields to choose what the getters return, runs the drawing, then reads the log or the last
 * query's key and value.
 */
#pragma once
#include "engine/render/RenderHooks.h"
#include "engine/render/RenderPC.h"
#include "platform/gfx/NullCallLog.h"
#include "platform/gfx/NullSystem.h"

// The later renderer stages the view passes and the part drawer reach
// (post-processing on, its targets, queries and reflection maps, the
// parameters and the shadow maps), plugged into a null-device renderer for
// the fake's lifetime. Each call is recorded into the device's log, so it
// shows among the device calls.
struct FakeStages final : VELMOR::ITargetHooks,
                          VELMOR::IPassHooks,
                          VELMOR::IQueryHooks,
                          VELMOR::IParamHooks,
                          VELMOR::IShadowHooks
{
    // These three are initialised in the order they are declared, and both Log and Original read
    // Render, so Render has to stay first.
    VELMOR::CRenderPC* Render;
    // Borrowed from the null system, which owns it. The fake must therefore be destroyed before
    // the renderer.
    plat::gfx::NullCallLog* Log;
    // The hooks found at construction, kept whole for the destructor to put back.
    VELMOR::SRenderHooks Original;
    bool PostProcess = true;
    bool HighQuality = false;
    // What the texture getters hand out.
    plat::gfx::Texture* Scene = nullptr;
    // The textures are borrowed as well. They stay null until a test sets them, so by default a
    // pass is told that the texture does not exist.
    plat::gfx::Texture* BackBufferCopy = nullptr;
    plat::gfx::Texture* Glow = nullptr;
    plat::gfx::Texture* GlowBlur = nullptr;
    plat::gfx::Texture* ShadowBuffer = nullptr;
    plat::gfx::Texture* BlurredShadow = nullptr;
    plat::gfx::Texture* PingPong = nullptr;
    // The first three values go out as the vector, the last two as the separate floats. All five
    // differ, so a swapped pair shows up in what is drawn.
    float Environment[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    float Tint[4] = {0.5f, 1.5f, 0.0f, 0.0f}; // t0, t1, m1, m2
    float ShadowQuad[2] = {1.0f, 0.0f};
    const SMatrix44* MapMatrix = nullptr;
    // The last pair passed to BeginOcclusionQuery. It is kept here because the log line leaves the
    // pointers out, as they would change from run to run.
    VELMOR::SModel* LastKey = nullptr;
    VELMOR::SMeshPart* LastValue = nullptr;

    // The casts are unchecked: the renderer must be a CRenderPC running on a NullSystem, or Log
    // points at something else.
    explicit FakeStages(VELMOR::CRender* render)
        : Render(static_cast<VELMOR::CRenderPC*>(render)),
          Log(static_cast<plat::gfx::NullSystem*>(Render->GetGfxSystem())->Log.get()),
          Original(Render->GetHooks())
    {
        // Starts from a copy of the current hooks, so any member not replaced below keeps its
        // value.
        VELMOR::SRenderHooks hooks = Original;
        hooks.Targets = this;
        hooks.Passes = this;
        hooks.Queries = this;
        hooks.Params = this;
        hooks.Shadow = this;
        Render->SetHooks(hooks);
    }
    // Puts back the whole saved set, so hooks installed during the fake's lifetime are dropped.
    // Nested fakes must end in reverse order.
    ~FakeStages() { Render->SetHooks(Original); }
    // The renderer holds this object's address, and a copy's destructor would put the hooks back
    // early, so copying is ruled out.
    FakeStages(const FakeStages&) = delete;
    FakeStages& operator=(const FakeStages&) = delete;

    bool IsPostProcessEnabled() override { return PostProcess; }
    // No target is ever reported as saved or as being the scene's, and the empty overrides here
    // log nothing, so calls to them cannot be seen in the log.
    bool HasSavedRenderTarget() override { return false; }
    void RestoreRenderTarget() override {}
    void BeginSceneTarget(plat::gfx::Surface*, bool) override {}
    bool HasSceneTarget() override { return false; }
    void CreateRenderTargets(plat::gfx::Format, uint32_t, uint32_t) override {}
    void ReleaseRenderTargets() override {}
    void ReleaseAuxTarget() override {}
    void DrawLetterboxBand(float, float, float, float) override {}

    bool GetHighQualityEffects() override { return HighQuality; }
    plat::gfx::Texture* GetSceneTexture() override { return Scene; }
    plat::gfx::Texture* GetBackBufferCopyTexture() override { return BackBufferCopy; }
    plat::gfx::Texture* GetGlowTexture() override { return Glow; }
    plat::gfx::Texture* GetGlowBlurTexture() override { return GlowBlur; }
    plat::gfx::Texture* GetShadowBufferTexture() override { return ShadowBuffer; }
    plat::gfx::Texture* GetBlurredShadowTexture() override { return BlurredShadow; }
    void BlurTexture(plat::gfx::Texture*, plat::gfx::Texture*, uint32_t passes) override
    {
        // Logs the pass count but not the textures, so a test can tell how strong a blur was asked
        // for, not what was blurred.
        Log->Add("hook BlurTexture %u", passes);
    }
    void DrawTextureToTarget(plat::gfx::Texture*, plat::gfx::Texture*, const float*, float) override
    {
        Log->Add("hook DrawTextureToTarget");
    }
    void SetSceneTarget(uint32_t, uint32_t) override { Log->Add("hook SetSceneTarget"); }
    void SetGlowTarget(bool under) override { Log->Add("hook SetGlowTarget %d", under ? 1 : 0); }
    void SetShadowBufferTarget(bool) override { Log->Add("hook SetShadowBufferTarget"); }
    void SetAuxFloat(float) override {}
    plat::gfx::Texture* GetIdlePingPongTexture() override { return PingPong; }

    void CreateOcclusionQueries() override {}
    void EndOcclusionQuery(bool end, bool collect, bool wait) override
    {
        // The flags print as 0 or 1 in the order end, collect, wait: ending and collecting without
        // waiting reads "1 1 0".
        Log->Add("hook EndOcclusionQuery %d %d %d", end, collect, wait);
    }
    void SwitchQuerySet() override {}
    void ReleaseOcclusionQueries() override {}
    void ReleaseVisibilityQuery() override {}
    void ReleaseReflectionTargets() override {}
    void CreatePendingReflectionTargets() override {}
    void BeginOcclusionQuery(VELMOR::SModel* key, VELMOR::SMeshPart* value) override
    {
        LastKey = key;
        LastValue = value;
        Log->Add("hook BeginOcclusionQuery");
    }
    void BindReflectionTextures(uint32_t a, uint32_t b) override
    {
        Log->Add("hook BindReflectionTextures %u %u", a, b);
    }

    void GetEnvironmentParams(float* vector, float* floats) override
    {
        for (int i = 0; i < 3; ++i)
            vector[i] = Environment[i];
        floats[0] = Environment[3];
        floats[1] = Environment[4];
    }
    void GetTintParams(float& t0, float& t1, float& m1, float& m2) override
    {
        t0 = Tint[0];
        t1 = Tint[1];
        m1 = Tint[2];
        m2 = Tint[3];
    }
    void GetShadowQuadParams(float& q1, float& q2, float* opacity) override
    {
        // The two values come from the field, but the opacity is fixed at 0.6 and is written only
        // if the caller passes a pointer for it.
        q1 = ShadowQuad[0];
        q2 = ShadowQuad[1];
        if (opacity)
            *opacity = 0.6f;
    }

    void BindShadowMaps(const SMatrix44& world, int32_t mapIndex) override
    {
        // Prints the map index and elements 12 to 14 of the world matrix, enough to tell which
        // placed object the maps were bound for.
        Log->Add("hook BindShadowMaps %d at %g %g %g", mapIndex, double(world.m[12]), double(world.m[13]),
                 double(world.m[14]));
    }
    const SMatrix44* GetCurrentMapMatrix() override { return MapMatrix; }
};
