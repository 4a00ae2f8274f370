/*
 * Turns a Box2D contact into sparks, debris and sounds. EmitImpactSparks finds the cars in the
 * contact, derives one relative speed and one direction from them, and scales the emission by that
 * speed; with a single car it also drives that car's looping scrape. Emitter copies are keyed by
 * the contact pointer, so StopImpactEmitters finds them again when given the same contact. A
 * contact that is too slow or has no car ends in that stop path. The one-shot sounds do not depend
 * on the particles, and PlayCrashSound is held back by a cooldown kept in the car.
 */
#include "game/race/GameControl.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Sound.h"

// The sparks, debris and sounds only show and sound: they draw from the
// kernel's generator, never from BRand, so the simulation does not see them.

namespace
{

constexpr int32_t SOUND_WALL_CRASH = 19; // + level 0 to 4
constexpr int32_t SOUND_MOVABLE_CRASH = 72;
constexpr int32_t SOUND_SCRAPE = 26; // to 28
// Strength maps linearly to a level: CRASH_BASE is the bottom of level 0, and each level spans
// CRASH_SPAN / CRASH_LEVELS = 12000.
constexpr float CRASH_BASE = 1000.0f;
constexpr float CRASH_SPAN = 60000.0f;
constexpr int32_t CRASH_LEVELS = 5;
constexpr float SPARK_SPEED = 5.0f; // a wall scrape sparks above this relative speed
constexpr float TUNNEL_DIRECT = 0.5f;
constexpr float TUNNEL_REVERB = 0.8f;
constexpr float EMITTER_HEIGHT = 0.2f;
constexpr float WALL_OFFSET = 0.2f; // the sparks stand off the wall along the normal
constexpr float SCRAPE_TIME = 0.1f;

// Indexed by the enum below, so both must keep the same order. StopImpactEmitters walks the whole
// array, so a name added here is stopped as well.
constexpr const char* EMITTER_NAMES[5] = {"SparkPoint", "SparkLine", "SparkPointGlow", "SparkLineGlow",
                                          "Debris"};
enum
{
    POINT,
    LINE,
    POINT_GLOW,
    LINE_GLOW,
    DEBRIS
};

VELMOR::CParticleManager* Particles()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    return world ? VELMOR::GetParticleManager(world) : nullptr;
}

// The contact's copy of the named template (a pooled copy, dropped once
// silent and empty); null without the template or a free copy.
VELMOR::SParticleEmitter* Spawn(VELMOR::CParticleManager* particles, const char* name, b2Contact* contact)
{
    VELMOR::SParticleEmitter* source =
        particles ? VELMOR::FindParticleEmitterByName(particles, name) : nullptr;
    return source ? VELMOR::SpawnParticleEmitter(particles, source, true, contact) : nullptr;
}

// Reports two things: the car, or null, and through entity whether the body has any user data at
// all. The caller needs both to tell a wall (no entity) from an object that is not a car. The cast
// holds only if bodies store a CEntity pointer.
CVehicle* CarOf(b2Fixture* fixture, bool& entity)
{
    // Box2D 2.4.1 keeps user data as a pointer-sized integer.
    auto* e = reinterpret_cast<VMRKERNEL::CEntity*>(fixture->GetBody()->GetUserData().pointer);
    entity = e != nullptr;
    return e && e->GetTypeId() == VEHICLE_TYPE_ID ? static_cast<CVehicle*>(e) : nullptr;
}

// (x, 0, z) made unit, or the fallback when it has no length (a unit
// vector with NaN would reach every particle of the emitter).
b2Vec2 UnitOr(const b2Vec2& v, const b2Vec2& fallback)
{
    const float length = v.Length();
    // Written as a negated comparison so that a NaN length also takes the fallback; the second
    // test catches infinity.
    if (!(length > b2_epsilon) || !std::isfinite(length))
        return fallback;
    return (1.0f / length) * v;
}

void SetUp3D(plat::audio::Channel& channel, float x, float z, float minDistance, float maxDistance)
{
    channel.Set3DMinMaxDistance(minDistance, maxDistance);
    // The physics plane is flat: Box2D's y is the world's z, and sounds sit at height 0.
    const plat::audio::Vector position{x, 0.0f, z};
    channel.Set3DAttributes(&position, nullptr);
}

float DefaultFrequency(const SSoundRecord& record)
{
    float frequency = 0.0f;
    if (record.Sound)
        record.Sound->GetDefaults(&frequency, nullptr, nullptr, nullptr);
    return frequency;
}

void SetOcclusion(plat::audio::Channel& channel, bool tunnel)
{
    // Both cases write the values, because a looping channel outlives a tunnel and must lose its
    // occlusion on leaving.
    if (tunnel)
        channel.Set3DOcclusion(TUNNEL_DIRECT, TUNNEL_REVERB);
    else
        channel.Set3DOcclusion(0.0f, 0.0f);
}

uint32_t Opaque(uint32_t colour)
{
    return colour | 0xFF000000u;
}

uint32_t HalfBright(uint32_t colour)
{
    // Halves each colour channel at once. The mask drops the bit that the shift carries over from
    // the neighbouring byte: 0xFF804020 becomes 0xFF402010.
    return 0xFF000000u | (colour >> 1 & 0x007F7F7Fu);
}

void PlaceEmitter(VELMOR::SParticleEmitter* e, const b2Vec2& q, const b2Vec2& d)
{
    e->Position[0] = q.x;
    e->Position[1] = EMITTER_HEIGHT;
    e->Position[2] = q.y;
    e->Position[3] = 1.0f;
    const float direction[4] = {d.x, 0.0f, d.y, 0.0f};
    VELMOR::SetEmitterDirection(e, direction);
}

void SetSpeeds(VELMOR::SParticleSettings& s, float low, float high)
{
    s.SpeedMin = low;
    s.SpeedMax = high;
}

void SetSizes(VELMOR::SParticleSettings& s, float start, float end)
{
    s.SizeScalerMin = start;
    s.SizeScalerMax = end;
}

// The car's looping scrape along a wall: started on the first scrape, kept
// sounding while the car scrapes (the car step fades and drops it after).
void Scrape(CGameControl& race, CVehicle& car, const b2Vec2& q, float relativeSpeed)
{
    // A stored record means the loop is already running, so later scrapes only update its channel.
    // If the sound can't be played, the car stays untouched and the next scrape tries again.
    if (!car.ScrapeSound.Record)
    {
        const int32_t sub = SOUND_SCRAPE + GetKernel()->RandomInt(0, 2);
        SSoundRecord* record = GetSoundManager()->PlaySound(uint32_t(sub), true, false, race.GameSoundBank);
        if (!record)
            return;
        car.ScrapeSound.Record = record;
        car.ScrapeSound.Channel = record->Channel;
    }
    plat::audio::Channel& channel = car.ScrapeSound.Channel;
    const bool local = car.DriverKind == DRIVER_LOCAL;
    SetUp3D(channel, q.x, q.y, 10.0f, local ? 250.0f : 150.0f);
    // Volume peaks at 0.75 from a relative speed of 50; at 25 it is 0.375.
    channel.SetVolume(std::min(relativeSpeed / 50.0f, 1.0f) * 0.75f);
    // Starts from the sound's default frequency each time, so repeated scrapes don't add up. The
    // pitch rises by at most 10 percent, at speed 100.
    channel.SetFrequency(DefaultFrequency(*car.ScrapeSound.Record) *
                         (1.0f + 0.1f * std::min(relativeSpeed / 100.0f, 1.0f)));
    channel.SetPaused(false);
    car.ScrapeTimer = SCRAPE_TIME;
    car.Scraping = 1;
    car.ScrapeAge = 0.0f; // the fade counts from the last scrape
    SetOcclusion(channel, car.TunnelContacts != 0);
}

} // namespace

void CGameControl::EmitImpactSparks(b2Contact* contact)
{
    if (!contact)
        return;
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    const b2Vec2 p = manifold.points[0];
    const b2Vec2 n = UnitOr(manifold.normal, b2Vec2(1.0f, 0.0f));

    // The cars of the contact, their relative speed and the sum of their velocities.
    bool entityA = false, entityB = false;
    CVehicle* sides[2] = {CarOf(contact->GetFixtureA(), entityA), CarOf(contact->GetFixtureB(), entityB)};
    // A side without an entity counts as wall, so one car against an entity that is not a car is
    // not a wall contact.
    const bool wall = !entityA || !entityB;
    CVehicle* cars[2] = {};
    int32_t count = 0;
    float speeds[2] = {};
    b2Vec2 r(0.0f, 0.0f);
    for (CVehicle* car : sides)
        if (car)
        {
            cars[count] = car;
            speeds[count] = b2Vec2(car->ForwardSpeed, car->SideSpeed).Length();
            // Subtracting makes r the negated sum of the velocities, so it points against the
            // cars' motion.
            if (car->Body)
                r -= car->Body->GetLinearVelocity();
            ++count;
        }
    // With one car speeds[1] is still 0, so this is just that car's speed.
    float relative = speeds[0] + speeds[1];
    if (count == 2)
    {
        const b2Vec2 a(cars[0]->ForwardSpeed, cars[0]->SideSpeed);
        const b2Vec2 b(cars[1]->ForwardSpeed, cars[1]->SideSpeed);
        // When the dot product is not negative, the sum turns into the difference: speeds 30 and
        // 20 give |50 - 40| = 10 instead of 50.
        if (b2Dot(a, b) >= 0.0f)
            relative = std::fabs(relative - 2.0f * speeds[1]);
    }

    // Past this test there are either two cars at any speed, or one car against a wall above
    // SPARK_SPEED. The code below relies on count being 1 or 2.
    if ((relative <= SPARK_SPEED && count < 2) || (!wall && count < 2))
    {
        StopImpactEmitters(contact);
        return;
    }

    // Two cars whose velocities cancel have no direction: the normal stands in.
    r = UnitOr(r, n);
    bool glow = false;
    for (int32_t i = 0; i < count; ++i)
        glow = glow || cars[i]->DrawLevel >= 2;
    VELMOR::CParticleManager* particles = Particles(); // none without a world: sound only

    b2Vec2 d = r;
    b2Vec2 q = p;
    if (count != 2)
    {
        // Along the wall: r without its normal component, (n x r) x n.
        d = r - b2Dot(r, n) * n;
        if (!(d.Length() > b2_epsilon))
            d = n; // straight into the wall
        // The origin also moves by d, which is at most one unit long here. With r = n the fallback
        // d = n puts it 1.2 units out along the normal.
        q = p + WALL_OFFSET * n + d;
    }
    // Removing the normal part shortened d, so it has to be made unit again.
    const b2Vec2 direction = UnitOr(d, n);

    VELMOR::SParticleEmitter* point = nullptr;
    VELMOR::SParticleEmitter* line = nullptr;
    point = Spawn(particles, EMITTER_NAMES[glow ? POINT_GLOW : POINT], contact);
    line = Spawn(particles, EMITTER_NAMES[glow ? LINE_GLOW : LINE], contact);
    for (VELMOR::SParticleEmitter* e : {point, line})
        if (e)
            PlaceEmitter(e, q, direction);

    // Strength from 0 to 1, full at a relative speed of 50.
    const float s = std::min(relative / 50.0f, 1.0f);
    const bool oneCar = count == 1;
    if (point && !(point->Flags & VELMOR::EMITTER_STOPPED) && point->Settings)
    {
        VELMOR::SParticleSettings& ps = *point->Settings;
        // Two cars throw sparks all round, and faster. One car throws a cone that narrows with
        // speed: at 25, s is 0.5, the rate 1, the cone 40 and the speeds about 1.9 to 4.2.
        if (!oneCar)
        {
            VELMOR::SetEmitterShootRate(point, 8.0f * s);
            ps.ConeAngle = 360.0f;
            SetSpeeds(ps, 7.0f * relative / 30.0f, 15.0f * relative / 30.0f);
        }
        else
        {
            VELMOR::SetEmitterShootRate(point, 2.0f * s);
            ps.ConeAngle = 50.0f - 20.0f * s;
            SetSpeeds(ps, 7.0f * relative / 90.0f, 15.0f * relative / 90.0f);
        }
        VELMOR::SetEmitterLife(&ps, 0.5f);
        SetSizes(ps, 0.5f, 1.0f);
        // The line emitter is tuned only for one car and only while the point emitter is usable;
        // with two cars it is just placed.
        if (oneCar && line && line->Settings)
        {
            VELMOR::SParticleSettings& ls = *line->Settings;
            VELMOR::SetEmitterShootRate(line, 2.0f * s);
            ls.ConeAngle = 50.0f - 20.0f * s;
            SetSizes(ls, 4.0f, 3.0f);
            VELMOR::SetEmitterLife(&ls, 0.5f);
            SetSpeeds(ls, 7.0f * relative / 90.0f, 15.0f * relative / 90.0f);
            VELMOR::SetEmitterStretchFromStrength(line, 120.0f * s + 80.0f);
        }
    }

    // Comes before the debris, whose early return would otherwise silence the scrape when no
    // emitter is available.
    if (oneCar && cars[0])
        Scrape(*this, *cars[0], q, relative);

    // Debris in the colours of the car (the second car's of two).
    CVehicle* owner = count > 0 ? cars[count - 1] : nullptr;
    VELMOR::SParticleEmitter* debris = owner ? Spawn(particles, EMITTER_NAMES[DEBRIS], contact) : nullptr;
    if (!debris || !debris->Settings)
        return;
    VELMOR::SParticleSettings& ds = *debris->Settings;
    PlaceEmitter(debris, q, direction);
    ds.Glow = glow ? 1 : 0;
    // Debris reaches full strength later than the sparks, at 80. At 40, e is 0.5, giving rate 10
    // and speeds 5.5 to 8.
    const float e = std::min(relative / 80.0f, 1.0f);
    // The body colour fills two of the three entries, so the darker shade holds only a third of
    // the table.
    const uint32_t colours[3] = {Opaque(owner->BodyColour), Opaque(owner->BodyColour),
                                 HalfBright(owner->BodyColour)};
    VELMOR::SetEmitterColorTable(&ds, 3, colours, int32_t(VELMOR::PARTICLE_COLOUR_RANDOM));
    VELMOR::SetEmitterShootRate(debris, 20.0f * e);
    ds.ConeAngle = 60.0f;
    SetSpeeds(ds, 7.0f * e + 2.0f, 12.0f * e + 2.0f);
    VELMOR::SetEmitterLife(&ds, 0.5f);
    SetSizes(ds, 1.0f, 1.5f);
    // The extra carrier value the particles take with them.
    if (count == 2)
    {
        float moving = 0.0f;
        // Both entries are set when count is 2. Each moving car adds 0.5, so the result is 0, 0.5
        // or 1.
        for (CVehicle* car : cars)
            if (car->Body && car->Body->GetLinearVelocity().Length() > b2_epsilon)
                moving += 1.0f;
        debris->CarrierSpeed = 0.5f * moving;
    }
    else
        debris->CarrierSpeed = -0.1f * std::fabs(owner->ForwardSpeed);
}

void CGameControl::StopImpactEmitters(b2Contact* contact)
{
    VELMOR::CParticleManager* particles = Particles();
    if (!particles || !contact)
        return;
    // Covers plain and glowing names alike, since the contact's copies may come from either set.
    for (const char* name : EMITTER_NAMES)
    {
        VELMOR::SParticleEmitter* source = VELMOR::FindParticleEmitterByName(particles, name);
        if (!source)
            continue;
        // Set directly: the copy stays and its particles fade out.
        if (VELMOR::SParticleEmitter* copy =
                VELMOR::FindParticleEmitterByKey(particles, source->Key, contact, true))
            copy->ShootRate = 0.0f;
    }
}

// Plays a one-shot at a point, with no cooldown, so limiting repeats is up to the caller.
// pitchSpread is a fraction of the default frequency: 0.1 varies it by up to 10 percent either
// way.
void CGameControl::PlayImpactSound(int32_t subSound, float x, float z, float minDistance, float maxDistance,
                                   float volume, float pitchSpread, bool tunnel)
{
    SSoundRecord* record = GetSoundManager()->PlaySound(uint32_t(subSound), true, false, GameSoundBank);
    if (!record)
        return;
    const float frequency = DefaultFrequency(*record);
    plat::audio::Channel& channel = record->Channel;
    SetUp3D(channel, x, z, minDistance, maxDistance);
    channel.SetVolume(volume);
    channel.SetFrequency(frequency + GetKernel()->RandomFloat(-pitchSpread, pitchSpread) * frequency);
    channel.SetPaused(false);
    SetOcclusion(channel, tunnel);
}

void CGameControl::PlayCrashSound(CVehicle* car, float strength, bool movable, bool breakable)
{
    // Compared with exactly zero, so whatever counts the cooldown down must end on 0 and not step
    // past it.
    if (!car || car->ImpactSoundCooldown != 0.0f)
        return;
    VMRKERNEL::CKernel* kernel = GetKernel();
    // Set before the sound is requested, so a failed play also blocks the next 0.4 to 0.6.
    car->ImpactSoundCooldown = kernel->RandomFloat(-0.1f, 0.1f) + 0.5f;
    // Strength 31000 gives 30000 / 60000 * 5 = 2.5, so level 2. The clamp catches strengths below
    // CRASH_BASE, which come out negative, and those from 61000 up, which would index past the
    // last sound.
    int32_t level =
        std::clamp(int32_t((strength - CRASH_BASE) / CRASH_SPAN * float(CRASH_LEVELS)), 0, CRASH_LEVELS - 1);
    if (breakable)
        level = std::min(level, 1);
    // Movable objects have a single sound, so the level matters only for walls.
    const int32_t sub = movable ? SOUND_MOVABLE_CRASH : SOUND_WALL_CRASH + level;
    SSoundRecord* record = GetSoundManager()->PlaySound(uint32_t(sub), true, false, GameSoundBank);
    if (!record)
        return;
    const bool local = car->DriverKind == DRIVER_LOCAL;
    float minDistance = 10.0f, maxDistance = 210.0f;
    if (local)
    {
        minDistance = movable ? 50.0f : 10.0f;
        maxDistance = movable ? 590.0f : 290.0f;
    }
    const b2Vec2 p = car->Body ? car->Body->GetPosition() : b2Vec2_zero;
    plat::audio::Channel& channel = record->Channel;
    SetUp3D(channel, p.x, p.y, minDistance, maxDistance);
    // Runs from half to full volume and peaks at 10000, still within level 0; beyond that only the
    // choice of sound marks a harder hit.
    channel.SetVolume(0.5f + 0.5f * std::min(strength / 10000.0f, 1.0f));
    channel.SetFrequency(DefaultFrequency(*record) * (1.0f + kernel->RandomFloat(-0.1f, 0.1f)));
    channel.SetPaused(false);
    SetOcclusion(channel, car->TunnelContacts != 0);
}
