#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"
#include "game/level/LevelSettings.h"
#include "game/level/SoundCue.h"

#include <box2d/b2_world_callbacks.h>

namespace VELMOR
{
struct SCrowdMember;
struct SModel;
} // namespace VELMOR
class b2World;
struct SCollisionRecord;
struct SGridSlot;
struct SLevelSpline;
struct SRacingLineSample;

class CLevel;

// What the level needs of the world's crowd manager: the spectators of the
// track's crowd triangles and, for the dynamic crowd, their places. The
// crowd lives in the engine's world; the race connects it.
class ILevelCrowd
{
public:
    // A spectator standing on the triangle, or null when none can be added.
    virtual VELMOR::SCrowdMember* AddSpectator(const float corners[3][3], float scale) = 0;
    // Appends a (variant, percentage) pair to the spectator's appearance mix.
    virtual void AddSpectatorVariant(VELMOR::SCrowdMember* spectator, uint8_t variant, uint8_t percentage) = 0;
    // The crowd's one-time set-up before the dynamic crowd gets its bodies.
    virtual void BuildCrowd() = 0;
    virtual uint32_t GetSpectatorCount() const = 0;
    virtual VELMOR::SCrowdMember* GetSpectator(uint32_t index) = 0;
    // The spectator's centre in the physics plane and its heading.
    virtual void GetSpectatorPlacement(uint32_t index, float& x, float& z, float& angle) = 0;

    // What the dynamic crowd's update reads and sets of a spectator (by its
    // crowd index) and of the crowd.
    virtual bool IsSpectatorWalking(uint32_t index) = 0;
    virtual void SetSpectatorWalking(uint32_t index, bool walking) = 0;
    // Sheet numbers count the crowd atlases in the order the track script added them.
    virtual int32_t GetSpectatorSheet(uint32_t index) = 0;
    virtual void SetSpectatorSheet(uint32_t index, int32_t sheet) = 0;
    // Run over: the spectator no longer counts as standing.
    virtual void SetSpectatorActive(uint32_t index, bool active) = 0;
    virtual uint32_t GetSpectatorIndexWord(uint32_t index) = 0;
    // The spectator's sprite follows its body (and is marked as moved).
    virtual void MoveSpectator(uint32_t index, float x, float z, float angle) = 0;
    // The points the spectators walk towards in this frame, in the physics plane.
    virtual uint32_t GetCrowdPointCount() = 0;
    virtual void GetCrowdPoint(uint32_t index, float& x, float& z) = 0;

protected:
    ~ILevelCrowd() = default;
};

// What the level needs of the race entity that embeds it. The race lives
// above game/level, so the level owns this interface and the race
// implements it; each later level issue adds the race values it reads.
class ILevelRace
{
public:
    // The level the race embeds.
    virtual CLevel& GetRaceLevel() = 0;
    // Set once the race's loader thread has finished.
    virtual bool IsRaceLoaded() const = 0;
    // The race's physics world (made afresh at every reset), or null.
    virtual b2World* GetPhysicsWorld() = 0;
    // The world's crowd, or null when the race has none.
    virtual ILevelCrowd* GetLevelCrowd() = 0;
    // The race's ambient sound bank ("ambient.fsb"); -1 while none is loaded.
    virtual int32_t GetAmbientBank() const { return -1; }

    // What the level update reads of the race and asks of it.
    // The car the camera follows: its body's position in the physics plane;
    // false when the race has no car.
    virtual bool GetViewedCarPosition(float& x, float& z) = 0;
    virtual float GetViewedCarSpeed() = 0; // km/h
    // The local player's car's speed value (km/h); false without one.
    virtual bool GetPlayerCarSpeed(float& speed) = 0;
    virtual float GetRaceClock() = 0; // s since the reset
    // Set while the intro banner shows: the crowd stands still.
    virtual bool IsCrowdFrozen() = 0;
    // The race's cue operation: a new cue under the id, or the existing one moved.
    virtual SSoundCue* PlaySoundCue(const float position[3], uint32_t id, int32_t sound, float height,
                                    float randomLow, float randomHigh, float targetVolume) = 0;

    // What the environment update reads of the race, once per displayed
    // frame (and GetRaceClock, which moves the rain's drift). Without a race
    // connected: a race at its start, live, running.
    // Seconds since the start, for the day-time change.
    virtual float GetElapsedRaceTime() const { return 0.0f; }
    virtual bool IsReplayPlayback() const { return false; }
    virtual bool IsRacePaused() const { return false; }
    virtual bool HasPlayerLost() const { return false; }
    // 0 with the car at the centre of the helicopter's view, 1 at or beyond its edge.
    virtual float GetHelicopterFrameOffset() const { return 0.0f; }
    // The race's effects sound bank; -1 while none is loaded.
    virtual int32_t GetEffectsBank() const { return -1; }

protected:
    ~ILevelRace() = default;
};

// The level of the race registered under ENTITY_KEY_GAMECONTROL, or null
// when no race entity (or one that is no ILevelRace) is registered.
CLevel* FindRaceLevel();
// The race entity itself, or null likewise.
ILevelRace* FindLevelRace();

constexpr uint32_t LEVEL_TRACK_NAME_SIZE = 64;
constexpr uint32_t LEVEL_TEXT_SIZE = 128;
constexpr uint32_t LEVEL_PARTICLES_SCRIPT_SIZE = 512;
constexpr uint32_t LEVEL_CHECKPOINT_MAX = 32;
constexpr uint32_t LEVEL_CHECKPOINT_MARKER_MAX = 16;
constexpr uint32_t LEVEL_FLASH_SPRITES = 10;

// The track of one race: what the track file, the track scripts and the
// level graphics set up, and what the level update keeps while the race
// runs. The race entity embeds one for the program's life; it is filled at
// every race start and emptied by UnloadLevel at every race exit.
class CLevel : public b2RayCastCallback
{
public:
    // The user data of the level's Box2D bodies; defined with the collision build.
    struct SGenericProxy;

    CLevel();
    virtual ~CLevel();
    CLevel(const CLevel&) = delete;
    CLevel& operator=(const CLevel&) = delete;

    // The level's ray cast: the racing-line analysis's inner and outer
    // probes, by RayProbeMode, and the sensors they cross.
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override;

    char TrackName[LEVEL_TRACK_NAME_SIZE] = {}; // the track file's base name
    ILevelRace* OwnerRace = nullptr;
    SLevelSpline* ReplayCamera = nullptr;           // REPLAY_CAMERA
    SLevelSpline* HelicopterCamera = nullptr;       // HELICOPTER_CAMERA
    SLevelSpline* SlalomSpline = nullptr;           // SLALOM_SPLINE
    SLevelSpline* RoadCenter = nullptr;             // ROAD_CENTER
    SLevelSpline* RacingLine = nullptr;             // RACING_LINE
    SRacingLineSample* RacingLineSamples = nullptr; // one per metre, owned
    float RacingLineLength = 0.0f;                  // the sample count is this truncated
    int32_t ShownGridLayerCount = 0;
    int32_t FilledGridSlotCount = 0; // one past the highest slot SetGridSlot filled
    int32_t GridSlotCount = 0;
    SGridSlot* GridSlots = nullptr;  // owned
    SGridSlot** RaceOrder = nullptr; // by race progress; each of the four orders has one entry per slot
    SGridSlot** TrackOrder = nullptr;
    SGridSlot** FinishOrder = nullptr;
    SGridSlot** ResultsOrder = nullptr;
    int32_t FinishOrderCount = 0;
    int32_t ResultsOrderCount = 0;

    // Checkpoints taken from the collision records.
    int32_t CheckpointCount = 0;
    float CheckpointParams[LEVEL_CHECKPOINT_MAX] = {}; // nearest RACING_LINE parameter
    float CheckpointValues[LEVEL_CHECKPOINT_MAX] = {};
    float CheckpointCentres[LEVEL_CHECKPOINT_MAX][4] = {};
    int32_t CheckpointMarkerCounts[LEVEL_CHECKPOINT_MAX] = {};
    VELMOR::SModel* CheckpointMarkers[LEVEL_CHECKPOINT_MAX][LEVEL_CHECKPOINT_MARKER_MAX] = {};

    VELMOR::SModel* FlashSprite = nullptr; // "FlashLight.dds"
    float FlashTimer = 0.0f;
    uint8_t FlashPlayed = 0;
    VELMOR::SModel* FlashSprites[LEVEL_FLASH_SPRITES] = {}; // "FlashLight2.dds", sizes 2 to 11
    float FlashTimers[LEVEL_FLASH_SPRITES] = {};
    uint8_t FlashActive[LEVEL_FLASH_SPRITES] = {};

    float RainLevel = 0.0f;
    float RainIntensity = 0.0f;
    float RainHoldTime = 0.0f;
    float RainIntensityTarget = 0.0f;
    uint8_t ClosedLoop = 0; // first and last racing-line samples under 5 m apart
    uint8_t RainFlag = 0;
    uint8_t EnableDynamicCrowd = 0;

    // Ray-cast state of the level's Box2D callback.
    uint8_t RayHit = 0;
    uint8_t RayLayer = 0;
    uint8_t RayProbeMode = 0;
    float RayHitPoint[2] = {};
    SCollisionRecord* RaySensor = nullptr;
    float RaySensorFraction = 0.0f;

    float TrackBounds[4] = {};  // minimum x, minimum z, maximum x, maximum z
    float TrackDiagonal = 0.0f; // at least 400
    float TrackCentre[2] = {};
    SLevelSettings Settings;
    uint8_t RacingLineAnalysed = 0;

    // Weather and the helicopter camera's blink.
    uint8_t BlinkFlag = 0; // the helicopter camera's blink (the environment)
    float LightningTimer = 0.0f;
    float ThunderCountdown = 0.0f;
    float FlashBrightness = 0.0f;
    float FlashDecay = 0.0f;
    float BlinkTimer = 0.0f; // time left of the flicker, or until the next one
    float BlinkValue = 0.0f; // grain strength of the current flicker
    uint8_t SecondFlash = 0;

    // Maps; UnloadLevel frees what they hold unless said otherwise.
    CSortedMap NamedSplines;             // HashName(name as stored) -> SLevelSpline
    CSortedMap WallBodies;               // wall edge chains' static bodies (the race's world owns them)
    CSortedMap CellBodies;               // collision polygons' bodies, one per 200 m cell (likewise)
    CSortedMap DynamicObjectBodies;      // creation serial -> STrackObject with a body, not owned
    CSortedMap SpectatorBodies;          // crowd index -> body of the dynamic crowd (the world owns it)
    CSortedMap SpectatorProxies;         // crowd index -> the body's SGenericProxy, owned
    CSortedMap CollisionRecords;         // file index -> SCollisionRecord
    CSortedMap TrackObjectTypes;         // HashName(type name) -> STrackObjectType
    CSortedMap CrowdAtlases;             // atlas count when added -> SCrowdAtlas
    CSortedMap PlacedObjects;            // file index -> STrackObject
    CSortedMap SpawnedObjects;           // spawn sequence -> STrackObject
    CSortedMap StripGroups;              // group index -> SStripGroup
    CSortedMap TrafficSources;           // definition order -> STrafficSource
    CSortedMap CornerIndicators;         // creation order -> SCornerIndicator, owned
    uint32_t SkippedCollisionShapes = 0; // walls and triangles Box2D would refuse
    CSortedMap SoundCues;                // cue id -> SSoundCue of the pool below
    CSoundCuePool SoundCuePool;          // the cue map's records
    uint32_t NextDynamicBodyKey = 0;     // creation serial of the dynamic objects' bodies
    uint32_t SpawnedObjectCount = 0;     // objects spawned since the last restart (pieces among them)
    uint32_t PreparedPieceCount = 0;     // pieces the breakable objects hold for their break

    char RaceName[LEVEL_TEXT_SIZE] = {};
    char CityName[LEVEL_TEXT_SIZE] = {};
    char CityIconName[LEVEL_TEXT_SIZE] = {};
    float LimitCameraLow = 0.0f;
    float LimitCameraHigh = 0.0f;
    uint8_t DisableAutoIndicators = 0;
    float ForceCameraAngle = 0.0f;
    char AdditionalParticlesScript[LEVEL_PARTICLES_SCRIPT_SIZE] = {};
    uint32_t DirtColour = 0; // 0xRRGGBB
    uint8_t EnableDayTimeChange = 0;
    SLightingSettings TargetLighting;   // the day-time change blends towards it
    float DayTimeChangeDuration = 0.0f; // s
    float DayTimeChangeOffset = 0.0f;   // s
    CSortedMap Lamps;                   // lamp model instances, key and value the same
    float LampState = 0.0f;             // the day factor last applied to the lamps

    // Samples of a race left before it finished loading, which the reset
    // forgets: freed by the next load or the destructor.
    SRacingLineSample* KeptRacingLineSamples = nullptr;
};

// Puts the run-time values back to their start values.
void ResetLevelSettings(CLevel& level);
// Frees everything a race loaded into the level and resets it; safe on an
// empty level and twice in a row.
void UnloadLevel(CLevel& level);
// Removes the placed and spawned track objects (models, fixtures, bodies in
// the race's world) and frees them; the types stay.
void FreeTrackObjects(CLevel& level);
// Frees the racing-line samples, the kept ones too, and forgets them.
void FreeRacingLineSamples(CLevel& level);
// Frees the grid slots and the four orders; no slots afterwards.
void FreeGridSlots(CLevel& level);
