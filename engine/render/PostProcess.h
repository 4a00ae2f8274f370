#pragma once
#include <cstdint>

#include "engine/render/RenderHooks.h"
#include "platform/gfx/GfxTypes.h"

namespace plat::gfx
{
class Device;
class Surface;
class Texture;
} // namespace plat::gfx

namespace VELMOR
{

class CRenderPC;

// Indices of the render-target table (GetTargetTexture).
enum ERenderTarget : uint32_t
{
    TARGET_BLUR_0 = 0,
    TARGET_BLUR_1 = 1,
    TARGET_SHADOW_BUFFER = 2,
    TARGET_SHADOW_BLUR_HALF = 3,
    TARGET_SHADOW_BLUR_QUARTER = 4,
    TARGET_SCENE = 5,
    TARGET_COMPOSITE = 6,
    TARGET_BACK_BUFFER_COPY = 7,
    TARGET_SHOT_STAGE = 8,
    TARGET_SCREEN_SHOT_0 = 9, // to 11
    TARGET_BLOOM_0 = 12,
    TARGET_BLOOM_1 = 13,
    TARGET_PING_PONG_0 = 14, // and 15: never created
    TARGET_COUNT = 16,
};

constexpr uint32_t SCREEN_SHOT_COUNT = 3;
constexpr uint32_t SCREEN_SHOT_WIDTH = 256;
constexpr uint32_t SCREEN_SHOT_HEIGHT = 144;
constexpr uint32_t AUX_TARGET_SIZE = 128;

// The combine's parameters, as the setters store them.
struct SPostParams
{
    float BloomDeviation = 6.0f;
    float BloomWeight = 0.4f; // p2
    float DownSampleSpread = 1.0f;
    float GlowWeightA = 1.0f; // p4
    float GlowWeightB = 1.0f; // p5
    float Grain[4] = {0.0f, 4.0f, 0.0f, 1.0f};
    float Tint[5] = {POST_TINT_DEFAULTS[0], POST_TINT_DEFAULTS[1], POST_TINT_DEFAULTS[2],
                     POST_TINT_DEFAULTS[3], POST_TINT_DEFAULTS[4]};
    float Grade[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float GradeGain[3] = {0.6f, 0.5f, 0.4f};
    float Environment[5] = {POST_ENVIRONMENT_DEFAULTS[0], POST_ENVIRONMENT_DEFAULTS[1],
                            POST_ENVIRONMENT_DEFAULTS[2], POST_ENVIRONMENT_DEFAULTS[3],
                            POST_ENVIRONMENT_DEFAULTS[4]};
    float DepthRangeA[2] = {0.4f, 1.4f};
    float DepthRangeValues[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float DepthRangeB[2] = {0.4f, 1.5f};
    float PostColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ShadowQuad[3] = {POST_SHADOW_QUAD_DEFAULTS[0], POST_SHADOW_QUAD_DEFAULTS[1],
                           POST_SHADOW_QUAD_DEFAULTS[2]};
    float AuxFloat = 0.0f; // read by nothing
};

// The full-size copy of a texture into a target (DrawTextureToTarget's arguments).
struct STextureCopy
{
    plat::gfx::Texture* Target = nullptr; // null: the current target, the scene left alone
    plat::gfx::Texture* Source = nullptr; // null: a plain black quad
    float Alpha = 1.0f;
    bool Clear = false;
    float Du = 0.0f, Dv = 0.0f; // texture offsets
    bool Filter = false;        // the 2 x down-sample program with FilterValue as its weight
    float FilterValue = 0.0f;
    float CentreX = 0.0f, CentreY = 0.0f; // in clip units
    float HalfWidth = 1.0f, HalfHeight = 1.0f;
    int32_t CopyMode = -1; // -1: the texture as it is; anything else: opaque
};

// Post-processing and the render targets: the scene, bloom, glow, shadow
// and screenshot targets, their switches, the texture copy, the separable
// blur and the frame's composite. Part of CRenderPC, which it plugs its
// hooks into; post-processing is on from the start.
//
// The two ping-pong slots are never filled: nothing draws into them, so
// SwapPingPongTarget and BlendPingPong only flip the index.
class CPostProcess final : public ITargetHooks, public IPassHooks, public IParamHooks
{
public:
    explicit CPostProcess(CRenderPC& owner);
    CPostProcess(const CPostProcess&) = delete;
    CPostProcess& operator=(const CPostProcess&) = delete;
    ~CPostProcess();

    // ITargetHooks
    bool IsPostProcessEnabled() override { return PostProcessOn != 0; }
    bool HasSavedRenderTarget() override { return RenderTargetSaved != 0; }
    void RestoreRenderTarget() override;
    void BeginSceneTarget(plat::gfx::Surface* mainDepth, bool clearTarget) override;
    bool HasSceneTarget() override { return Targets[TARGET_SCENE] != nullptr; }
    void CreateRenderTargets(plat::gfx::Format format, uint32_t displayWidth,
                             uint32_t displayHeight) override;
    void ReleaseRenderTargets() override;
    void ReleaseAuxTarget() override;
    void DrawLetterboxBand(float centreX, float centreY, float halfWidth, float halfHeight) override;

    // IPassHooks
    bool GetHighQualityEffects() override { return HighQualityEffects != 0; }
    plat::gfx::Texture* GetSceneTexture() override { return Targets[TARGET_SCENE]; }
    plat::gfx::Texture* GetBackBufferCopyTexture() override { return Targets[TARGET_BACK_BUFFER_COPY]; }
    plat::gfx::Texture* GetGlowTexture() override { return GlowTarget; }
    plat::gfx::Texture* GetGlowBlurTexture() override { return GlowBlurTarget; }
    plat::gfx::Texture* GetShadowBufferTexture() override { return Targets[TARGET_SHADOW_BUFFER]; }
    plat::gfx::Texture* GetBlurredShadowTexture() override;
    // The passes' blur: strength 1 into the target.
    void BlurTexture(plat::gfx::Texture* source, plat::gfx::Texture* target, uint32_t passes) override;
    // uv: the offsets are its first two values; the copy covers the target.
    void DrawTextureToTarget(plat::gfx::Texture* target, plat::gfx::Texture* source, const float* uv,
                             float alpha) override;
    void SetSceneTarget(uint32_t clearTarget, uint32_t clearDepth) override;
    void SetGlowTarget(bool clear) override;
    void SetShadowBufferTarget(bool clear) override;
    void SetAuxFloat(float value) override { Params.AuxFloat = value; }

    // IParamHooks
    void GetEnvironmentParams(float* vector, float* floats) override;
    void GetTintParams(float& t0, float& t1, float& m1, float& m2) override;
    void GetShadowQuadParams(float& q1, float& q2, float* opacity) override;

    // The renderer's slots.
    bool PrepareForSwap();
    void SetBloomParams(float deviation, float bloomWeight, float spread, float p4, float p5);
    void SetGrainParams(float g1, float g2, float g3, float g4);
    void SetTintParams(float t0, float t1, float t2, float m1, float m2);
    void SetGradeParams(float a, float b, float c, float d);
    void SetGradeGain(float r, float g, float b);
    void SetEnvironmentParams(const float* vector, float f0, float f1);
    void SetDepthRangeA(float a0, float a1, const float* values);
    void SetDepthRangeB(float b0, float b1);
    void SetPostColor(float r, float g, float b, float a);
    void SetShadowQuadParams(float q1, float q2, float opacity);
    void SetPostProcessEnabled(bool on) { PostProcessOn = on ? 1 : 0; }
    void SetHighQualityEffects(uint16_t value) { HighQualityEffects = value; }
    void RequestScreenShot(uint32_t index);
    plat::gfx::Texture* GetScreenShotTexture(uint32_t index);
    plat::gfx::Texture* GetTargetTexture(uint32_t index)
    {
        return index < TARGET_COUNT ? Targets[index] : nullptr;
    }
    void SaveRenderTarget();
    void SetAuxTarget();
    void SwapPingPongTarget(bool clear);
    void BlendPingPong(float du, float dv, float alpha);
    void CreateAuxTarget();
    uint32_t GetAuxTargetSize() const { return AuxSize; }
    void DrawTextureToTarget(const STextureCopy& copy);
    // Blurs source in passes of alternating axes; the last pass goes into
    // final, else (mode 1) back into source, brightest wins. work: the even
    // passes' target, else the first blur target.
    void BlurTexture(plat::gfx::Texture* source, uint32_t passes, float strength, plat::gfx::Texture* final,
                     uint32_t mode, plat::gfx::Texture* work);

    // Tests and the reset.
    const SPostParams& GetParams() const { return Params; }
    bool IsScreenShotRequested() const { return ScreenShotRequested != 0; }
    bool IsScreenShotStaged() const { return ScreenShotStaged != 0; }
    plat::gfx::Texture* GetAuxTexture() const { return AuxTarget; }
    uint16_t GetPingPongIndex() const { return PingPongIndex; }
    // The last final copy into the back buffer: where the composite landed.
    const STextureCopy& GetFinalCopy() const { return LastFinalCopy; }

    // The down-sample's weights for spread c (pixel constant 11).
    static void DownSampleWeights(float c, float out[4]);
    // The seven blur weights over a deviation, scaled to strength, and an eighth of 0.
    static void BlurWeights(float deviation, float strength, float out[8]);

private:
    plat::gfx::Device* Device() const;
    void BindTarget(plat::gfx::Texture* texture);
    // Index i of the table, then the glow, glow-blur and aux targets.
    plat::gfx::Texture* OwnTexture(uint32_t i) const;
    void KeepSurfaces();
    void BindTargetSurface(plat::gfx::Surface* surface);
    void BindDepth(plat::gfx::Surface* surface);
    // Blend, alpha test, colour constant and depth of every full-screen pass.
    void ScreenPassStates();
    void DrawScreenQuad(uint32_t colour);
    void LoadBlurOffsets(float stepX, float stepY, bool onX);
    void DownSampleConstants(float c);
    void ScaleScreenShot();
    void Combine();
    void StageScreenShot();
    void FinalCopy();
    void DrawFadeQuads();

    CRenderPC& Owner;
    plat::gfx::Texture* Targets[TARGET_COUNT] = {};
    plat::gfx::Texture* GlowTarget = nullptr;
    plat::gfx::Texture* GlowBlurTarget = nullptr;
    uint16_t Width = 0, Height = 0, HalfWidth = 0, HalfHeight = 0;
    uint16_t PingPongIndex = 0;
    plat::gfx::Texture* AuxTarget = nullptr;
    plat::gfx::Surface* AuxDepth = nullptr;
    plat::gfx::Surface* Surfaces[TARGET_COUNT + 3] = {}; // level 0 of each OwnTexture
    uint32_t AuxSize = 0;
    uint8_t AuxPending = 0;

    uint8_t PostProcessOn = 1;
    uint16_t HighQualityEffects = 1;
    uint8_t RenderTargetSaved = 0;
    uint8_t ScreenShotRequested = 0;
    uint8_t ScreenShotStaged = 0;
    uint32_t ScreenShotIndex = 0;
    plat::gfx::Surface* SavedTarget = nullptr;
    plat::gfx::Surface* SavedDepth = nullptr;
    SPostParams Params;
    STextureCopy LastFinalCopy;
};

} // namespace VELMOR
