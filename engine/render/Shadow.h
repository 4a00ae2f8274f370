#pragma once
#include <cstdint>
#include <memory>

#include "engine/kernel/Entity.h"
#include "engine/kernel/MathTypes.h"
#include "engine/render/RenderHooks.h"

namespace plat::gfx
{
class Surface;
class Texture;
} // namespace plat::gfx

namespace VELMOR
{

class CRender;
class CRenderPC;
class CRenderView;

constexpr uint32_t SHADOW_MAP_COUNT = 3;
// The largest map edge made; a larger one counts as a failed creation.
constexpr uint32_t SHADOW_MAP_MAX_SIZE = 4096;

// One map of the sun's shadow around a point of interest.
struct SShadowMap
{
    uint8_t Blur = 1;
    uint32_t ModelFlag = 0; // the model flags that cast into this map
    float Epsilon = 0.001f;
    float Bias = 0.0f;
    float MatrixSize = 18.0f; // half the width of the area covered
    float LightDistance = 11.0f;
    float Exponent = 15.0f;
    uint32_t TextureSize = 512; // edge in texels
    plat::gfx::Texture* ShadowTexture = nullptr;
    plat::gfx::Texture* BlurTexture = nullptr;
    float LightDirection[4] = {};
    float LightPosition[4] = {};
    SMatrix44 LightView, LightProjection, LightViewProjection;
    float MinDistance = 30.0f; // kept from the settings; nothing reads it
    float MaxDistance = 400.0f;
    float Ambient = 0.44f;

    SShadowMap();
};

// Up to three shadow maps rendered from the sun's direction, each around a
// point of interest, into two-channel float targets, optionally blurred;
// bound per mesh part for its shaders' shadow look-up. Set up from a
// settings script delivered as a finished file read; not registered with
// the kernel. It plugs into the renderer's shadow hooks once attached.
class CShadow final : public VMRKERNEL::CEntity, public IShadowHooks
{
public:
    CShadow();
    ~CShadow() override;
    CShadow(const CShadow&) = delete;
    CShadow& operator=(const CShadow&) = delete;

    // 4: the settings file was read (its data, new[]-allocated, has the open
    // file's size): apply it, make the surfaces, free the data and close
    // the file. 5: the read failed: free and close. Others: nothing.
    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override;

    // False, doing nothing, until the maps were made.
    bool RenderShadowMaps();
    void BindShadowMaps(const SMatrix44& world, int32_t mapIndex) override;
    // The light view-projection of the map being rendered, null otherwise.
    const SMatrix44* GetCurrentMapMatrix() override;
    // Light direction and position, view, projection and their product of map i.
    void ComputeLightMatrices(uint32_t i, const float* direction, const float* interest);
    // Runs a settings script over the records (clearing them first).
    void ApplySettings(const char* text, size_t length);

    // The renderer whose device makes the maps (null: none); the maps move with it.
    void Attach(CRender* render);
    CRenderPC* GetRenderer() const { return Renderer; }
    // Before a reset, and when the renderer goes: every surface released.
    void ReleaseSurfaces();
    // After a reset: made again, a map whose texture fails being skipped.
    void RestoreSurfaces();

    uint8_t* Settings = nullptr;
    SShadowMap Maps[SHADOW_MAP_COUNT];
    uint8_t Created = 0;
    plat::gfx::Surface* DepthSurface = nullptr;
    int32_t CurrentMap = -1;

private:
    // checked: a failure is fatal (the first delivery); otherwise a failed map is skipped.
    void CreateSurfaces(bool checked);
    void BlurMap(SShadowMap& map, plat::gfx::Surface* const* levels);

    CRenderPC* Renderer = nullptr;
    // Level 0 of each map's shadow and blur textures, kept: a frame asks for no new surface object.
    plat::gfx::Surface* Levels[SHADOW_MAP_COUNT][2] = {};
    std::unique_ptr<CRenderView> LightView;
    uint8_t EverCreated = 0;
    bool Rendering = false;
};

// The instance, made on first use with three default records.
CShadow* GetShadow();
// The instance when it exists, without making it.
CShadow* FindShadow();
// Deletes the instance (the engine root's teardown).
void DestroyShadow();

} // namespace VELMOR
