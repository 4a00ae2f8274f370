/*
 * Advances a level by one step of a race and can also put it back to its starting state. A step
 * runs the weather, then breaks hit objects, then moves or removes the dynamic ones, then handles
 * the crowd, traffic and sound cues, all through fields and sorted maps of the shared CLevel.
 * Box2D bodies hold the ground positions, with the body's y used as the world's z, and each part
 * copies them to models, emitters or spectators. Loops that remove map entries advance only past
 * the entries they keep. Much here depends on the owning race, so its absence is checked.
 */
#include "game/level/LevelUpdate.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Quaternion.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/SoundCue.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/level/Traffic.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float PI = 3.14159265358979f;
constexpr float GRAVITY = 9.81f;
// Volume per second: a cue takes two seconds to go from silence to 1.0.
constexpr float CUE_FADE_PER_SECOND = 0.5f;
constexpr int32_t ACHIEVEMENT_QUIET_AMBIENCE = 40;

CGameData* FindGameData()
{
    // Gives null when the entity under that key is not a CGameData, so callers must test the
    // result.
    return dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
}

const SRaceInfo* CurrentRaceInfo()
{
    const CGameData* data = FindGameData();
    return data ? data->Session.CurrentRace : nullptr;
}

b2World* LevelWorld(CLevel& level)
{
    return level.OwnerRace ? level.OwnerRace->GetPhysicsWorld() : nullptr;
}

VELMOR::CParticleManager* FindParticles()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root && root->World ? VELMOR::GetParticleManager(root->World) : nullptr;
}

void ViewedCarPosition(CLevel& level, float& x, float& z)
{
    // Without a race the position stays at the origin, so callers have defined values to work
    // with.
    x = z = 0.0f;
    if (level.OwnerRace)
        level.OwnerRace->GetViewedCarPosition(x, z);
}

float DrawWeatherIntensity(const SRaceInfo& race)
{
    // Interpolates between the race's two limits: with 0.4 and 0.9, a draw of 0.5 gives 0.65.
    const float u = BRand::NextFloat();
    return race.MinWeatherIntensity + u * (race.MaxWeatherIntensity - race.MinWeatherIntensity);
}

void PlayThunder(CLevel& level)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    // Two draws pick the sound: about half the time it stays 30, otherwise 29 and 28 share the
    // rest about equally.
    int32_t sound = 30;
    if (kernel->RandomInt(0, 100) >= 50)
        sound = kernel->RandomInt(0, 100) < 50 ? 29 : 28;
    if (!level.OwnerRace)
        return;
    const float height = VELMOR::GetCameraManager()->Position[1];
    // The thunder is placed over the viewed car but at the camera's height.
    float position[3] = {0.0f, height, 0.0f};
    ViewedCarPosition(level, position[0], position[2]);
    level.OwnerRace->PlaySoundCue(position, uint32_t(sound), sound, height, 3.0f, 3.0f, 1.0f);
}

void UpdateWeather(CLevel& level, float dt, const SRaceInfo& race)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    // The decay is taken off once per step: at 0.02 a flash of 1.0 lasts about 50 steps. With both
    // values at zero, as after a restart, the brightness never drops below zero and nothing is
    // triggered.
    level.FlashBrightness -= level.FlashDecay;
    if (level.FlashBrightness < 0.0f)
    {
        level.FlashBrightness = 0.0f;
        if (level.SecondFlash)
        {
            // The flag is cleared first so that a strike repeats only once. The repeat is shorter:
            // a decay of 0.02 becomes 0.03, about 34 steps instead of 50.
            level.SecondFlash = 0;
            level.FlashBrightness = 1.0f;
            level.FlashDecay *= 1.5f;
        }
    }
    if (level.ThunderCountdown > 0.0f)
    {
        level.ThunderCountdown -= dt;
        if (level.ThunderCountdown <= 0.0f)
        {
            // A negative countdown means that no thunder is pending, so the sound plays once per
            // strike.
            level.ThunderCountdown = -1.0f;
            PlayThunder(level);
        }
    }
    // Lightning needs heavy rain. The undrawn value of -1 also fails this test, so no strike comes
    // on the first step of a race.
    if (level.RainIntensity > 0.8f)
    {
        level.LightningTimer -= dt;
        if (level.LightningTimer <= 0.0f)
        {
            level.LightningTimer = kernel->RandomFloat(4.0f, 20.0f);
            // The thunder follows its flash by 1 to 3 seconds. The next strike is at least 4
            // seconds away, so this countdown runs out before another one replaces it.
            level.ThunderCountdown = kernel->RandomFloat(1.0f, 3.0f);
            level.FlashBrightness = 1.0f;
            level.FlashDecay = kernel->RandomFloat(0.02f, 0.04f);
            level.SecondFlash = kernel->RandomInt(0, 100) < 20 ? 1 : 0;
        }
    }
    // Exactly -1 marks an intensity not drawn yet, as ResetLevelForRestart leaves it. The first
    // value is taken at once, and the target is set equal to it so that the rain holds steady for
    // the first 10 to 60 seconds.
    if (level.RainIntensity == -1.0f)
    {
        level.RainIntensity = DrawWeatherIntensity(race);
        level.RainHoldTime = 10.0f + 50.0f * BRand::NextFloat();
        level.RainIntensityTarget = level.RainIntensity;
    }
    else
    {
        level.RainIntensity =
            VELMOR::SmoothApproach(level.RainIntensity, level.RainIntensityTarget, dt, 0.5f);
        level.RainHoldTime -= dt;
        if (level.RainHoldTime <= 0.0f)
        {
            // Only the target jumps; the intensity itself glides there over the following steps.
            level.RainIntensityTarget = DrawWeatherIntensity(race);
            level.RainHoldTime = 10.0f + 50.0f * BRand::NextFloat();
        }
    }
    // A second, slower smoothing: each step closes 1% of the gap, so after 100 steps about 63% of
    // a sudden change has come through.
    level.RainLevel += (level.RainIntensity - level.RainLevel) * 0.01f;
}

void SetObjectPass(VELMOR::SModel* model, uint8_t flags)
{
    // Pass 2 goes with invisible and pass 5 with visible; a piece's pass has to be set again here
    // because its flags decide it.
    if (flags & TRACK_OBJECT_FLAG_HIDDEN_PASS)
        VELMOR::SetNodePassAndVisibility(model, 2, false, VELMOR::NODE_ANY);
    else
        VELMOR::SetNodePassAndVisibility(model, 5, true, VELMOR::NODE_ANY);
}

// Two pairs of pieces, the second pair 0.5 higher, thrown with the object.
void BreakObject(CLevel& level, STrackObject& object)
{
    const float a = object.Body->GetAngle();
    const b2Vec2 p = object.Body->GetPosition();
    // Half a unit along the body's own direction, so the pieces of a pair end up one unit apart
    // whatever way the object faces.
    const b2Vec2 along(0.5f * std::cos(a), 0.5f * std::sin(a));
    const b2Vec2 velocity =
        object.Body->GetLinearVelocity() + b2Vec2(object.ThrownVelocity[0], object.ThrownVelocity[1]);
    for (uint32_t k = 0; k < BREAKABLE_OBJECT_PIECES; ++k)
    {
        // Odd and even k take opposite sides, while the integer k / 2 picks the height: 0.1 for
        // pieces 0 and 1, 0.6 for 2 and 3.
        const b2Vec2 at = k % 2 ? p - along : p + along;
        STrackObject* piece = TakeBrokenPiece(level, object, k, at.x, at.y, a, 0.1f + 0.5f * float(k / 2));
        // A piece that can't be had is left out and the others are still thrown.
        if (!piece)
            continue;
        if (piece->Body)
            piece->Body->SetLinearVelocity(velocity); // wakes the body unless it is zero
        if (piece->Fixture)
        {
            b2Filter filter = piece->Fixture->GetFilterData();
            // With group 0 Box2D decides collisions by the category and mask bits alone, instead
            // of by a shared group index.
            filter.groupIndex = 0;
            piece->Fixture->SetFilterData(filter);
        }
        if (piece->Model)
            SetObjectPass(piece->Model, piece->Flags);
    }
}

void UpdateHits(CLevel& level, float dt)
{
    // Pieces join the map behind the objects walked here: the walk ends
    // where the map ended when it began, and reads by index, so a growing
    // map moves nothing it holds.
    const uint32_t count = level.DynamicObjectBodies.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        STrackObject* object = level.DynamicObjectBodies.ValueAtAs<STrackObject>(i);
        object->RemovalTimer = std::max(object->RemovalTimer - dt, 0.0f);
        if (!object->HitPending)
            continue;
        // The body is required because BreakObject takes the place, angle and speed of the pieces
        // from it. Other types just have their hit cleared below, so each hit is handled once.
        if (object->TypeId == BREAKABLE_OBJECT_TYPE_ID && object->Body && object->Type)
            BreakObject(level, *object);
        object->HitPending = 0;
    }
}

// Fills the unscaled rotation. Types that may rotate build up their orientation from step to step
// and ignore the body's angle; the others are only turned about the vertical by that angle.
void ObjectRotation(STrackObject& object, const STrackObjectType& type, const b2Body& body, SMatrix44& m)
{
    SQuat q{object.Orientation[0], object.Orientation[1], object.Orientation[2], object.Orientation[3]};
    if (type.AllowRotation)
    {
        const b2Vec2 v = body.GetLinearVelocity();
        const float s = v.Length();
        // The same 0.01 * s serves as the roll angle in radians for this step: a speed of 50 turns
        // the object by 0.5.
        object.RolledDistance += 0.01f * s;
        // A resting object has no direction of motion, and dividing by its speed would fail; it
        // keeps its last orientation.
        if (s != 0.0f)
        {
            // Rolls about the horizontal axis across its motion.
            const float half = -0.01f * s * 0.5f, sine = std::sin(half);
            const SQuat turn{v.y / s * sine, 0.0f, -v.x / s * sine, std::cos(half)};
            SQuat turned;
            MultiplyQuaternions(turned, q, turn);
            // The stored quaternion is multiplied again on each moving step, so it is brought back
            // to unit length to stop rounding errors from growing into a distorted matrix.
            const float n = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z +
                                      turned.w * turned.w);
            if (n > 0.0f)
                q = SQuat{turned.x / n, turned.y / n, turned.z / n, turned.w / n};
            object.Orientation[0] = q.x;
            object.Orientation[1] = q.y;
            object.Orientation[2] = q.z;
            object.Orientation[3] = q.w;
        }
        MakeMatrixFromQuaternion(m, q);
    }
    else
    {
        const float a = body.GetAngle(), c = std::cos(a), sn = std::sin(a);
        m = SMatrix44{};
        // The rows are the object's axes: its x axis becomes (cos a, 0, sin a), matching the
        // body's angle once Box2D's y is read as z.
        m.m[0] = c;
        m.m[2] = sn;
        m.m[5] = 1.0f;
        m.m[8] = -sn;
        m.m[10] = c;
    }
}

// Needs both Type and Body, which UpdateDynamicObjects checks before the call.
void MoveObject(STrackObject& object, float dt)
{
    const STrackObjectType& type = *object.Type;
    const b2Body& body = *object.Body;
    SMatrix44& m = object.Matrix;
    ObjectRotation(object, type, body, m);
    // The unscaled up component: the height needs no division by the scale.
    const float up = m.m[5];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[4 * row + col] *= type.Scale;
    const b2Vec2 p = body.GetPosition();
    // Raises a tilted object according to how far its up axis has turned. Upright, up is 1 and the
    // height is just Lift; upside down, up is -1 and the full Offset * Scale is added, for
    // instance 1.2 for an offset of 1.2 at scale 1.
    const float h = object.Lift - (up - 1.0f) * type.Offset * type.Scale * 0.5f;
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[12] = p.x;
    m.m[13] = h;
    m.m[14] = p.y;
    m.m[15] = 1.0f;
    if (object.Model)
        VELMOR::SetModelMatrix(object.Model, &object.Matrix);
    else if (object.Emitter)
    {
        const float at[4] = {p.x, h, p.y, 1.0f};
        for (int i = 0; i < 4; ++i)
            object.Emitter->Position[i] = at[i];
    }
    // Lowered after the matrix is written, so the change shows at the next step. The fall has a
    // steady rate: a piece lifted by 0.6 comes down in about 0.06 seconds.
    if (object.Lift > 0.0f)
        object.Lift = std::max(object.Lift - GRAVITY * dt, 0.0f);
}

// Takes flagged objects out of the simulation and applies drag to the rest before writing their
// matrices. Removal does not delete the object itself, only its body and its map entry.
void UpdateDynamicObjects(CLevel& level, float dt)
{
    CSortedMap& map = level.DynamicObjectBodies;
    for (uint32_t i = 0; i < map.GetCount();)
    {
        STrackObject* object = map.ValueAtAs<STrackObject>(i);
        if (object->RemoveFlag)
        {
            map.Remove(map.KeyAt(i)); // the next object moves up to i
            if (object->Model)
                object->Model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
            if (b2World* world = LevelWorld(level); world && object->Body)
                world->DestroyBody(object->Body);
            // Destroying a body also destroys its fixtures, so both pointers must go, or later
            // code would use freed memory.
            object->Body = nullptr;
            object->Fixture = nullptr;
            object->RemoveFlag = 0;
            continue;
        }
        ++i;
        b2Body* body = object->Body;
        if (!body || !object->Type)
            continue;
        // Sleeping bodies are passed over because the calls below wake what they touch, and
        // nothing would ever come to rest.
        if (body->IsAwake() && body->GetType() == b2_dynamicBody)
        {
            // Scaling by the mass makes the slowing independent of it: with Inertia 0.5, a speed
            // of 10 loses 5 units per second squared. The spin uses a coefficient 0.2 lower, here
            // 0.3, but never less than 0.1.
            const float mass = body->GetMass(), c = object->Type->Inertia;
            body->ApplyForce(-c * mass * body->GetLinearVelocity(), body->GetPosition(), true);
            body->ApplyTorque(-std::max(c - 0.2f, 0.1f) * mass * body->GetAngularVelocity(), true);
        }
        MoveObject(*object, dt);
    }
}

// The nearest of the crowd's points of the frame within 100 units.
bool FindCrowdTarget(ILevelCrowd& crowd, const b2Vec2& p, b2Vec2& target)
{
    // Distances are compared squared, so this is 100 units. The test is strict: a point exactly at
    // the limit is ignored, and of two equally near points the first wins.
    float best = 10000.0f;
    bool found = false;
    const uint32_t n = crowd.GetCrowdPointCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        float x = 0.0f, z = 0.0f;
        crowd.GetCrowdPoint(i, x, z);
        const float d = (x - p.x) * (x - p.x) + (z - p.y) * (z - p.y);
        if (d < best)
        {
            best = d;
            target.Set(x, z);
            found = true;
        }
    }
    return found;
}

// Steers one walking spectator by force and torque on its body, choosing the behaviour from its
// sheet number and the nearest crowd point.
void WalkSpectator(CLevel& level, ILevelCrowd& crowd, uint32_t index, b2Body& body)
{
    const b2Vec2 p = body.GetPosition();
    int32_t sheet = crowd.GetSpectatorSheet(index);
    b2Vec2 target;
    if (!FindCrowdTarget(crowd, p, target))
    {
        // With no point in range, a spectator on sheet 3 or above drops to sheet 0 and its body is
        // put to sleep; sheet 0 is also where a new gait is drawn once a point comes near.
        if (sheet >= 3)
        {
            crowd.SetSpectatorSheet(index, 0);
            body.SetLinearVelocity(b2Vec2_zero);
            body.SetAngularVelocity(0.0f);
            body.SetAwake(false);
        }
        return;
    }
    b2Vec2 d = target - p;
    d.Normalize();
    const uint32_t word = crowd.GetSpectatorIndexWord(index);
    const bool strolling = sheet == 5 || sheet == 6;
    // The index word gives spectators different paces. A word of 40 gives 40 % 35 + 15 = 20,
    // doubled to 40 when not strolling, and a turning gain of 40 % 3 + 2 = 3.
    float speed = float(word % 35) + 15.0f;
    if (!strolling)
        speed *= 2.0f;
    const bool frozen = level.OwnerRace && level.OwnerRace->IsCrowdFrozen();
    // Sheets 1 and 2 and a frozen crowd get no push, but the position is still passed on at the
    // end, so the spectator stays with a body that moves for other reasons.
    if (sheet != 1 && sheet != 2 && !frozen)
    {
        const float a = body.GetAngle();
        if (body.GetType() == b2_dynamicBody)
        {
            body.SetAwake(true);
            body.ApplyForce(speed * b2Vec2(std::cos(a), -std::sin(a)), body.GetPosition(), true);
        }
        const float gain = strolling ? 0.5f : float(word % 3) + 2.0f;
        // The reference angle is the one at which the push above points directly away from the
        // crowd point: for a point along +x it is PI / 2 + PI / 2 = PI, and the force direction is
        // then (-1, 0).
        body.ApplyTorque(gain * VELMOR::WrapAngleDifference(a, std::atan2(d.x, d.y) + PI / 2.0f), true);
        if (sheet == 0)
        {
            // One in five gets the slow sheet 5; the remainder is split evenly between 7 and 8,
            // about 40% each. The new sheet affects the speed from the next step on.
            if (int32_t(BRand::NextFloat() * 100.0f) < 20)
                sheet = 5;
            else
                sheet = BRand::NextFloat() < 0.5f ? 7 : 8;
            crowd.SetSpectatorSheet(index, sheet);
        }
    }
    crowd.MoveSpectator(index, body.GetPosition().x, body.GetPosition().y, body.GetAngle());
}

void UpdateDynamicCrowd(CLevel& level, float dt)
{
    ILevelCrowd* crowd = level.OwnerRace ? level.OwnerRace->GetLevelCrowd() : nullptr;
    b2World* world = LevelWorld(level);
    if (!crowd || !world)
        return;
    VELMOR::CParticleManager* particles = FindParticles();
    // Looked up once for the whole walk. Without particles or that emitter the splatter is
    // skipped, but fallen spectators are still removed.
    VELMOR::SParticleEmitter* splatter =
        particles ? VELMOR::FindParticleEmitterByName(particles, "z_splatter") : nullptr;
    for (uint32_t i = 0; i < level.SpectatorBodies.GetCount();)
    {
        // Read before any removal, because the index is the key in both maps and position i holds
        // another spectator afterwards.
        const uint32_t index = level.SpectatorBodies.KeyAt(i);
        b2Body* body = level.SpectatorBodies.ValueAtAs<b2Body>(i);
        auto* proxy = level.SpectatorProxies.FindAs<CLevel::SGenericProxy>(index);
        if (proxy && proxy->Down)
        {
            if (proxy->DownTimer > 0.0f)
            {
                proxy->DownTimer -= dt;
                crowd->MoveSpectator(index, body->GetPosition().x, body->GetPosition().y, body->GetAngle());
            }
            // A separate test and not an else, so a timer that runs out in this step ends the
            // spectator in the same step.
            if (proxy->DownTimer <= 0.0f)
            {
                // Every splatter is a copy of its own (no user pointer to find it by).
                if (VELMOR::SParticleEmitter* copy =
                        splatter ? VELMOR::SpawnParticleEmitter(particles, splatter, false, nullptr)
                                 : nullptr)
                {
                    const float at[4] = {body->GetPosition().x, 0.1f, body->GetPosition().y, 1.0f};
                    for (int k = 0; k < 4; ++k)
                        copy->Position[k] = at[k];
                }
                // Walking is switched off, then the body and proxy are freed and both map entries
                // dropped, so no later step can reach either pointer.
                crowd->SetSpectatorWalking(index, false);
                world->DestroyBody(body);
                delete proxy;
                level.SpectatorProxies.Remove(index);
                level.SpectatorBodies.Remove(index); // the next spectator moves up to i
                continue;
            }
        }
        else if (crowd->IsSpectatorWalking(index))
            WalkSpectator(level, *crowd, index, *body);
        ++i;
    }
}

// Runs for a cue without a channel, both at its first start and whenever UpdateCue has cleared the
// channel for a repeat.
void StartCue(CLevel& level, SSoundCue& cue)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    CSoundManagerPC* sounds = GetSoundManager();
    ILevelRace* race = level.OwnerRace;
    const int32_t bank = race ? race->GetAmbientBank() : -1;
    const int32_t variation = cue.Sound == 31 ? kernel->RandomInt(0, 2) : 0;
    // Sounds 6 to 10 recur: they get loop count 0 and a timer of 3 to 8 seconds, after which
    // UpdateCue lets them start again. The others get loop count -1 and a timer of -1, which
    // UpdateCue reads as no timer.
    if (cue.Sound >= 6 && cue.Sound <= 10)
    {
        sounds->SetLoopCount(uint32_t(cue.Sound), 0, bank);
        cue.Timer = kernel->RandomFloat(3.0f, 8.0f);
    }
    else
    {
        sounds->SetLoopCount(uint32_t(cue.Sound), -1, bank);
        cue.Timer = -1.0f;
    }
    float speed = 0.0f;
    // Tested before playback, so the unlock does not depend on getting a channel.
    if ((cue.Sound == 6 || cue.Sound == 9) && race && race->GetPlayerCarSpeed(speed) && speed < 1.0f)
        if (CGameData* data = FindGameData())
            data->UnlockAchievement(ACHIEVEMENT_QUIET_AMBIENCE);
    SSoundRecord* record = sounds->PlaySound(uint32_t(cue.Sound + variation), true, false, bank);
    if (!record)
        return; // tried again at the next step
    cue.Channel = record->Channel;
    float vx = 0.0f, vz = 0.0f;
    ViewedCarPosition(level, vx, vz);
    // UpdateCue keeps this distance to the viewed car. A cue at x = 30 with the car at 10 stores
    // 20, and is heard at 70 once the car reaches 50. A repeat measures it anew from the cue's own
    // place.
    cue.OffsetX = cue.X - vx;
    cue.OffsetZ = cue.Z - vz;
    const plat::audio::Vector position{cue.X, cue.Height, cue.Z};
    cue.Channel.Set3DAttributes(&position, nullptr);
    cue.Channel.Set3DMinMaxDistance(cue.MinDistance, cue.MaxDistance);
    // Silent until UpdateCue sets the faded volume at the next step; unpausing comes last so that
    // nothing is heard from a wrong place or at full volume.
    cue.Channel.SetVolume(0.0f);
    cue.Channel.SetPaused(false);
}

// False when the cue has ended and was released.
bool UpdateCue(CLevel& level, SSoundCue& cue, float dt)
{
    bool playing = false;
    cue.Channel.IsPlaying(&playing);
    if (playing)
    {
        float vx = 0.0f, vz = 0.0f;
        ViewedCarPosition(level, vx, vz);
        const plat::audio::Vector position{vx + cue.OffsetX, cue.Height, vz + cue.OffsetZ};
        cue.Channel.Set3DAttributes(&position, nullptr);
    }
    if (!cue.StopFlag)
    {
        cue.Volume = std::min(cue.Volume + CUE_FADE_PER_SECOND * dt, cue.TargetVolume);
        // The comparison is exact, as -1 is only a marker.
        if (cue.Timer != -1.0f)
        {
            cue.Timer -= dt;
            if (cue.Timer < 0.0f)
            {
                // Held at zero while the sound is still playing, so the next step falls below zero
                // again and repeats the check until playback has ended.
                cue.Timer = 0.0f;
                if (!playing)
                    cue.Channel = plat::audio::Channel(); // starts again at the next step
            }
        }
        // A negative value means no time limit. When a limit runs out, the cue is only flagged,
        // and the fade-out begins at the next step.
        if (cue.RandomTime >= 0.0f)
        {
            cue.RandomTime -= dt;
            if (cue.RandomTime < 0.0f)
                cue.StopFlag = 1;
        }
    }
    else
        cue.Volume = std::max(cue.Volume - CUE_FADE_PER_SECOND * dt, 0.0f);
    // Sounds 28 to 30, the ones PlayThunder picks, ignore the fade and play at 2.0; their Volume
    // still runs in the background and decides when they are released.
    cue.Channel.SetVolume(cue.Sound >= 28 && cue.Sound <= 30 ? 2.0f : cue.Volume);
    // The fade-out is clamped at zero, so the exact comparison is reached.
    return !(cue.StopFlag && cue.Volume == 0.0f);
}

void UpdateSoundCues(CLevel& level, float dt)
{
    CSortedMap& cues = level.SoundCues;
    for (uint32_t i = 0; i < cues.GetCount();)
    {
        SSoundCue* cue = cues.ValueAtAs<SSoundCue>(i);
        // A cue started in this step gets its first fade and position update in the next one.
        if (!HasChannel(cue->Channel))
            StartCue(level, *cue);
        else if (!UpdateCue(level, *cue, dt))
        {
            cues.Remove(cues.KeyAt(i)); // the next cue moves up to i
            // Released only after its map entry is gone, so the map never holds a record that the
            // pool may hand out again.
            level.SoundCuePool.Release(cue);
            continue;
        }
        ++i;
    }
}

} // namespace

void UpdateLevel(CLevel& level, float dt)
{
    // For other weather values the flash, thunder and rain fields are left as they are.
    if (const SRaceInfo* race = CurrentRaceInfo(); race && race->Weather == 1)
        UpdateWeather(level, dt, *race);
    // Hits come before movement, so pieces that join the map here are moved and get their matrices
    // in the same step.
    UpdateHits(level, dt);
    UpdateDynamicObjects(level, dt);
    if (level.EnableDynamicCrowd)
        UpdateDynamicCrowd(level, dt);
    UpdateLevelTraffic(level, dt);
    UpdateSoundCues(level, dt);
}

void FreeSoundCues(CLevel& level)
{
    // The map holds pointers to pooled records, so they go back to the pool before the entries are
    // cleared.
    for (uint32_t i = 0; i < level.SoundCues.GetCount(); ++i)
        level.SoundCuePool.Release(level.SoundCues.ValueAtAs<SSoundCue>(i));
    level.SoundCues.Clear();
    // Room again for the next race's cues, so that none of them allocates.
    level.SoundCues.Reserve(SOUND_CUE_POOL_SIZE);
}

void ResetLevelForRestart(CLevel& level)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    ClearLevelTraffic(level);
    FreeSoundCues(level);
    // Spawned objects exist only for the running race and are deleted; placed ones belong to the
    // track, so below they are kept and just reset.
    for (uint32_t i = 0; i < level.SpawnedObjects.GetCount(); ++i)
    {
        STrackObject* object = level.SpawnedObjects.ValueAtAs<STrackObject>(i);
        RemoveTrackObject(level, *object);
        delete object;
    }
    level.SpawnedObjects.Clear();
    level.SpawnedObjectCount = 0;
    level.PreparedPieceCount = 0;
    for (uint32_t i = 0; i < level.PlacedObjects.GetCount(); ++i)
    {
        STrackObject& object = *level.PlacedObjects.ValueAtAs<STrackObject>(i);
        object.RolledDistance = 0.0f;
        object.RemoveFlag = 0;
        object.HitPending = 0;
        object.Lift = 0.0f;
        object.RemovalTimer = 0.0f;
        object.ThrownVelocity[0] = object.ThrownVelocity[1] = 0.0f;
        FreeUnbrokenPieces(level, object);
        // The bodies go with the race's world; the rebuild makes new ones
        // and new proxies, so these would only leak.
        delete object.Proxy;
        object.Proxy = nullptr;
        object.Fixture = nullptr;
        object.Body = nullptr;
    }
    // These maps refer to bodies of the old world and must be empty before the rebuild fills them;
    // dynamic keys count from zero again.
    level.CellBodies.Clear();
    level.DynamicObjectBodies.Clear();
    level.NextDynamicBodyKey = 0;
    level.WallBodies.Clear();
    DestroyLevelProxies(level);

    level.BlinkFlag = 0;
    level.BlinkTimer = kernel->RandomFloat(1.0f, 8.0f);
    level.BlinkValue = 0.0f;
    level.LightningTimer = kernel->RandomFloat(4.0f, 20.0f);
    level.SecondFlash = 0;
    // Zero brightness with zero decay keeps the sky dark until the first strike sets both.
    level.FlashBrightness = 0.0f;
    level.ThunderCountdown = -1.0f;
    level.FlashDecay = 0.0f;
    const SRaceInfo* race = CurrentRaceInfo();
    // Starts at a drawn level so that rain does not have to build up from nothing. The -1 below
    // makes UpdateWeather draw its own first intensity, independent of this one.
    level.RainLevel = level.RainFlag && race ? DrawWeatherIntensity(*race) : 0.0f;
    level.RainIntensity = -1.0f;
}
