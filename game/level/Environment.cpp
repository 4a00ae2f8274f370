#include "game/level/Environment.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Noise.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Render.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/FlashSprites.h"
#include "game/level/Level.h"

#include <cmath>

namespace
{

SEnvironmentClock g_Clock = {};

// The lighting fields a track script can override, which the day-time
// change blends towards the target lighting.
constexpr uint32_t DAY_TIME_FIELDS[] = {9, 10, 11, 45, 46, 47, 40, 28, 29, 30, 32, 1, 5, 44};

constexpr int32_t NIGHT_DAY_TIME = 3;
// A race without a record still gets a wet look.
constexpr float DEFAULT_WET_COLOR_ATTENUATOR = 0.65f;
constexpr float DEFAULT_WET_SPECULAR_POWER = 0.5f;
constexpr float DEFAULT_WET_OPACITY = 0.3f;
// The flash's full-brightness grade gains: 255, 255 and 255 x 220.
constexpr float FLASH_GRADE_GAIN_RG = 255.0f;
constexpr float FLASH_GRADE_GAIN_B = 56100.0f;
constexpr float PULSE_START = 0.4f; // frame offset from which the helicopter's view pulses
constexpr float PULSE_STEP = 0.075f;
constexpr float FLICKER_HIDE = 0.8f; // below this pulse strength no flicker shows
constexpr uint32_t FLICKER_SOUND = 21;
constexpr float RAIN_HEIGHT_BELOW_CAMERA = 40.0f;
constexpr float RAIN_LEAD = 80.0f; // how far the second copy runs ahead of the camera's motion

// The race's situation in this frame: from the game data (record, race
// type, player option) and from the race (times and states).
struct SFrameRace
{
    const SRaceInfo* Record = nullptr;
    int32_t RaceType = 0;
    bool HasOption = false; // the player's racing-line option is known
    bool RacingLineOption = false;
    ILevelRace* Race = nullptr;
};

SFrameRace FindFrameRace(const CLevel& level)
{
    SFrameRace f;
    f.Race = level.OwnerRace;
    const CGameData* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    if (data)
    {
        f.Record = data->Session.CurrentRace;
        f.RaceType = data->Session.RaceType;
        f.HasOption = true;
        f.RacingLineOption = data->Profile.block.racingLine != 0;
    }
    return f;
}

float DayTimeProgress(const CLevel& level, float elapsed)
{
    // A duration of 0 or less is an immediate change, not 0/0.
    if (level.DayTimeChangeDuration <= 0.0f)
        return 1.0f;
    return std::fmin(1.0f, (elapsed - level.DayTimeChangeOffset) / level.DayTimeChangeDuration);
}

void BlendDayTime(CLevel& level, const SFrameRace& f, SLightingSettings& l)
{
    const float elapsed = f.Race ? f.Race->GetElapsedRaceTime() : 0.0f;
    if (!level.EnableDayTimeChange || !(elapsed >= level.DayTimeChangeOffset))
        return;
    const float t = DayTimeProgress(level, elapsed);
    for (uint32_t n : DAY_TIME_FIELDS)
        l.Values[n] += t * (level.TargetLighting.Values[n] - l.Values[n]);
    if (f.RaceType & RACE_CREDITS)
        SetLampsOn(level, std::fmin(1.0f, 4.4f * t));
}

void SetSceneLight(VELMOR::CRender& render, const float* l)
{
    VELMOR::SSceneLight& light = render.SceneLight;
    for (int i = 0; i < 3; ++i)
    {
        light.Ambient[i] = l[33 + i];
        light.Color[i] = l[36 + i];
    }
    light.Direction[0] = l[28];
    light.Direction[1] = l[30];
    light.Direction[2] = l[29];
    light.Direction[3] = -l[32];
}

void SetWetLook(VELMOR::CRender& render, const CLevel& level, const SRaceInfo* record)
{
    const float c = record ? record->WetReflectionColorAttenuator : DEFAULT_WET_COLOR_ATTENUATOR;
    const float s = record ? record->WetSpecularPower : DEFAULT_WET_SPECULAR_POWER;
    const float o = record ? record->WetReflectionOpacity : DEFAULT_WET_OPACITY;
    const float vector[3] = {c, s, level.RainLevel * o};
    render.SetEnvironmentParams(vector, g_Clock.WetU, g_Clock.WetV);
    const float step = 0.0001f * level.RainIntensity + 0.00005f;
    g_Clock.WetU += step;
    g_Clock.WetV += step;
}

void SetLightingDepthAndGrain(VELMOR::CRender& render, const float* l)
{
    render.SetDepthRangeA(l[17], l[18], l + 19);
    render.SetGrainParams(l[6], l[7], l[8], l[41]);
}

// The helicopter camera: a depth-range blend that pulses as the car nears
// the edge of the view, and a grain flicker now and then. The flicker's
// draws come from the kernel's generator, not the race's sequence.
void SetHelicopterDepthAndGrain(VELMOR::CRender& render, CLevel& level, const ILevelRace* race,
                                const float* l)
{
    const float f = race ? race->GetHelicopterFrameOffset() : 0.0f;
    const bool lost = race && race->HasPlayerLost();
    const bool paused = race && race->IsRacePaused();
    float j = 0.0f;
    if (f > PULSE_START)
        j = std::fabs(std::sin(g_Clock.PulsePhase)) * (f - PULSE_START) / (1.0f - PULSE_START);
    else
        g_Clock.PulsePhase = 0.0f;
    g_Clock.PulsePhase += PULSE_STEP;
    if (j < FLICKER_HIDE)
        level.BlinkFlag = 0;
    if (lost)
    {
        j = 0.0f;
        level.BlinkFlag = 1;
    }
    const float values[4] = {l[19] + j * (1.0f - l[19]), l[20] * (1.0f - j), l[21] * (1.0f - j),
                             l[22] + j * (1.0f - l[22])};
    render.SetDepthRangeA(l[17] + j * (0.7f - l[17]), l[18] + j * (1.5f - l[18]), values);

    VMRKERNEL::CKernel* kernel = GetKernel();
    const float dt2 = 2.0f * kernel->FixedStep;
    if (level.BlinkFlag && lost)
    {
        render.SetGrainParams(1.0f, 3.0f, 0.0f, 1.5f);
        return;
    }
    if (!paused)
        level.BlinkTimer -= dt2;
    if (level.BlinkFlag)
    {
        if (level.BlinkTimer <= 0.0f)
        {
            level.BlinkFlag = 0;
            level.BlinkTimer = kernel->RandomFloat(1.0f, 8.0f);
        }
        render.SetGrainParams(level.BlinkValue, 3.0f, 0.0f, 1.0f);
        return;
    }
    if (level.BlinkTimer <= 0.0f)
    {
        level.BlinkFlag = 1;
        level.BlinkTimer = kernel->RandomFloat(0.1f, 0.3f);
        level.BlinkValue = kernel->RandomFloat(0.1f, 1.0f);
        if (level.BlinkValue > 0.5f)
            if (CSoundManagerPC* sounds = GetSoundManager())
                sounds->PlaySound(FLICKER_SOUND, false, false, race ? race->GetEffectsBank() : -1);
    }
    render.SetGrainParams(l[6], l[7], l[8], l[41]);
}

// Shows or hides each loaded grid layer by its slot's shown flag. The
// layer's flag-word bit 8 stays as loaded (cleared): the cell drawing takes
// it as the switch to the debug shader, so setting it every frame would
// paint every layer in the debug colours.
void ShowGridLayers(CLevel& level)
{
    for (SGridLayerSlot& slot : level.Settings.GridLayers)
    {
        VELMOR::SModel* model = slot.Model;
        if (!model)
            continue;
        if (slot.Shown & 0xFF)
            model->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
        else
            model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    }
}

void SetRainCopy(VELMOR::SParticleEmitter* copy, const float position[4], const float direction[4],
                 float rate)
{
    for (int i = 0; i < 4; ++i)
        copy->Position[i] = position[i];
    VELMOR::SetEmitterDirection(copy, direction);
    // A copy whose rate was 0 is stopped: a rate above 0 starts it again.
    VELMOR::SetEmitterShootRate(copy, rate);
}

// Two copies of the "RainDrop" template fall around the camera: one at it,
// one ahead of its motion.
void UpdateRainDrops(const CLevel& level, ILevelRace* race)
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CWorld* world = root ? root->World : nullptr;
    VELMOR::CParticleManager* manager = world ? VELMOR::GetParticleManager(world) : nullptr;
    VELMOR::SParticleEmitter* rain =
        manager ? VELMOR::FindParticleEmitterByName(manager, "RainDrop") : nullptr;
    if (!rain)
        return;
    const void* users[2] = {&level, reinterpret_cast<const char*>(&level) + 1};
    if (level.RainIntensity <= 0.0f)
    {
        for (const void* user : users)
            if (VELMOR::SParticleEmitter* copy =
                    VELMOR::FindParticleEmitterByKey(manager, rain->Key, user, true))
                copy->ShootRate = 0.0f;
        return;
    }
    VELMOR::SParticleEmitter* first = VELMOR::SpawnParticleEmitter(manager, rain, true, users[0]);
    VELMOR::SParticleEmitter* second = VELMOR::SpawnParticleEmitter(manager, rain, true, users[1]);
    if (!first || !second)
        return;
    for (VELMOR::SParticleEmitter* copy : {first, second})
        if (copy->Settings)
        {
            copy->Settings->SizeScalerMin = 0.7f;
            copy->Settings->SizeScalerMax = 0.1f;
        }

    const VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
    float p[4] = {camera->Position[0], camera->Position[1] - RAIN_HEIGHT_BELOW_CAMERA, camera->Position[2],
                  camera->Position[3]};
    // The noise cannot take a clock that is not a number.
    float t = race ? race->GetRaceClock() : 0.0f;
    if (!std::isfinite(t))
        t = 0.0f;
    const float px[2] = {0.05f * t, 0.04f * (t + 2.0f)};
    const float pz[2] = {0.04f * t, 0.05f * (t + 2.0f)};
    float d[4] = {0.75f * SampleNoise2D(px), -1.0f, 0.75f * SampleNoise2D(pz), 0.0f};
    const float* v = camera->Velocity;
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0.1f)
    {
        d[0] -= 0.015f * v[0];
        d[2] -= 0.015f * v[2];
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        d[i] /= length;

    float q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = first->Position[i];
    SetRainCopy(first, p, d, level.RainIntensity);
    float ahead[4];
    for (int i = 0; i < 4; ++i)
        ahead[i] = p[i] + RAIN_LEAD * (p[i] - q[i]);
    SetRainCopy(second, ahead, d, level.RainIntensity);
}

// The racing line's display: ForceRacingLine 1 shows it, 0 leaves it to the
// player's option but hides it during replay playback, any other value
// hides it; without a race record the player's option decides.
bool IsRacingLineShown(bool hasRecord, int32_t forceRacingLine, bool replay, bool option)
{
    if (!hasRecord)
        return option;
    if (forceRacingLine == 1)
        return true;
    if (forceRacingLine == 0)
        return !replay && option;
    return false;
}

} // namespace

SEnvironmentClock& GetEnvironmentClock()
{
    return g_Clock;
}

void SetLampsOn(CLevel& level, float x)
{
    if (std::fabs(x - level.LampState) < 0.01f)
        return;
    level.LampState = x;
    for (uint32_t i = 0; i < level.Lamps.GetCount(); ++i)
        VELMOR::SetLampPartsLit(level.Lamps.ValueAtAs<VELMOR::SModel>(i), x < 0.5f);
}

void UpdateEnvironment(CLevel& level)
{
    const SFrameRace f = FindFrameRace(level);
    const SRaceInfo* record = f.Record;
    SLightingSettings lighting;
    InitLightingSettings(lighting);
    CopyLightingSettings(lighting, level.Settings.Lighting);
    BlendDayTime(level, f, lighting);

    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    if (render)
    {
        const float* l = lighting.Values;
        const float b = level.FlashBrightness;
        const bool night = record && record->DayTime == NIGHT_DAY_TIME && !(f.RaceType & RACE_CREDITS);
        SetSceneLight(*render, l);
        render->SetTintParams(l[0], l[1] + 0.5f * b, l[2] + 0.8f * b, l[40], l[39]);
        if (level.RainFlag)
            SetWetLook(*render, level, record);
        if (f.RaceType & RACE_HELICOPTER)
            SetHelicopterDepthAndGrain(*render, level, f.Race, l);
        else
            SetLightingDepthAndGrain(*render, l);
        render->SetPostColor(l[9], l[10], l[11], l[12]);
        render->SetBloomParams(l[3], l[5], l[4], b + (1.0f - b) * l[43], b + (1.0f - b) * l[44]);
        render->SetDepthRangeB(l[23], l[24]);
        render->SetAmbientColor(l[13], l[14], l[15], b + (1.0f - b) * l[16]);
        render->SetGradeGain(l[45] * (1.0f - b) + FLASH_GRADE_GAIN_RG * b,
                             l[46] * (1.0f - b) + FLASH_GRADE_GAIN_RG * b,
                             l[47] * (1.0f - b) + FLASH_GRADE_GAIN_B * b);
        render->SetGradeParams(1.0f, 1.0f, 1.0f, night ? 2.0f : 0.0f);
        // Without a record the shadow quad keeps what the renderer had.
        if (record && night)
            render->SetShadowQuadParams(1.0f - record->ShadowAttenuator, 1.0f, l[42]);
        else if (record)
            render->SetShadowQuadParams(record->ShadowAttenuator, record->GlowReflection, l[42]);
        if (record || f.HasOption)
            render->ShowRacingLine(IsRacingLineShown(record != nullptr, record ? record->ForceRacingLine : 0,
                                                     f.Race && f.Race->IsReplayPlayback(),
                                                     f.RacingLineOption));
    }
    ShowGridLayers(level);
    UpdateFlashSprites(level);
    UpdateRainDrops(level, f.Race);
}
