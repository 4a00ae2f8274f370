/*
 * Turns one wheel's slip, speed and wetness into placed and tuned particle emitters each time it
 * is called. The wheel owns two keys, and a copy of a template is spawned for a key, so smoke,
 * vapour and splashes can share a key while staying separate copies. Rain is read first and thins
 * the smoke; the smoothed wetness, slip and smoke level live in the wheel and carry over from call
 * to call, so they are updated before or between the early exits. An effect that is no longer
 * wanted is mostly given a zero shoot rate, which lets its live particles fade out.
 */
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/StripEffects.h"
#include "engine/world/World.h"
#include "game/level/Level.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float WETNESS_FALL = 0.037649f; // 1 - 0.1^(1/60): a tenth left after 60 steps
constexpr float SMOKE_MIN = 20.0f;
constexpr float SMOKE_MAX = 220.0f;
constexpr float SMOKE_INTENSITY_MAX = 20.0f;
// Intensity at or below this stops both smoke copies.
constexpr float SMOKE_SHOWN = 0.4f;
constexpr float EMITTER_HEIGHT = 0.2f;
constexpr float VAPOUR_OVER_HEIGHT = 3.0f;
constexpr float SPLASH_WETNESS = 0.01f;
constexpr int32_t COLOUR_SEQUENCE = 16;

// Looked up anew on each call. An entry may be null, and the effect that needs it is then skipped.
struct STemplates
{
    VELMOR::SParticleEmitter* Smoke;
    VELMOR::SParticleEmitter* SmokeDirt;
    VELMOR::SParticleEmitter* Vapour;
    VELMOR::SParticleEmitter* VapourOver;
    VELMOR::SParticleEmitter* Splash;
};

// Passing no user key asks for the template itself, where StopCopy passes a wheel's key to find
// that wheel's copy.
VELMOR::SParticleEmitter* Template(VELMOR::CParticleManager* particles, const char* name)
{
    return VELMOR::FindParticleEmitterByKey(particles, HashName(name), nullptr, true);
}

// The copy of a template already spawned for the key, if any, stops
// emitting; its particles fade out.
void StopCopy(VELMOR::CParticleManager* particles, const VELMOR::SParticleEmitter* source, const void* key)
{
    if (!source)
        return;
    if (VELMOR::SParticleEmitter* copy = VELMOR::FindParticleEmitterByKey(particles, source->Key, key, true))
        VELMOR::SetEmitterShootRate(copy, 0.0f);
}

// The key's copy, placed at (x, y, z) and aimed; null when none can be had.
VELMOR::SParticleEmitter* PlaceCopy(VELMOR::CParticleManager* particles, VELMOR::SParticleEmitter* source,
                                    const void* key, float x, float y, float z, const float (&direction)[4],
                                    bool later)
{
    VELMOR::SParticleEmitter* copy = VELMOR::SpawnParticleEmitter(particles, source, false, key);
    // Callers write through Settings without a further test, so a copy that has none counts as no
    // copy.
    if (!copy || !copy->Settings)
        return nullptr;
    copy->Position[0] = x, copy->Position[1] = y, copy->Position[2] = z, copy->Position[3] = 0.0f;
    VELMOR::SetEmitterDirection(copy, direction);
    copy->Settings->PostDraw = later ? 1 : 0;
    return copy;
}

void SetSizeScaler(VELMOR::SParticleSettings* s, float start, float end)
{
    s->SizeScalerMin = start;
    s->SizeScalerMax = end;
}

void SetSpeedRange(VELMOR::SParticleSettings* s, float minimum, float maximum)
{
    s->SpeedMin = minimum;
    s->SpeedMax = maximum;
}

// Scales x, y and z to unit length and leaves the fourth component alone. A zero vector stays
// zero, as dividing by its length would give NaN.
void Normalise(float (&v)[4])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

} // namespace

// The emitters' particle scale is the emitter's alpha factor (each new
// particle takes it) and its spin value the carrier speed.
void SWheel::EmitSurfaceEffects(const float* p, const float* /*direction*/)
{
    CVehicle& car = *Car;
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    // Without a race there is no level, and the rain terms below are then 0 and dryness is 1.
    const CLevel* level = car.Race ? &car.Race->GetRaceLevel() : nullptr;

    // 1. Rain and speed.
    const float r1 = level ? std::min(level->RainLevel, 1.0f) : 0.0f;
    // Averages the capped rain level with the intensity. Level 1 and intensity 0.5 give r2 = 0.75
    // and dryness 0.25 x 0.25 = 0.0625, so smoke is emitted at a sixteenth of its dry rate.
    const float r2 = level ? std::min((level->RainIntensity + r1) * 0.5f, 1.0f) : 0.0f;
    const float dryness = (1.0f - r2) * (1.0f - r2);
    const float v = std::sqrt(LongitudinalSpeed * LongitudinalSpeed + LateralSpeed * LateralSpeed);
    const float lon = std::fabs(LongitudinalSpeed);

    // 2. Wetness under the wheel (kept as set where the world has no strips).
    if (world && world->StripEffects)
    {
        Wetness = VELMOR::GetStripEffectFactor(world->StripEffects, p, nullptr);
        // A rise is taken over at once and a fall is gradual: from 1 on a dry spot the value is
        // about 0.962 after one step.
        if (Wetness > SmoothedWetness)
            SmoothedWetness = Wetness;
        else
            SmoothedWetness += (Wetness - SmoothedWetness) * WETNESS_FALL;
    }

    // 4. The smoothed slip and the smoke value go on without particles too.
    SmoothedCombinedSlip = (CombinedSlip + SmoothedCombinedSlip) * 0.5f;
    VELMOR::CParticleManager* particles = world ? VELMOR::GetParticleManager(world) : nullptr;
    if (!particles)
        return;
    const STemplates t{Template(particles, "Smoke"), Template(particles, "SmokeDirt"),
                       Template(particles, "watervapor"), Template(particles, "watervaporOver"),
                       Template(particles, "WaterSplash")};
    // The keys are addresses used only as identities and are not read through here. Wheel 0 takes
    // offsets 1 and 2, wheel 3 takes 7 and 8, so no two wheels share a key.
    const uint8_t* base = static_cast<const uint8_t*>(car.ParticleUser());
    const void* firstKey = base + 1 + 2 * Index;
    const void* secondKey = base + 2 + 2 * Index;
    const bool later = car.DrawLevel >= 2;
    const float h = car.Heading;
    // The heading lies in the x-z plane; y is the height.
    const float along[4] = {std::cos(h), 0.0f, std::sin(h), 0.0f};

    // 3. Smoke on tarmac, dirt smoke off it.
    const bool onDirt = car.DirtContacts != 0;
    VELMOR::SParticleEmitter* smoke = onDirt ? t.SmokeDirt : t.Smoke;
    // When the wheel changes surface, the copies of the other surface's template must be silenced,
    // or they would go on emitting at their last rate.
    StopCopy(particles, onDirt ? t.Smoke : t.SmokeDirt, firstKey);
    StopCopy(particles, onDirt ? t.Smoke : t.SmokeDirt, secondKey);

    // 5 and 6.
    if (smoke)
    {
        // A wheel that neither turns nor moves makes no tyre smoke, even while the smoothed slip
        // is still dying away.
        const float m = std::fabs(AngularSpeed) + v > 0.5f ? 1.0f : 0.0f;
        float intensity = std::min(SmoothedCombinedSlip * m, SMOKE_INTENSITY_MAX);
        // The level gains with the root of the intensity and loses a share of itself that grows
        // with speed. At level 100, intensity 16 and v = 30 it gains 2 and loses 100/220 x 0.15,
        // about 0.07. The clamp also lifts a fresh wheel from 0 to 20.
        SurfaceSmoke = std::clamp(SurfaceSmoke + 0.5f * std::sqrt(intensity) -
                                      (SurfaceSmoke / SMOKE_MAX) * (v / 300.0f + 0.05f),
                                  SMOKE_MIN, SMOKE_MAX);
        // Dirt smokes without any slip once the car rolls: the added 5 fades in up to a speed of
        // 5. Slip 3 at speed 2 gives 8 x 0.4 = 3.2. This comes after the smoke level, which is
        // built from slip alone.
        if (onDirt)
            intensity = std::min(intensity + 5.0f, SMOKE_INTENSITY_MAX) * std::min(0.2f * lon, 1.0f);
        if (intensity <= SMOKE_SHOWN)
        {
            StopCopy(particles, smoke, firstKey);
            StopCopy(particles, smoke, secondKey);
        }
        else
        {
            // The shoot rate before rain: v = 12 and intensity 10 give 1.5. A dense cloud with
            // almost no forward speed, as in a standing wheelspin, is halved.
            float q = v / 12.0f + intensity / 20.0f;
            if (q > 1.0f && lon < 0.5f)
                q *= 0.5f;
            q = std::min(q, 4.0f);
            // The opacity. Halving comes before the cap, so below speed 12 it takes intensity 10
            // instead of 5 to reach full opacity.
            float k = 0.2f * intensity;
            if (lon < 12.0f)
                k *= 0.5f;
            k = std::min(k, 1.0f);
            // Particle size follows the built-up level, not the slip of the moment: level 20 is
            // held at 0.5 and level 220 gives about 3.7.
            const float u = std::max(SurfaceSmoke / 60.0f, 0.5f);
            if (VELMOR::SParticleEmitter* copy =
                    PlaceCopy(particles, smoke, firstKey, p[0], EMITTER_HEIGHT, p[2], along, later))
            {
                VELMOR::SParticleSettings* s = copy->Settings;
                VELMOR::SetEmitterShootRate(copy, q * dryness);
                copy->AlphaFactor = k;
                const float z = std::min(0.8f * q * SurfaceSmoke / SMOKE_MAX, 2.0f);
                SetSpeedRange(s, 0.5f * z, z + 1.0f);
                // Negative below a forward speed of about 16.7. The second copy uses +2.5 in place
                // of -2.5, which keeps the two plumes 5 apart at any speed.
                copy->CarrierSpeed = 0.15f * lon - 2.5f;
                SetSizeScaler(s, 0.5f * u, u);
                // Life stops growing at level 125, where it reaches 2.5.
                VELMOR::SetEmitterLife(s, std::clamp(SurfaceSmoke / 50.0f, 0.5f, 2.5f));
                if (onDirt && level)
                {
                    // Both entries share the level's low 24 colour bits; only the top byte
                    // differs, 0xA0 in the first and 0 in the second.
                    const uint32_t dirt = level->DirtColour & 0xFFFFFF;
                    const uint32_t colours[2] = {dirt | 0xA0000000u, dirt};
                    VELMOR::SetEmitterColorTable(s, 2, colours, COLOUR_SEQUENCE);
                }
            }
            // Tarmac gets a second plume under the second key; dirt makes do with the first.
            if (!onDirt)
            {
                // Once normalised this points almost straight up, tilted about half a degree
                // towards the heading.
                float up[4] = {std::cos(h), 100.0f, std::sin(h), 0.0f};
                Normalise(up);
                if (VELMOR::SParticleEmitter* copy =
                        PlaceCopy(particles, smoke, secondKey, p[0], EMITTER_HEIGHT, p[2], up, later))
                {
                    copy->CarrierSpeed = 0.15f * lon + 2.5f;
                    copy->Settings->ConeAngle = 180.0f;
                    copy->AlphaFactor = k;
                    VELMOR::SetEmitterShootRate(copy, k < 0.03f ? 0.0f : 0.5f * q * dryness);
                    // Here the end size follows the current intensity, so intensity 16 ends at 2.
                    SetSizeScaler(copy->Settings, 0.25f * u, 0.5f * std::sqrt(intensity));
                }
            }
        }
    }

    // 7. Water vapour behind the rear wheels in the rain.
    if (level && level->RainFlag && Index >= 2 && t.Vapour && t.VapourOver)
    {
        // Opacity grows with both rain and speed: full rain at speed 5 gives 0.5, and 10 or more
        // gives 1.
        const float a = std::min(r1 * lon / 10.0f, 1.0f);
        if (VELMOR::SParticleEmitter* copy =
                PlaceCopy(particles, t.Vapour, firstKey, p[0], EMITTER_HEIGHT, p[2], along, later))
        {
            copy->AlphaFactor = a;
            SetSpeedRange(copy->Settings, 0.1f, 0.2f);
            copy->CarrierSpeed = 0.05f * lon - 0.2f;
            SetSizeScaler(copy->Settings, 0.5f, r1);
            // Light rain or a nearly invisible plume sets the rate to 0 but keeps the copy placed,
            // ready for the next step.
            VELMOR::SetEmitterShootRate(copy, r1 < 0.3f || a < 0.02f ? 0.0f : a);
        }
        if (VELMOR::SParticleEmitter* copy =
                PlaceCopy(particles, t.VapourOver, secondKey, p[0], VAPOUR_OVER_HEIGHT, p[2], along, later))
        {
            SetSizeScaler(copy->Settings, 1.0f, 1.0f);
            copy->AlphaFactor = a * r1;
            copy->CarrierSpeed = 0.25f * lon;
            VELMOR::SetEmitterLife(copy->Settings, lon / 40.0f + 0.5f);
            VELMOR::SetEmitterShootRate(copy, 2.0f * r1);
        }
    }

    // 8. Splashes from a wet road; always in the early pass.
    if (!t.Splash)
        return;
    // Tests the wetness of this step, not the smoothed one, so splashes end as soon as the wheel
    // leaves the wet strip.
    if (Wetness <= SPLASH_WETNESS)
    {
        StopCopy(particles, t.Splash, firstKey);
        return;
    }
    // Speed 20 on wetness 0.5 gives 0.25. Below 0.1 the strength drops to 0, which also makes the
    // shoot rate 0.
    float k = std::min(lon / 40.0f, 1.0f) * Wetness;
    if (k < 0.1f)
        k = 0.0f;
    const float vx = car.Body ? car.Body->GetLinearVelocity().x : 0.0f;
    // The sideways part changes sign with the rolling direction. Without a body it is 0 and the
    // splash goes straight up.
    float out[4] = {0.0f, 0.8f, LongitudinalSpeed > 0.0f ? -vx : vx, 0.0f};
    Normalise(out);
    // Wheels 0 and 2 sit on the positive side, so their throw is mirrored against that of 1 and 3;
    // the upward part is kept.
    if (Index == 0 || Index == 2)
        out[0] = -out[0], out[2] = -out[2];
    if (VELMOR::SParticleEmitter* copy =
            PlaceCopy(particles, t.Splash, firstKey, p[0], EMITTER_HEIGHT, p[2], out, false))
    {
        VELMOR::SParticleSettings* s = copy->Settings;
        copy->AlphaFactor = 0.5f * k;
        // At full strength life is 0.6 plus a random part of up to 0.4; a weaker splash varies
        // less.
        VELMOR::SetEmitterLife(s, GetKernel()->RandomFloat(0.0f, 0.4f) * k + 0.6f);
        VELMOR::SetEmitterAcceleration(s, 0.0f);
        VELMOR::SetEmitterShootRate(copy, 10.0f * k);
        s->ConeAngle = 40.0f;
        SetSizeScaler(s, 1.0f, 2.0f);
        SetSpeedRange(s, 4.0f * k, 6.0f * k);
    }
}
