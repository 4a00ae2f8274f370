/*
 * Turns what Box2D reports about touching fixtures into race rules for cars, track objects,
 * spectators, zones and walls. The four callbacks at the end sort a contact's two fixtures into an
 * SPair and pass it to the helper for that pairing. Begin and end of a contact raise and lower the
 * zone counters of a car, so both must apply the same tests or a counter drifts. PreSolve decides
 * anew in each step whether a contact acts, and PostSolve uses the solved impulse for knocks,
 * sounds, blood and breaking. Lasting results live in CGameControl, the vehicles, the track
 * objects and the proxies, because an SPair is rebuilt in each callback.
 */
#include "game/race/GameControl.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/EngineRoot.h"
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
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

namespace
{

// Collision-record kinds the contacts interpret.
constexpr uint32_t ZONE_LAYER_WALL = 0;
constexpr uint32_t ZONE_DIRT = 1;
constexpr uint32_t ZONE_BUMP = 3;
constexpr uint32_t ZONE_CHECKPOINT = 4;
constexpr uint32_t ZONE_MARKED = 5; // by mark: layer switch, tunnel, race lost, licence areas
constexpr uint32_t ZONE_GRAVEL = 6;
constexpr uint32_t ZONE_SOUND_CUE = 7;

// Marks are floats compared with ==. That is exact for these values, because small whole numbers
// have an exact float form.
constexpr float MARK_LAYER_SWITCH = 0.0f;
constexpr float MARK_TUNNEL = 1.0f;
constexpr float MARK_RACE_LOST = 2.0f;
constexpr float MARK_LICENSE_TARGET = 3.0f;
constexpr float MARK_LICENSE_BOUNDARY = 4.0f;

constexpr float DIRT_GRIP = 0.5f;
constexpr float GRAVEL_GRIP = 0.95f;
constexpr float ROAD_GRIP = 1.0f;
// Taken off the surface grip in proportion to a wheel's wetness, so wetness 0.5 costs 0.1.
constexpr float WET_GRIP_LOSS = 0.2f;
constexpr float DIRT_SHAKE = 0.04f;

// Added once per solver step for each acting contact of a local car, so ten steps along a wall add
// about 1.0: the total measures how long the car touched, not how often.
constexpr float HIT_PER_STEP = 0.1f; // per-lap hit total, per step of a contact
constexpr float CAR_RESTITUTION = 0.2f;
constexpr float NEAR_ON_THE_LINE = 30.0f; // m: cars of different draw levels still meet
constexpr float CAR_CONTACT_TIME = 1.0f;
constexpr float WALL_CONTACT_TIME = 0.1f;
constexpr float SCRAPE_SPEED = 20.0f; // m/s above which a wall brakes the car
constexpr float SCRAPE_BRAKE = 0.99f;

constexpr int32_t CONE_FLASH_SLOT = 31;
// A counted hit sets the cooldown to 1.0, and further hits are ignored until it is below 0.5.
// Knocking over several cones at once therefore costs one penalty.
constexpr float CONE_COOLDOWN = 1.0f;
constexpr float CONE_COOLDOWN_OPEN = 0.5f;
constexpr float CONE_PENALTY_SECONDS = 5.0f;

constexpr uint32_t THROWN_OBJECT_LIMIT = 1000;
// Impulse limits, compared with the solved normal impulse: above 20000 a breakable object gives
// way, above 10000 the crowd flash starts, above 1000 a crash is heard.
constexpr float BREAK_IMPULSE = 20000.0f;
constexpr float FLASH_IMPULSE = 10000.0f;
constexpr float CRASH_IMPULSE = 1000.0f;
constexpr float SPECTATOR_HIT_IMPULSE = 100.0f;
constexpr float SPECTATOR_STARTLE_IMPULSE = 20.0f;
constexpr uint32_t BLOOD_KEYS = 128;
constexpr float CARNAGE_WINDOW = 3.5f;

// The rules name the sounds of the game-sound bank by number.
constexpr int32_t SOUND_CAR_CRASH = 8;      // + level 0 to 10
constexpr int32_t SOUND_BUMP = 72;          // or 73
constexpr int32_t SOUND_KNOCKED_ASIDE = 74; // to 78
constexpr int32_t SOUND_RUN_OVER = 79;      // to 83

// What one fixture of a contact stands for: the entity of its body (a car,
// a proxy, or an entity no rule knows), else its zone, else a plain wall.
struct SSide
{
    // At most one of Car and Proxy is set, and then it is the same object as Entity. Record is
    // filled only when the body has no entity. The struct owns none of these.
    b2Fixture* Fixture = nullptr;
    VMRKERNEL::CEntity* Entity = nullptr;
    CVehicle* Car = nullptr;
    CLevel::SGenericProxy* Proxy = nullptr;
    SCollisionRecord* Record = nullptr;

    // An entity of an unknown type is still no wall, because Entity is set even when Car and Proxy
    // are both null.
    bool IsWall() const { return !Entity && !Record; }
    // The placed or spawned object behind a proxy that is no spectator.
    STrackObject* Object() const
    {
        // A spectator's proxy must not be cast to STrackObject, so callers get null for it, as
        // they do for cars, zones and walls.
        return Proxy && !Proxy->Spectator ? static_cast<STrackObject*>(Proxy->Object) : nullptr;
    }
    bool IsCone() const { return Proxy && !Proxy->Spectator && Proxy->SlalomGate; }
};

SSide Resolve(b2Fixture* fixture)
{
    SSide side;
    side.Fixture = fixture;
    // Box2D 2.4.1 keeps user data as a pointer-sized integer.
    side.Entity = reinterpret_cast<VMRKERNEL::CEntity*>(fixture->GetBody()->GetUserData().pointer);
    if (side.Entity)
    {
        // The type id must be checked before the downcast, since static_cast verifies nothing.
        const uint32_t type = side.Entity->GetTypeId();
        if (type == VEHICLE_TYPE_ID)
            side.Car = static_cast<CVehicle*>(side.Entity);
        else if (type == GENERIC_PROXY_TYPE_ID)
            side.Proxy = static_cast<CLevel::SGenericProxy*>(side.Entity);
        // Returns before the fixture's user data is read, so that of an entity is never taken for
        // a collision record.
        return side;
    }
    side.Record = reinterpret_cast<SCollisionRecord*>(fixture->GetUserData().pointer);
    return side;
}

// The two sides of a contact, sorted into the pairs the rules know.
struct SPair
{
    // Both sides are resolved in the constructor and keep the contact's fixture order. The methods
    // below only pick between them.
    SSide A, B;

    explicit SPair(b2Contact* contact)
        : A(Resolve(contact->GetFixtureA())), B(Resolve(contact->GetFixtureB()))
    {
    }

    bool HasEntity() const { return A.Entity || B.Entity; }
    bool TwoEntities() const { return A.Entity && B.Entity; }
    // The entity side and the other one of a pair with one entity, the
    // second fixture's entity first.
    const SSide& EntitySide() const { return B.Entity ? B : A; }
    // Mirrors EntitySide, so the two together cover both fixtures. They make sense only for a pair
    // with exactly one entity; callers test HasEntity and TwoEntities first.
    const SSide& OtherSide() const { return B.Entity ? A : B; }
    // A car and a proxy, either order.
    bool CarAndProxy(CVehicle*& car, CLevel::SGenericProxy*& proxy, const SSide*& proxySide) const
    {
        // The outputs are written only on a match. proxySide points into this SPair and must not
        // outlive it.
        if (A.Car && B.Proxy)
        {
            car = A.Car;
            proxy = B.Proxy;
            proxySide = &B;
            return true;
        }
        if (B.Car && A.Proxy)
        {
            car = B.Car;
            proxy = A.Proxy;
            proxySide = &A;
            return true;
        }
        return false;
    }
};

// With group 0 the category and mask bits decide what a fixture meets. A nonzero group shared by
// two fixtures would override those bits.
void SetGroupIndex(b2Fixture* fixture, int16_t group)
{
    if (!fixture)
        return;
    // Box2D takes a new filter from the next step; allowed inside a callback.
    b2Filter filter = fixture->GetFilterData();
    filter.groupIndex = group;
    fixture->SetFilterData(filter);
}

VELMOR::CWorld* EngineWorld()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->World : nullptr;
}

// A hit object shows the flash material for a moment.
void FlashObject(const STrackObject* object)
{
    VELMOR::CWorld* world = EngineWorld();
    if (object && object->Model && world)
        VELMOR::SetNodeMaterialSlot(world, object->Model, CONE_FLASH_SLOT, true, -1, 0);
}

// Overwrites the grip of each wheel, with the wetness of this moment worked in: dirt at 0.5 and
// wetness 0.5 gives 0.5 - 0.2 * 0.5 = 0.4. Wheel slots may be null.
void SetWheelGrips(CVehicle& car, float grip)
{
    for (SWheel* wheel : car.Wheels)
        if (wheel)
            wheel->GripFactor = grip - WET_GRIP_LOSS * wheel->Wetness;
}

// The first point of the contact in the world, or the bodies' midpoint
// when the manifold has none.
b2Vec2 ContactPoint(b2Contact* contact)
{
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    // Box2D leaves the world points unset when the manifold is empty, so the count must be checked
    // before points[0] is read.
    if (contact->GetManifold()->pointCount > 0)
        return manifold.points[0];
    return 0.5f * (contact->GetFixtureA()->GetBody()->GetPosition() +
                   contact->GetFixtureB()->GetBody()->GetPosition());
}

b2Vec2 CarPosition(const CVehicle& car)
{
    return car.Body ? car.Body->GetPosition() : b2Vec2_zero;
}

// Adds up the normal impulses of all contact points. A null impulse gives 0, since the loop
// condition tests the pointer first.
float NormalImpulseSum(const b2ContactImpulse* impulse)
{
    float sum = 0.0f;
    for (int32 i = 0; impulse && i < impulse->count; ++i)
        sum += impulse->normalImpulses[i];
    return sum;
}

int32_t RaceType(const CGameControl& race)
{
    return race.GameData ? race.GameData->Session.RaceType : RACE_NONE;
}

bool IsViewedCar(const CGameControl& race, const CVehicle* car)
{
    // The index range is checked before the array is indexed, so an unset or outdated ViewedCar
    // matches no car.
    return car && race.Vehicles && race.ViewedCar >= 0 && race.ViewedCar < race.CarCount &&
           car == &race.Vehicles[race.ViewedCar];
}

bool IsLocal(const CVehicle* car)
{
    // Accepts null, which lets PreSolve ask about an entity that is no car.
    return car && car->DriverKind == DRIVER_LOCAL;
}

// A slalom cone hit before its gate is passed, once the cooldown is open:
// a penalty of 5 s and the streak lost.
void HitCone(CGameControl& race, const CLevel::SGenericProxy& proxy)
{
    // The flash comes before the tests, so a cone lights up even when the hit costs nothing.
    FlashObject(static_cast<const STrackObject*>(proxy.Object));
    // Both indices are widened to 64 bits, so signed and unsigned values compare in the right
    // order. With gate 3 passed last, a cone of gate 3 is free and one of gate 4 counts.
    if (int64_t(proxy.GateIndex) <= int64_t(race.LastSlalomGate) ||
        race.ConeHitCooldown >= CONE_COOLDOWN_OPEN)
        return;
    ++race.ConesHit;
    race.ConeHitCooldown = CONE_COOLDOWN;
    race.StartBonusPopup(BONUS_PENALTY, 0, int32_t(CONE_PENALTY_SECONDS));
    race.BonusPopup.Short = 1;
    // Clamped at zero: with 3 s left, the penalty of 5 s leaves 0 and not -2.
    race.RemainingTime = std::max(race.RemainingTime - CONE_PENALTY_SECONDS, 0.0f);
    race.SlalomStreak = 0;
    // A replay repeats the hit but must not add it to the player's statistics a second time.
    if (!race.ReplayPlayback && race.GameData)
        ++race.GameData->Session.Statistics.FailedSlalomObstacles;
}

void BeginCarAndObject(CGameControl& race, CVehicle& car, const CLevel::SGenericProxy& proxy)
{
    // Set for spectators as well. The timers, flags and filter changes below are for objects only.
    car.InContact = 1;
    if (proxy.Spectator)
        return;
    auto* object = static_cast<STrackObject*>(proxy.Object);
    if (object)
    {
        if (IsLocal(&car) && object->Type && object->Type->Dynamic)
            race.PlayerHitDynamicObject = 1;
        if (proxy.SlalomGate)
            HitCone(race, proxy);
        // From now on it meets the level's walls too.
        SetGroupIndex(object->Fixture, 0);
        // Other spawned objects are marked for removal at the first touch. Breakable ones are left
        // out because they wait for PostSolveCarAndProxy, where the impulse is known.
        if (object->Type && object->Type->SpawnId1 != 0 && object->TypeId != BREAKABLE_OBJECT_TYPE_ID)
            object->RemoveFlag = object->HitPending = 1; // the level update takes it away
    }
    car.WallContactTimer = WALL_CONTACT_TIME;
}

void BeginTwoEntities(CGameControl& race, const SPair& pair, b2Contact* contact)
{
    if (pair.A.Car && pair.B.Car)
    {
        CVehicle& a = *pair.A.Car;
        CVehicle& b = *pair.B.Car;
        // Set for any two cars, whereas the timers and PlayerTouchedCar need at least one local
        // car.
        a.InContact = b.InContact = 1;
        if (!IsLocal(&a) && !IsLocal(&b))
            return;
        race.PlayerTouchedCar = 1;
        a.CarContactTimer = b.CarContactTimer = CAR_CONTACT_TIME;
        return;
    }
    CVehicle* car = nullptr;
    CLevel::SGenericProxy* proxy = nullptr;
    const SSide* proxySide = nullptr;
    if (pair.CarAndProxy(car, proxy, proxySide))
    {
        BeginCarAndObject(race, *car, *proxy);
        return;
    }
    if (pair.A.Proxy && pair.B.Proxy)
    {
        if (pair.A.Proxy->Spectator || pair.B.Proxy->Spectator)
        {
            // Here the filters of the touching fixtures themselves change. The objects below
            // change the fixture stored in the object instead.
            SetGroupIndex(contact->GetFixtureA(), 0);
            SetGroupIndex(contact->GetFixtureB(), 0);
            return;
        }
        // Two objects knocking together: cones flash, and both meet the
        // walls from now on.
        for (const SSide* side : {&pair.A, &pair.B})
        {
            STrackObject* object = side->Object();
            if (side->IsCone())
                FlashObject(object);
            if (object)
                SetGroupIndex(object->Fixture, 0);
        }
    }
}

void EnterSoundCueZone(CGameControl& race, const SCollisionRecord& record)
{
    // OverlapCount is the number of overlapped zones of a cue minus one. Entering one zone gives
    // 0, a second one 1; leaving them gives 0, then -1, and LeaveZone sets StopFlag at -1.
    int32_t mark = 0;
    if (!GetMarkInteger(record.Mark, mark))
        return;
    const auto id = uint32_t(mark);
    CLevel& level = race.Level;
    if (SSoundCue* cue = level.SoundCues.FindAs<SSoundCue>(id))
    {
        if (cue->StopFlag && cue->OverlapCount < 0)
        {
            // Left and fading out: entered again before it ended, it plays on.
            cue->StopFlag = 0;
            cue->OverlapCount = 0;
        }
        else
            ++cue->OverlapCount; // a second zone of the same cue starts nothing
        return;
    }
    SSoundCue* cue = NewSoundCue(level, id);
    if (!cue)
        return; // the pool is full: no cue
    const float* c = record.Corners;
    cue->Sound = mark;
    // The cue sits near the middle of the record's first three corners, stored as x, z pairs. 0.33
    // approximates a third: x values of 0, 30 and 60 give 29.7.
    cue->X = 0.33f * (c[0] + c[2] + c[4]);
    cue->Z = 0.33f * (c[1] + c[3] + c[5]);
    // Zero, not one, stands for the single zone just entered.
    cue->OverlapCount = 0;
}

void EnterMarkedZone(CGameControl& race, CVehicle& car, const SCollisionRecord& record)
{
    const bool license = (RaceType(race) & RACE_LICENSE) != 0;
    if (record.Mark == MARK_LAYER_SWITCH)
    {
        // A switch record with a nonzero Link changes no layer; MoveObjectLayer applies the same
        // test.
        if (record.Link != 0)
            return;
        // Targets 0 and 1 become draw layers 1 and 2. Higher ones set the halo layer instead,
        // counted from 1, so target 2 gives halo layer 1. The cap keeps the conversion to a signed
        // value in range.
        const uint32_t target = record.Layer;
        if (target < 2)
            car.SetDrawLayer(int32_t(target) + 1);
        else
            car.SetHaloDrawLayer(int32_t(std::min<uint32_t>(target - 1, INT32_MAX)));
    }
    else if (record.Mark == MARK_TUNNEL)
        ++car.TunnelContacts;
    else if (record.Mark == MARK_RACE_LOST)
    {
        // Only the player's own car loses the player's race.
        if (!IsLocal(&car) || race.PlayerFinished || !race.RaceRunning)
            return;
        // Set first, so that the loss already stands when FinishVehicle and Retire run.
        race.PlayerLost = 1;
        race.FinishVehicle(&car);
        car.Retire(false);
    }
    else if (record.Mark == MARK_LICENSE_TARGET && license)
        ++car.LicenseAreaContacts[0];
    else if (record.Mark == MARK_LICENSE_BOUNDARY && license)
        ++car.LicenseAreaContacts[1];
}

void EnterBump(CGameControl& race, CVehicle& car)
{
    // The draws come from BRand in this order, so replays and peers repeat them.
    const float s = car.BumpScale;
    // Picks a direction with at most one negative part. With a scale of 1, (6, 6) becomes (6, -6),
    // and the second test then sees -6 and leaves x alone; (3, 6) becomes (-3, 6), and (3, 3)
    // stays.
    float x = BRand::Range(2.5f * s, 7.5f * s);
    float y = BRand::Range(2.5f * s, 7.5f * s);
    if (x > 5.0f * s)
        y = -y;
    if (y > 5.0f * s)
        x = -x;
    // A zone has no solved impulse, so a fixed strength stands in for one.
    car.ImpactStrength = 1000.0f;
    car.StartKnock(x, y, 0.06f, 0.5f, 0.001f, true);
    const bool local = IsLocal(&car);
    const b2Vec2 p = CarPosition(car);
    race.PlayImpactSound(SOUND_BUMP + GetKernel()->RandomInt(0, 1), p.x, p.y, 10.0f, local ? 250.0f : 100.0f,
                         local ? 0.7f : 0.6f, 0.1f, car.TunnelContacts != 0);
}

void EnterZone(CGameControl& race, CVehicle& car, const SCollisionRecord& record)
{
    switch (record.Kind)
    {
    case ZONE_DIRT:
        // Zones can overlap, so contacts are counted and not flagged. The zone entered last sets
        // the grip, and LeaveZone works out from the counters what remains.
        ++car.DirtContacts;
        SetWheelGrips(car, DIRT_GRIP);
        car.ShakeDecaying = 0;
        car.BodyShake = DIRT_SHAKE;
        break;
    case ZONE_BUMP:
        EnterBump(race, car);
        break;
    case ZONE_CHECKPOINT:
        race.PassCheckpoint(&car, record.Mark);
        break;
    case ZONE_MARKED:
        EnterMarkedZone(race, car, record);
        break;
    case ZONE_GRAVEL:
        ++car.GravelContacts;
        SetWheelGrips(car, GRAVEL_GRIP);
        break;
    case ZONE_SOUND_CUE:
        // Other cars must not touch the cue counters, and LeaveZone makes the same check.
        if (IsLocal(&car))
            EnterSoundCueZone(race, record);
        break;
    // Kinds without a case, walls among them, need nothing on entry.
    default:
        break;
    }
}

// A layer switch moves an object onto the bridge (target 1) or under it (0).
void MoveObjectLayer(STrackObject& object, const SCollisionRecord& record)
{
    if (record.Kind != ZONE_MARKED || record.Mark != MARK_LAYER_SWITCH || record.Link != 0)
        return;
    // The render pass and the flag change together, because TouchesZoneOrWall and
    // PreSolveTwoEntities read the flag to decide what the object meets. It changes even when the
    // object has no model. Other layer values are ignored.
    if (record.Layer == 1)
    {
        if (object.Model)
            VELMOR::SetNodePassAndVisibility(object.Model, 5, true, VELMOR::NODE_ANY);
        object.Flags &= uint8_t(~TRACK_OBJECT_FLAG_HIDDEN_PASS);
    }
    else if (record.Layer == 0)
    {
        if (object.Model)
            VELMOR::SetNodePassAndVisibility(object.Model, 2, false, VELMOR::NODE_ANY);
        object.Flags |= TRACK_OBJECT_FLAG_HIDDEN_PASS;
    }
}

void LeaveZone(CGameControl& race, CVehicle& car, const SCollisionRecord& record)
{
    switch (record.Kind)
    {
    case ZONE_DIRT:
        // With two overlapping dirt zones the first exit takes the count from 2 to 1 and changes
        // nothing. The second reaches 0, and the grip becomes 0.95 if gravel remains, else 1.0,
        // each less the wetness loss.
        if (--car.DirtContacts != 0)
            break;
        // Grip returns only with the last such zone left.
        SetWheelGrips(car, car.GravelContacts > 0 ? GRAVEL_GRIP : ROAD_GRIP);
        car.ShakeDecaying = 1;
        break;
    case ZONE_GRAVEL:
        // Falls back to dirt grip when the car still stands in a dirt zone, the counterpart of the
        // case above.
        if (--car.GravelContacts == 0)
            SetWheelGrips(car, car.DirtContacts > 0 ? DIRT_GRIP : ROAD_GRIP);
        break;
    case ZONE_SOUND_CUE:
    {
        int32_t mark = 0;
        // The same tests as on entry, so a contact that raised no count lowers none.
        if (!IsLocal(&car) || !GetMarkInteger(record.Mark, mark))
            break;
        // The cue may be missing, for example when the pool was full on entry; then there is
        // nothing to count down.
        if (SSoundCue* cue = race.Level.SoundCues.FindAs<SSoundCue>(uint32_t(mark)))
            if (--cue->OverlapCount < 0)
                cue->StopFlag = 1; // the level's player fades it out
        break;
    }
    case ZONE_MARKED:
    {
        // The licence counters move only in a licence race, on leaving as on entering. Layer
        // switches and the race-lost mark keep no count and need no case here.
        const bool license = (RaceType(race) & RACE_LICENSE) != 0;
        if (record.Mark == MARK_TUNNEL)
            --car.TunnelContacts;
        else if (record.Mark == MARK_LICENSE_TARGET && license)
            --car.LicenseAreaContacts[0];
        else if (record.Mark == MARK_LICENSE_BOUNDARY && license)
            --car.LicenseAreaContacts[1];
        break;
    }
    default:
        break;
    }
}

// Whether the contact of an entity with a zone or wall acts in this step.
bool TouchesZoneOrWall(CGameControl& race, const SSide& entity, const SSide& other)
{
    const SCollisionRecord* record = other.Record;
    // Layer walls carry their level in Mark. An object under the bridge passes through walls
    // marked 0 and meets those above 0; one on the bridge does the reverse. A negative mark stops
    // both. Spectators skip this test, because Object() is null for them.
    if (const STrackObject* object = entity.Object(); object && record && record->Kind == ZONE_LAYER_WALL)
    {
        const bool lower = (object->Flags & TRACK_OBJECT_FLAG_HIDDEN_PASS) != 0;
        if (lower ? record->Mark == 0.0f : record->Mark > 0.0f)
            return false;
    }
    CVehicle* car = entity.Car;
    if (car && record && record->Kind == ZONE_LAYER_WALL)
    {
        // The same rule for cars, by draw level: at level 1 a wall marked 0 is ignored and one
        // marked 1 holds, while at level 2 it is the other way round.
        if (car->DrawLevel < 2 ? record->Mark == 0.0f : record->Mark > 0.0f)
            return false;
    }
    if (other.IsWall())
    {
        // The race flag lifts only plain walls where one of the two fixtures is an edge shape.
        // Other wall shapes and recorded layer walls still hold.
        const SRaceInfo* info = race.GameData ? race.GameData->Session.CurrentRace : nullptr;
        if (info && (info->Flags & RACE_FLAG_NO_EDGE_COLLISIONS) &&
            (entity.Fixture->GetType() == b2Shape::e_edge || other.Fixture->GetType() == b2Shape::e_edge))
            return false;
    }
    // On an open track a finished car may run on through walls and zones. On a closed loop it
    // stays held by them.
    if (car && car->Finished && !race.Level.ClosedLoop)
        return false;
    return true;
}

bool PreSolveTwoEntities(CGameControl& race, const SPair& pair, b2Contact* contact)
{
    if (pair.A.Car && pair.B.Car)
    {
        CVehicle& a = *pair.A.Car;
        CVehicle& b = *pair.B.Car;
        // Noted before the layer test, so the cars know of each other even when the contact is
        // then switched off.
        a.TouchingCar = &b;
        b.TouchingCar = &a;
        // The gap runs along the racing line. Cars on different draw levels collide only within 30
        // m of each other there, which keeps a car on a bridge from hitting one below that is at
        // another part of the lap.
        const float gap = WrapLapDistance(a.LineDistance - b.LineDistance, race.Level.RacingLineLength);
        const bool near = a.DrawLevel == b.DrawLevel || std::fabs(gap) <= NEAR_ON_THE_LINE;
        if (a.Retired || b.Retired || !near)
            return false;
        contact->SetRestitution(CAR_RESTITUTION);
        // Comes after the early return, so cars that pass through each other add no hits.
        if (IsLocal(&a) || IsLocal(&b))
            race.LapHits += HIT_PER_STEP;
        return true;
    }
    if (pair.A.Proxy && pair.B.Proxy)
    {
        // A spectator has no removal timer: its contacts always stay.
        if (pair.A.Proxy->Spectator || pair.B.Proxy->Spectator)
            return true;
        // An object whose removal timer is running no longer pushes other objects, and one such
        // object is enough to switch the contact off.
        const STrackObject* a = pair.A.Object();
        const STrackObject* b = pair.B.Object();
        return !((a && a->RemovalTimer != 0.0f) || (b && b->RemovalTimer != 0.0f));
    }
    CVehicle* car = nullptr;
    CLevel::SGenericProxy* proxy = nullptr;
    const SSide* proxySide = nullptr;
    if (pair.CarAndProxy(car, proxy, proxySide))
    {
        const STrackObject* object = proxySide->Object();
        if (!object)
            return true; // spectators stand on every layer
        // A lower object is skipped by cars at level 2, an upper one by cars below level 2.
        const bool lower = (object->Flags & TRACK_OBJECT_FLAG_HIDDEN_PASS) != 0;
        return !(lower ? car->DrawLevel == 2 : car->DrawLevel < 2);
    }
    // Pairs with an entity of unknown type keep their normal collision.
    return true;
}

// The crowd index of a spectator's proxy in the dynamic crowd, or false.
bool FindSpectatorIndex(const CLevel& level, const CLevel::SGenericProxy* proxy, uint32_t& index)
{
    // The map is keyed by crowd index, so finding the index for a proxy means walking its values.
    // On failure index keeps its old value.
    for (uint32_t i = 0; i < level.SpectatorProxies.GetCount(); ++i)
        if (level.SpectatorProxies.ValueAt(i) == proxy)
        {
            index = level.SpectatorProxies.KeyAt(i);
            return true;
        }
    return false;
}

void SpawnBlood(CGameControl& race, CVehicle& car, const b2Body& body)
{
    VELMOR::CWorld* world = EngineWorld();
    VELMOR::CParticleManager* particles = world ? VELMOR::GetParticleManager(world) : nullptr;
    VELMOR::SParticleEmitter* blood =
        particles ? VELMOR::FindParticleEmitterByName(particles, "z_blood") : nullptr;
    // The key is a number carried in a pointer, never dereferenced. The added 1 keeps it from
    // being null: BloodEffects 0 to 127 gives keys 1 to 128.
    const auto key = reinterpret_cast<const void*>(uintptr_t(race.BloodEffects + 1));
    if (blood)
    {
        // The keys go round: the oldest stain of this key makes room.
        if (VELMOR::SParticleEmitter* old =
                VELMOR::FindParticleEmitterByKey(particles, blood->Key, key, true))
            VELMOR::RemoveParticleEmitter(particles, old);
        if (VELMOR::SParticleEmitter* copy = VELMOR::SpawnParticleEmitter(particles, blood, false, key))
        {
            // The physics plane's y is the world's z, so the body position fills the first and
            // third parts, and 0.1 is the height.
            const float at[4] = {body.GetPosition().x, 0.1f, body.GetPosition().y, 1.0f};
            for (int k = 0; k < 4; ++k)
                copy->Position[k] = at[k];
        }
    }
    // Advances even when no emitter was found. After 127 it returns to 0, so at most 128 stains
    // exist under these keys.
    race.BloodEffects = int32_t(uint32_t(race.BloodEffects + 1) % BLOOD_KEYS);
    if (car.DriverKind < DRIVER_COMPUTER)
        car.TyreTint = 1.0f;
}

// PostSolveCarAndProxy calls this only while the proxy is not Down, so setting Down also keeps one
// spectator from being hit again in the next step.
void HitSpectator(CGameControl& race, CVehicle& car, CLevel::SGenericProxy& proxy, float impulse)
{
    CLevel& level = race.Level;
    VMRKERNEL::CKernel* kernel = GetKernel();
    ILevelCrowd* crowd = race.GetLevelCrowd();
    uint32_t index = 0;
    const bool known = FindSpectatorIndex(level, &proxy, index);
    b2Body* body = known ? level.SpectatorBodies.FindAs<b2Body>(index) : nullptr;
    const b2Vec2 p = CarPosition(car);
    const bool tunnel = car.TunnelContacts != 0;
    // Without a body even a strong hit goes on to the startle test below, which needs only a known
    // index and a crowd.
    if (body && impulse > SPECTATOR_HIT_IMPULSE)
    {
        if (kernel->RandomInt(0, 100) < 50)
            SpawnBlood(race, car, *body);
        if (race.ZombieHitCooldown == 0.0f)
        {
            race.PlayImpactSound(SOUND_RUN_OVER + kernel->RandomInt(0, 4), p.x, p.y, 10.0f, 250.0f, 1.0f,
                                 0.15f, tunnel);
            race.ZombieHitCooldown = kernel->RandomFloat(0.4f, 1.0f);
        }
        // About one hit in five knocks the spectator aside: Down gets a timer, the crowd entry
        // stays active, and the carnage count is not touched. BRand decides this, while the
        // kernel's generator picks blood and sounds.
        if (int32_t(BRand::NextFloat() * 100.0f) < 20)
        {
            proxy.Down = 1;
            proxy.DownTimer = BRand::Range(0.1f, 0.6f);
            if (kernel->RandomInt(0, 100) < 20)
                race.PlayImpactSound(SOUND_KNOCKED_ASIDE + kernel->RandomInt(0, 4), p.x, p.y, 10.0f, 250.0f,
                                     0.6f, 0.15f, tunnel);
            return;
        }
        // A body can hold several fixtures, and each has its own filter.
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            SetGroupIndex(f, 0);
        proxy.Down = 1;
        if (crowd)
            crowd->SetSpectatorActive(index, false);
        if (IsLocal(&car))
        {
            // A timer at zero means a new series. Each hit restarts the 3.5 s, so hits at 0, 3 and
            // 6 seconds count as one series of three.
            if (race.CarnageWindowTimer == 0.0f)
            {
                race.CarnageCount = 1;
                race.CarnagePopUpTimer = 0.0f;
            }
            else
                ++race.CarnageCount;
            race.CarnageWindowTimer = CARNAGE_WINDOW;
        }
        return;
    }
    if (impulse > SPECTATOR_STARTLE_IMPULSE && known && crowd)
    {
        const int32_t sheet = crowd->GetSpectatorSheet(index);
        // Sheets 1 and 2 are left as they are, so repeated light touches do not set the sheet
        // again.
        if (sheet != 1 && sheet != 2)
            crowd->SetSpectatorSheet(index, 1);
    }
}

void PostSolveCarAndProxy(CGameControl& race, CVehicle& car, CLevel::SGenericProxy& proxy, b2Contact* contact,
                          const b2ContactImpulse* impulse)
{
    // Uses the first contact point alone, unlike the mean for two cars and the sum for walls.
    const float i = impulse && impulse->count > 0 ? impulse->normalImpulses[0] : 0.0f;
    const b2Vec2 p = ContactPoint(contact);
    if (i > FLASH_IMPULSE && IsViewedCar(race, &car))
        race.CrowdFlashTime = GetKernel()->RandomFloat(0.1f, 1.0f);
    // Points from the contact towards the car. The first amplitude grows with the impulse: 8000
    // gives 0.1, and from 16000 on it stays at 0.2.
    const b2Vec2 from = CarPosition(car) - p;
    // Second amplitude 0.1: half of 0.2.
    car.StartKnock(from.x, from.y, std::min(i / 80000.0f, 0.2f), 0.2f, 0.004f, false);
    bool movable = false;
    bool breakable = false;
    if (STrackObject* object = proxy.Spectator ? nullptr : static_cast<STrackObject*>(proxy.Object))
    {
        movable = object->Type && object->Type->Mass != 0.0f && !proxy.SlalomGate;
        breakable = object->TypeId == BREAKABLE_OBJECT_TYPE_ID;
        // The count limit stops further breaking once 1000 spawned objects exist; the object then
        // stays whole.
        if (breakable && i > BREAK_IMPULSE && race.Level.SpawnedObjectCount < THROWN_OBJECT_LIMIT)
        {
            object->RemoveFlag = object->HitPending = 1;
            const float hx = std::cos(car.LookAheadHeading);
            const float hz = std::sin(car.LookAheadHeading);
            // Each component has its own draw, so pieces scatter around the car's heading. An
            // impulse of 30000 allows a speed of up to 30 per axis before the heading's share. The
            // order of the draws matters for repeatable results.
            object->ThrownVelocity[0] = BRand::Range(0.0f, 1.0f) * hx * i * 0.001f;
            object->ThrownVelocity[1] = BRand::Range(0.0f, 1.0f) * hz * i * 0.001f;
        }
    }
    else if (proxy.Spectator && !proxy.Down)
        HitSpectator(race, car, proxy, i);
    if (i > CRASH_IMPULSE)
        race.PlayCrashSound(&car, i, movable, breakable);
}

void PostSolveTwoCars(CGameControl& race, CVehicle& a, CVehicle& b, b2Contact* contact,
                      const b2ContactImpulse* impulse)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    // Without angular damping the spin from the hit is not slowed until a damping is set again.
    if (a.Body)
        a.Body->SetAngularDamping(0.0f);
    if (b.Body)
        b.Body->SetAngularDamping(0.0f);
    const int32 count = impulse ? impulse->count : 0;
    // The mean over no points is no impulse.
    const float i = count > 0 ? NormalImpulseSum(impulse) / float(count) : 0.0f;
    if (i > FLASH_IMPULSE && (IsViewedCar(race, &a) || IsViewedCar(race, &b)))
        race.CrowdFlashTime = kernel->RandomFloat(0.1f, 1.0f);
    const b2Vec2 p = ContactPoint(contact);
    // Reaches its cap of 0.12 at an impulse of 4800. Both cars get the same strength, each with
    // its own direction away from the contact point.
    const float k = std::min(i / 40000.0f, 0.12f);
    for (CVehicle* car : {&a, &b})
    {
        const b2Vec2 from = CarPosition(*car) - p;
        car->StartKnock(from.x, from.y, k, 0.5f, 0.004f, true);
    }
    // The contact is solved again in each step, so a cooldown limits the sound. It is kept on the
    // car of the contact's first fixture.
    if (!(i > 2000.0f) || a.ImpactSoundCooldown != 0.0f)
        return;
    a.ImpactSoundCooldown = kernel->RandomFloat(-0.1f, 0.1f) + 0.5f;
    // Spreads impulses from 2000 to 32000 over the levels 0 to 10. An impulse of 17000 gives 5.5,
    // cut to level 5, which is sound 13. The cap catches 32000 and above, which would reach 11.
    const int32_t level = std::min(int32_t((i - 2000.0f) / 30000.0f * 11.0f), 10);
    const bool local = IsLocal(&a) || IsLocal(&b);
    // Light crashes with no local car stay silent; level 3 starts at about 10200. The cooldown set
    // above still runs.
    if (!local && level < 3)
        return;
    // The volume factor rises with the impulse, from 0.6 at 2000 to 1.0 at 10000 and above.
    race.PlayImpactSound(SOUND_CAR_CRASH + level, p.x, p.y, 10.0f, local ? 450.0f : 250.0f,
                         0.5f + 0.5f * std::min(i / 10000.0f, 1.0f), 0.1f, a.TunnelContacts != 0);
}

void PostSolveCarAndWall(CGameControl& race, CVehicle& car, b2Contact* contact,
                         const b2ContactImpulse* impulse)
{
    // The sum over all points, so a flat hit on two points counts in full.
    const float i = NormalImpulseSum(impulse);
    if (i > 8000.0f)
    {
        // The knock strength reaches its cap of 0.15 at an impulse of 15000.
        const b2Vec2 from = CarPosition(car) - ContactPoint(contact);
        car.StartKnock(from.x, from.y, std::min(i / 100000.0f, 0.15f), 0.2f, 0.005f, false);
    }
    // Written in every solved step, also for weak contacts, so it holds the latest impulse and not
    // the strongest.
    car.ImpactStrength = i;
    if (i > CRASH_IMPULSE)
        race.PlayCrashSound(&car, i, false, false);
}

} // namespace

void CGameControl::BeginContact(b2Contact* contact)
{
    const SPair pair(contact);
    // Without an entity on either side there is no one the rules apply to.
    if (!pair.HasEntity())
        return;
    if (pair.TwoEntities())
    {
        BeginTwoEntities(*this, pair, contact);
        return;
    }
    const SSide& entity = pair.EntitySide();
    const SSide& other = pair.OtherSide();
    // Zones are handled whether or not the race is running, so the counters are already right at
    // the start and match the later exits.
    if (other.Record)
    {
        if (entity.Car)
            EnterZone(*this, *entity.Car, *other.Record);
        else if (STrackObject* object = entity.Object())
            MoveObjectLayer(*object, *other.Record);
        return;
    }
    // A plain wall; a sensor box (an object that does not collide) does nothing.
    if (other.Fixture->IsSensor())
        return;
    if (CVehicle* car = entity.Car)
    {
        car->InContact = 1;
        car->WallContactTimer = WALL_CONTACT_TIME;
        // Applied once, when the contact begins: 30 m/s drops to 29.7. Sliding on along the same
        // wall costs no more here.
        if (car->Body && car->Body->GetLinearVelocity().Length() > SCRAPE_SPEED)
            car->Body->SetLinearVelocity(SCRAPE_BRAKE * car->Body->GetLinearVelocity());
    }
    else if (entity.IsCone())
        FlashObject(entity.Object());
}

void CGameControl::PreSolve(b2Contact* contact, const b2Manifold*)
{
    // Nothing meets anything before the start; but in a rolling start the
    // cars already drive, and walls that let them through would leave a car
    // off the road for good, short of the line that starts the race: the
    // walls and zones hold, at no cost to the lap, and the cars still pass
    // through each other and the objects.
    const SPair pair(contact);
    if (!RaceRunning)
    {
        // The tests run from left to right: TouchesZoneOrWall needs a pair with exactly one
        // entity, which the checks before it ensure. Box2D enables a contact again before each
        // PreSolve, so the choice must be made in every step.
        if (!RollingStart || !pair.HasEntity() || pair.TwoEntities() ||
            !TouchesZoneOrWall(*this, pair.EntitySide(), pair.OtherSide()))
            contact->SetEnabled(false);
        return;
    }
    if (!pair.HasEntity())
        return;
    bool acts = true;
    if (pair.TwoEntities())
        acts = PreSolveTwoEntities(*this, pair, contact);
    else
    {
        const SSide& entity = pair.EntitySide();
        acts = TouchesZoneOrWall(*this, entity, pair.OtherSide());
        // Only what the player's car really touches costs the perfect lap.
        if (acts && IsLocal(entity.Car))
            LapHits += HIT_PER_STEP;
    }
    // Switching the contact off affects this step only; the fixtures still count as touching, and
    // EndContact still comes when they part.
    if (!acts)
        contact->SetEnabled(false);
}

void CGameControl::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    const SPair pair(contact);
    if (pair.HasEntity())
    {
        CVehicle* car = nullptr;
        CLevel::SGenericProxy* proxy = nullptr;
        const SSide* proxySide = nullptr;
        // The order does not matter for the result, as the three pairings exclude each other. Two
        // proxies, or a proxy against a wall, need no reaction to the impulse.
        if (pair.A.Car && pair.B.Car)
            PostSolveTwoCars(*this, *pair.A.Car, *pair.B.Car, contact, impulse);
        else if (pair.CarAndProxy(car, proxy, proxySide))
            PostSolveCarAndProxy(*this, *car, *proxy, contact, impulse);
        else if (!pair.TwoEntities() && pair.EntitySide().Car)
            PostSolveCarAndWall(*this, *pair.EntitySide().Car, contact, impulse);
    }
    // Runs for every solved contact, including those without an entity.
    EmitImpactSparks(contact);
}

void CGameControl::EndContact(b2Contact* contact)
{
    // Must come before the early return below, so that emitters are stopped for contacts between
    // two entities too.
    StopImpactEmitters(contact);
    const SPair pair(contact);
    if (pair.TwoEntities() || !pair.HasEntity())
        return;
    const SSide& entity = pair.EntitySide();
    const SSide& other = pair.OtherSide();
    // Only cars count their zones. An object moved by a layer switch keeps its new layer on
    // leaving, and InContact is not cleared here.
    if (entity.Car && other.Record)
        LeaveZone(*this, *entity.Car, *other.Record);
}
