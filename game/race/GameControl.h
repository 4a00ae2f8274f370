#pragma once
#include <box2d/box2d.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/kernel/Entity.h"
#include "engine/kernel/MathTypes.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/Hge.h"
#include "game/level/Level.h"
#include "game/race/RaceCrowd.h"
#include "game/vehicle/ControlSample.h"
#include "game/vehicle/VehicleRace.h"

class CGameData;
class CInputManager;
class CReplayBuffer;
class HGE_Animation;
class HGE_Sprite;
class IRaceMenus;
class IRaceNetwork;
struct SSoundRecord;
struct SCarInfo;
struct SRaceInfo;
struct SRaceSession;

namespace plat::audio
{
class Channel;
}

namespace VELMOR
{
class CRenderView;
struct SModel;
struct SVideo;
} // namespace VELMOR

// Box2D's debug renderer over the engine's debug lines. The race makes one
// with its world and never attaches it, so nothing is drawn.
class vmrDebugDraw2D : public b2Draw
{
public:
    static constexpr uint32_t COLOR_ALPHA = 0xFF000000u;
    static constexpr int32_t CIRCLE_SEGMENTS = 16;
    static constexpr float SOLID_CIRCLE_HEIGHT = 0.05f;

    explicit vmrDebugDraw2D(VELMOR::CRenderView* view, uint32_t flags);

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                         const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform&) override {}
    // Box2D 2.4.1 added this as pure; the race draws no points.
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}

    static uint32_t PackColor(const b2Color& color);

    VELMOR::CRenderView* View = nullptr; // the view whose debug lines take the lines; none draws nothing

private:
    void Line(const b2Vec2& a, const b2Vec2& b, float height, uint32_t color);
    void Circle(const b2Vec2& center, float radius, float height, const b2Color& color);
};

// Hands the race world's contacts to the owner entity's contact operations.
class CContactListener : public b2ContactListener
{
public:
    explicit CContactListener(VMRKERNEL::CEntity* owner) : Owner(owner) {}

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    VMRKERNEL::CEntity* Owner = nullptr; // not owned; none ignores every contact
};

constexpr int32_t RACE_SECTOR_MAX = 16;
constexpr int32_t RACE_BEND_SIGN_MODELS = 36; // 12 signs, 3 instances each
constexpr int32_t RACE_WET_REFLECTION_MODELS = 6;
constexpr int32_t RACE_INTRO_SPRITES = 3;
constexpr int32_t RACE_CHAT_LINES = 5;
constexpr int32_t RACE_CHAT_LINE_SIZE = 256;
constexpr int32_t RACE_SPLAT_SLOTS = 16;
constexpr int32_t RACE_DISPLAY_PAIRS = 16;
constexpr int32_t RACE_STREAK_RESULTS = 16;
constexpr int32_t RACE_PHOTO_GATES = 32;
constexpr int32_t RACE_HUD_TEXTURES = 8;
constexpr int32_t RACE_HUD_SPRITES = 36;
constexpr int32_t RACE_BEND_INDICATOR_SLOTS = 4;
constexpr int32_t RACE_PHOTOS = 3; // photo gates 1 to 3
constexpr uint8_t RACE_MESSAGE_LEFT = 146;
constexpr float RACE_CAMERA_SNAP = -123.0f;
constexpr float RACE_CAMERA_DISTANCE = 70.0f;
constexpr float RACE_CAMERA_DISTANCE_LARGE = 150.0f;
constexpr float RACE_LARGE_TRACK_DIAGONAL = 800.0f; // m
constexpr uint32_t RACE_DEBUG_DRAW_FLAGS = 3;       // shapes and joints

// One race of a streak event as the finish records it.
struct SStreakResult
{
    int32_t FinishIndex = 0; // the player's index in the finish order
    float Time = 0.0f;       // elapsed race time at the finish
    int32_t PerfectDrifts = 0;
};

// A distance along the lap brought into (-L/2, L/2] for a lap of length L
// by one remainder; unchanged when the lap has no length.
float WrapLapDistance(float distance, float lapLength);

// The shared bonus pop-up's kinds.
enum EBonusKind : int32_t
{
    BONUS_NONE = 0,
    BONUS_OVERTAKE = 1,
    BONUS_PENALTY = 2,
    BONUS_TIME = 3,
    BONUS_PHOTO = 4,
    BONUS_SLIPSTREAM = 5,
    BONUS_PERFECT_LAP = 6,
    BONUS_PERFECT_RACE = 7,
};

// One pop-up shared by the bonus kinds: the latest bonus shows.
struct SBonusPopup
{
    uint8_t Active = 0;
    uint8_t Short = 0;  // 1.5 s with the short background
    float Timer = 0.0f; // seconds shown
    float Start = 0.0f; // race clock when it started
    float Scale = 1.0f; // 1.5 for a time bonus (its fly-up timer)
    int32_t Points = 0;
    int32_t Value = 0; // seconds of a time bonus or a penalty
    int32_t Kind = BONUS_NONE;
};

// The slalom streak's pop-up; the count is the race's slalom streak.
struct SSlalomPopup
{
    uint8_t Active = 0;
    float Timer = 0.0f;
    int32_t Money = 0; // what the streak paid
};

class CGameControl;

// Told at the end of every race step that ran, the replay's fast-forward
// past the banner included, before a restart or replay request is served.
// The game has none; a test hashes the race there.
class IRaceStepObserver
{
public:
    virtual ~IRaceStepObserver() = default;
    virtual void OnRaceStep(const CGameControl& race) = 0;
};

// The race: one entity under ENTITY_KEY_GAMECONTROL, made the first time a
// race is started and reused for every later race. Between races it idles
// with Stopped set; Update never asks the kernel to remove it.
class CGameControl : public VMRKERNEL::CEntity, public ILevelRace, public IVehicleRace
{
public:
    CGameControl();
    ~CGameControl() override;
    CGameControl(const CGameControl&) = delete;
    CGameControl& operator=(const CGameControl&) = delete;

    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    // Contact operations of the race world (PhysicsContacts.cpp): the rules
    // of cars, walls, zones, track objects and spectators. Box2D calls them
    // inside the world's step, so they make, destroy, move or disable no body.
    void BeginContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    void EndContact(b2Contact* contact) override;
    // Impact effects of contacts (ImpactEffects.cpp): sparks and debris at
    // the end of every PostSolve, stopped first by every EndContact; a 3D
    // one-shot sound of the game-sound bank at (x, z); a car's crash against
    // a wall, an object or a spectator of the given strength.
    virtual void EmitImpactSparks(b2Contact* contact);
    virtual void StopImpactEmitters(b2Contact* contact);
    virtual void PlayImpactSound(int32_t subSound, float x, float z, float minDistance, float maxDistance,
                                 float volume, float pitchSpread, bool tunnel);
    virtual void PlayCrashSound(CVehicle* car, float strength, bool movable, bool breakable);
    bool Init() override;
    // The race's fixed step (RaceStep.cpp). Never true: the entity lives for
    // the program's life.
    bool Update() override;
    // The race's head-up display in its own 2D scene (RaceDisplay.cpp).
    bool Draw() override;
    bool Exit() override;
    // The first call (main thread) shows the loading picture and starts the
    // loader thread; the loader thread's own call loads the race
    // (RaceLoading.cpp).
    bool Start() override;
    const char* GetClassName() override;

    // Deletes the debug draw, the listener and the world, then makes them anew.
    void CreatePhysicsWorld();
    // Reads the race script "<PATH_SCRIPTS>\\Races\\<name>" (a name ending in
    // ".def"), or races the track file of any other name alone: the track,
    // the grid, laps, music, race-type keys and an online card's modifiers
    // (RaceDefinition.cpp). RaceDefined is set once a track was loaded.
    void LoadRaceDefinition(const char* fileName);
    // Gives the race record back the ForceRacingLine a card took from it;
    // Exit calls it, once is enough.
    void RestoreForcedRacingLine();
    // The wet-road strips along the racing line, once per world
    // (WetReflection.cpp).
    void SetupWetReflection();
    // Fills car i's control sample before its step (ControlSampling.cpp).
    void SampleControls(int32_t carIndex);
    // Puts a loaded race back before its countdown: live (false, false),
    // restart (false, true) or replay (true, false) (RaceReset.cpp).
    void ResetRace(bool forReplay, bool restart);
    // The reset's work on the input manager, the menus and the kernel's
    // pause (RESET_INPUT_* bits); on the main thread only.
    void ApplyResetInput(uint8_t work);
    static constexpr uint8_t RESET_INPUT_DRIVING = 1; // the driving bindings
    static constexpr uint8_t RESET_INPUT_BRIEFING = 2; // a licence test's briefing page
    static constexpr uint8_t RESET_INPUT_CAPTURE = 4;  // the credits' any-key capture
    uint8_t PendingResetInput = 0; // left by the reset on the loader thread for the first step
    // Whether the caller runs on the race's loader thread.
    static bool OnLoaderThread();
    // The reset's cones of a slalom: from each SLALOM_SPLINE gate across the
    // road to one edge, alternating sides (RaceReset.cpp).
    void PlaceSlalomCones();
    // Laps, orders, positions and neighbours of every car (Standings.cpp).
    void UpdateStandings();
    // Ends a car's race; for the player also its results and pages.
    void FinishVehicle(CVehicle* car);
    // The online host's finishing order (message 145, as received); false,
    // and nothing changed, when the bytes are no such message or name more
    // cars than the race has.
    bool ApplyNetRaceOrder(const uint8_t* bytes, size_t size);
    // Scrolls the chat log up by one and puts the text, cut to fit, last.
    void PushChatLine(const char* text, int32_t kind);
    // Judges the current career event's objectives for the finishing car
    // (EventObjectives.cpp).
    void CheckEventObjectives(CVehicle* car);
    // A car began to touch checkpoint zone `mark` (0 is the line)
    // (Checkpoints.cpp).
    void PassCheckpoint(CVehicle* car, float mark);
    // Places the camera over the active path at distance D (key index 3 k
    // for the knot k starting the segment that holds D), writes it into the
    // camera manager, places the 3D listener and runs the cue rules
    // (RaceCamera.cpp). View distance 0 stands the camera at the path's own
    // distance scale; shake style 1 is the helicopter's.
    void UpdateRaceCamera(SLevelSpline* path, float distance, int32_t keyIndex, float viewDistance,
                          int32_t shakeStyle);
    // Takes, places and fades the bend signs ahead of the player's car, once
    // per displayed frame inside the display's 2D scene (BendSigns.cpp).
    void UpdateBendSigns();
    // Hides the 36 bend-sign instances and clears the four slots; the loader
    // and every reset call it.
    void ClearBendSigns();
    // The intro banner over the descending intro camera (RaceBanner.cpp).
    void DrawRaceTypeBanner();
    // The gap readout's value for the player's car at a checkpoint or the
    // line (RaceTime.cpp).
    void ShowCheckpointGap(CVehicle* car);
    // Judges photo `photo` (0 to 2) of the first grid car's style, records
    // it and returns its points (Scoring.cpp).
    int32_t ScorePhotoBonus(int32_t photo);
    // Starts the shared pop-up of a bonus (its timer from 0); a later bonus
    // replaces one still showing.
    void StartBonusPopup(int32_t kind, int32_t points, int32_t value = 0, float scale = 1.0f);
    // The drift, slalom-streak and shared pop-ups, once per displayed frame.
    void DrawBonusPopup();

    // Seams; not owned. Without them the race shows no menu and runs offline.
    void SetRaceMenus(IRaceMenus* menus) { Menus = menus; }
    void SetStepObserver(IRaceStepObserver* observer) { StepObserver = observer; }
    void SetRaceNetwork(IRaceNetwork* network) { Network = network; }
    IRaceMenus* GetRaceMenus() const { return Menus; }
    IRaceNetwork* GetRaceNetwork() const { return Network; }
    // The input the player's car samples; the one input manager when unset.
    void SetInput(CInputManager* input) { Input = input; }

    // ILevelRace and IVehicleRace, answered from the members.
    CLevel& GetRaceLevel() override { return Level; }
    bool IsRaceLoaded() const override { return Loaded != 0; }
    b2World* GetPhysicsWorld() override { return PhysicsWorld; }
    // The world's crowd; none without a world.
    ILevelCrowd* GetLevelCrowd() override { return CRaceCrowd::HasWorld() ? &Crowd : nullptr; }
    int32_t GetAmbientBank() const override { return AmbientBank; }
    bool GetViewedCarPosition(float& x, float& z) override;
    float GetViewedCarSpeed() override;
    bool GetPlayerCarSpeed(float& speed) override;
    float GetRaceClock() override { return RaceClock; }
    bool IsCrowdFrozen() override { return IntroBannerShown != 0; }
    // A new cue from the level's pool under the id, or the existing one
    // moved (its offset from the viewed car and its height) (RaceSoundCues.cpp).
    SSoundCue* PlaySoundCue(const float position[3], uint32_t id, int32_t sound, float height,
                            float randomLow, float randomHigh, float targetVolume) override;
    float GetElapsedRaceTime() const override { return ElapsedRaceTime; }
    bool IsReplayPlayback() const override { return ReplayPlayback != 0; }
    bool IsRacePaused() const override { return Paused != 0; }
    bool HasPlayerLost() const override { return PlayerLost != 0; }
    float GetHelicopterFrameOffset() const override { return HelicopterFrameOffset; }
    int32_t GetEffectsBank() const override { return EffectsBank; }
    int32_t GetGameSoundBank() const override { return GameSoundBank; }
    bool IsRaceRunning() const override { return RaceRunning != 0; }
    bool HasRollingStart() const override { return RollingStart != 0; }
    bool IsReplay() const override { return ReplayPlayback != 0; }
    bool GetStepParity() const override { return StepParity != 0; }
    float GetRaceClock() const override { return RaceClock; }
    CVehicle* GetCars() override { return Vehicles; }
    int32_t GetCarCount() const override { return CarCount; }
    SDriftBonus& GetDriftBonus() override { return DriftBonus; }
    int32_t* GetStreakPerfectDrifts() override;
    // The bonus points' multiplier of the player's car class and the
    // session's mode (Scoring.cpp).
    float GetXpMultiplier() const override;

    // Ownership and set-up.
    vmrDebugDraw2D* DebugDraw = nullptr; // owned
    int32_t Laps = 1;
    CVehicle* Vehicles = nullptr; // owned, CarCount in grid order
    int32_t CarCount = 0;
    uint8_t HideBendIndicators = 0;
    uint8_t GearboxOverridden = 0;
    int32_t SavedGearboxOption = 0;
    uint8_t NoWideCamera = 0;
    int32_t ViewedCar = -1;
    int32_t PlayerIndex = 0; // the last slot driven by the local player
    float CameraYaw = 0.0f;  // RACE_CAMERA_SNAP takes the target at once
    float LookAheadOffset[2] = {};
    uint8_t Respawned = 0;
    uint8_t RaceRunning = 0;
    uint8_t IntroBannerShown = 0;
    uint8_t IntroBannerForReplay = 0;
    float IntroBannerTimer = 0.0f;
    float Countdown = 0.0f; // seconds before the start signal
    float ElapsedRaceTime = 0.0f;
    uint8_t CameraResetRequest = 0;
    float IntroCameraHeight = 0.0f;
    uint8_t PlayerFinished = 0;
    uint8_t PlayerLost = 0;
    uint8_t RollingStart = 0;
    float HintTimer = 0.0f;
    int32_t StepCounter = 0;
    SControlSample* ControlSamples = nullptr; // owned, one per car
    int32_t AmbientBank = -1;                 // 49 sub-sounds
    int32_t GameSoundBank = -1;               // 84
    int32_t EffectsBank = -1;                 // 38
    SSoundRecord* HelicopterSounds[2] = {};   // rotor, second loop
    plat::audio::Channel* HelicopterChannels[2] = {};
    // Stops and forgets both: they live in the sound manager's records,
    // which Exit frees (RaceReset.cpp).
    void StopHelicopterSounds();
    HGE_Sprite* HudSprite = nullptr; // owned
    uint8_t RaceDefined = 0;
    CGameData* GameData = nullptr;

    // State and lifecycle.
    uint8_t LoadingStarted = 0;
    // Written by the loader thread: Loaded before Busy clears (release);
    // the main thread reads Busy (acquire) before it touches what was loaded.
    std::atomic<uint8_t> Loaded{0};
    std::atomic<uint8_t> Busy{0};
    uint8_t Stopped = 0;
    uint8_t ReplayPlayback = 0;
    uint8_t RestartRequested = 0;
    uint8_t ReplayRequested = 0;
    uint8_t Paused = 0;
    uint8_t BriefingShown = 0;
    float TimeSinceFinish = 0.0f;

    CLevel Level;
    CRaceCrowd Crowd;
    // The sound-cue map is the level's (Level.SoundCues).
    b2World* PhysicsWorld = nullptr;             // owned
    CContactListener* ContactListener = nullptr; // owned
    CReplayBuffer* ReplayBuffer = nullptr;       // owned
    float RaceClock = 0.0f;                      // since the reset, the countdown included

    // Camera.
    float CameraDistance = RACE_CAMERA_DISTANCE;
    float CreditsCameraRise = 0.0f;
    float CameraSplineParam = -1.0f; // -1 searches the whole path
    float CameraProgress = 0.0f;
    float CarPathDistance = 0.0f;
    float HelicopterSpeed = 0.0f;
    float CrowdFlashTime = 0.0f;

    // Clocks and times.
    float SecondRaceClock = 0.0f;
    float SecondRaceClockCompanion = 0.0f;
    float ClassBestTime = 0.0f;
    float BestSectorTimes[RACE_SECTOR_MAX] = {};
    float TargetSectorTimes[RACE_SECTOR_MAX] = {};
    float SectorTimes[RACE_SECTOR_MAX] = {};

    // Standings and bonuses.
    int32_t PlayerPosition = 0;
    int32_t BonusOvertakes = 0;
    float BonusWindowTimer = 0.0f;
    uint8_t Slipstreaming = 0;
    float LastLeadTime = 0.0f;
    SDriftBonus DriftBonus;

    // Rules.
    float RemainingTime = 0.0f;
    float LowestRemainingTime = 0.0f;
    uint8_t StepParity = 0;
    float RespawnTimers[2] = {};
    float HelicopterFrameOffset = 0.0f; // 0 centred, 1 at the frame's edge
    float HelicopterFrameTime = 0.0f;
    int32_t SlalomGate = 0;
    int32_t StreakCounter = 0;
    uint8_t SlalomFirstGateLeft = 0;
    uint32_t ConeObjectType = 0;
    float ConeSpacing = 0.0f;
    float HelicopterSpeedScale = 1.0f;

    // Streak progress: the current race of the event, then each race's result.
    int32_t StreakRaceIndex = 0;
    SStreakResult StreakResults[RACE_STREAK_RESULTS] = {};

    // Pictures, movies and models.
    HTEXTURE LoadingPicture = 0;
    float LoadingPictureFade = 0.0f;
    VELMOR::SVideo* RaceMovie = nullptr;
    HTEXTURE HudTextures[RACE_HUD_TEXTURES] = {};  // owned
    HGE_Sprite* HudSprites[RACE_HUD_SPRITES] = {}; // owned
    VELMOR::SModel* BendSigns[RACE_BEND_SIGN_MODELS] = {};
    VELMOR::SModel* WetReflections[RACE_WET_REFLECTION_MODELS] = {};
    HTEXTURE IntroTexture = 0;
    HGE_Sprite* IntroSprites[RACE_INTRO_SPRITES] = {};

    // Carnage combos.
    float CarnageWindowTimer = 0.0f;
    int32_t CarnageCount = 0;
    uint8_t CarnagePopUp = 0;
    int32_t CarnagePoints = 0;
    float CarnagePopUpTimer = 0.0f;

    // Chat lines.
    char ChatLines[RACE_CHAT_LINES][RACE_CHAT_LINE_SIZE] = {};
    float ChatTimers[RACE_CHAT_LINES] = {};
    int32_t ChatKinds[RACE_CHAT_LINES] = {};

    // Contacts and laps.
    float LapHits = 0.0f; // 0.1 a step of each contact of the player's car
    float TotalHits = 0.0f;
    uint8_t PerfectLap = 0;
    uint8_t PerfectLapShown = 0;
    uint8_t PerfectRace = 0;
    uint8_t FinishedInReverse = 0;
    uint8_t PlayerTouchedCar = 0;
    uint8_t PlayerHitDynamicObject = 0;
    float LapTimeCurrent = 0.0f;
    float LapTimeLast = 0.0f;
    float LapTimeBest = 0.0f;
    float ConeHitCooldown = 0.0f;
    int32_t ConesHit = 0;
    int32_t SlalomStreak = 0;
    int32_t LastSlalomGate = -1;
    uint8_t PhotoFlags[RACE_PHOTO_GATES] = {};
    int32_t PhotoIndex = 0;
    float PhotoTimer = 0.0f;
    int32_t BloodEffects = 0; // 0 to 127
    float ZombieHitCooldown = 0.0f;
    int32_t EliminatedCars = 0;

    // In-race display.
    float DisplayPairs[RACE_DISPLAY_PAIRS][2] = {};
    uint8_t GapShown = 0;
    float GapSeconds = 0.0f;
    float GapTimer = 0.0f;
    float HudClock = 0.0f;
    float SlalomGateTimer = 0.0f;
    uint8_t BloodSplatRequest = 0;
    float SplatSlots[RACE_SPLAT_SLOTS][4] = {}; // x, y, size, time

    // Race definition.
    static constexpr uint32_t RACE_NAME_SIZE = 128;
    static constexpr uint32_t MUSIC_NAME_SIZE = 128;
    char RaceName[RACE_NAME_SIZE] = "Undefined"; // in the current language
    char SoundtrackIntro[MUSIC_NAME_SIZE] = {};  // music slot 1, from the loading to the start signal
    char Soundtrack[MUSIC_NAME_SIZE] = {};       // music slot 0
    uint8_t SameMusic = 0;                       // one piece for both: slot 0 plays from the loading
    uint32_t LiveryCounter = 0;                  // the first draw of the race; one more per computer entry
    uint8_t RacingLineOverridden = 0;            // a card set the record's ForceRacingLine to -1
    uint32_t RacingLineRaceId = 0;               // that record's id
    int32_t SavedForceRacingLine = 0;            // its value before

    // Standings, finish and objectives.
    int32_t FinalPosition = 0;
    float LastOvertakeTime = 0.0f;         // elapsed race time of the player's last place gained; 0 none
    float LastOvertakeFromLastTime = 0.0f; // likewise, gained from last place
    float SavedClassBestTime = 0.0f;       // the class best as it was before the finish's records
    float ResultSectorTimes[RACE_SECTOR_MAX] = {}; // the sector times for the results page
    // Objective flags and counters; the reset clears them.
    uint8_t Overtaken = 0; // a place lost outside a bonus window, or the lead lost
    uint8_t HasLed = 0;    // first before the first lap was done
    uint8_t LastPlaceOvertake = 0;
    uint8_t OutOfFrame = 0;
    float OutOfFrameTime = 0.0f; // summed over the race
    int32_t FailedObstacles = 0;
    int32_t BestStreak = 0;
    uint32_t PhotoStyleBits = 0; // every style bit the photos collected
    // Loading.
    // The pieces of the race's sprite table that point into the members:
    // rows 26, 27 and 29 are the intro sprites, row 28 the HUD sprite, the
    // others HudSprites[row - 1]. Null past the table.
    HGE_Sprite** RaceSpriteSlot(int32_t row);
    // The movie file the race opens, by the session (credits, a start
    // without countdown, or the countdown).
    static const char* RaceMovieName(const SRaceSession* session);
    // Waits for the loader thread and joins it, serving the kernel's
    // pending registrations meanwhile (the loader may wait on one). Main
    // thread only; nothing without a thread.
    void JoinLoader();
    // The loader thread's work: the second Start's steps.
    void LoadRace();
    // The HUD textures (the player car's speedometer, the default one
    // without cars) and the intro banner picture.
    void LoadHudPictures();
    // The sprite table's sprites over the HUD textures loaded; the needle
    // by the player car's speedometer kind.
    void MakeHudSprites();
    bool IsLoaderRunning() const { return LoaderRunning.load(std::memory_order_acquire); }
    // The display's four bend-indicator slots.
    struct SBendIndicatorSlot
    {
        VELMOR::SModel* Instance = nullptr;
        int32_t IndicatorStart = 0; // the corner indicator's samples, id and kind
        int32_t IndicatorEnd = 0;
        uint32_t IndicatorId = 0;
        int32_t IndicatorKind = 0;
        uint8_t Active = 0;
        uint8_t Seen = 0;
        float Timer = 0.0f;
    };
    SBendIndicatorSlot BendIndicatorSlots[RACE_BEND_INDICATOR_SLOTS] = {};
    std::thread LoaderThread;
    std::thread::id StartThread;            // the thread of the first call
    std::atomic<bool> LoaderRunning{false}; // cleared as the loader's last act

    // In-race display.
    // The loading picture over the whole virtual screen, the loading fade as
    // its alpha.
    void DrawLoadingScreen();
    // One blood splat of the carnage tracks.
    struct SSplatSlot
    {
        float Life = 0.0f; // 0 free
        float Alpha = 0.0f;
        float Scale = 0.0f;
        float Rotation = 0.0f;
        int32_t Frame = 0;
        float X = 0.0f, Y = 0.0f;
    };
    // What the display draws, told as it draws it (tests and tools); the
    // race never needs one. Rows are the race sprite table's (1 to 36).
    class IDisplayTrace
    {
    public:
        virtual void OnSprite(int32_t row, float x, float y, uint32_t colour) = 0;
        virtual void OnText(const char* text, float x, float y, uint32_t colour) = 0;

    protected:
        ~IDisplayTrace() = default;
    };
    IDisplayTrace* DisplayTrace = nullptr; // not owned
    HGE* DisplayHge = nullptr;             // the 2D layer drawn on; the kernel's when unset
    HGE* DisplayLayer() const;
    VELMOR::CRenderView* DisplayView = nullptr; // what car points are projected through; the kernel's main view when unset
    float HudDim = 0.0f;           // 0 .. 1, the top-centre panels' dim
    float LastPlaceWarning = 0.0f; // 0 .. 1
    float LastPlaceWarningTimer = 0.0f;
    float NeedleValue = 0.0f;
    float ShiftLightLevel = 0.0f;
    float CarnageGaugeFlash = 0.0f; // rises to 1 while the carnage window is open
    SSplatSlot Splats[RACE_SPLAT_SLOTS] = {};
    // Scoring, pop-ups and checkpoints.
    SBonusPopup BonusPopup;   // kinds 1 to 7
    SSlalomPopup SlalomPopup; // filled by the step's slalom gates
    uint32_t PhotoStyles[RACE_PHOTOS] = {};
    // The session's money, the store's achievements and the effects bank's
    // sounds, each doing nothing while its side is missing.
    void AddRaceMoney(int32_t amount);
    void UnlockRaceAchievement(int32_t number);
    void PlayRaceEffect(uint32_t subSound);
    // Pop-up background 1 to 3 (an animation of the HUD table), or null.
    HGE_Animation* PopupBackground(int32_t which);
    // The parts of PassCheckpoint: an intermediate checkpoint s (1 to 31),
    // the line, a photo gate (1 to 3), the finish's verdict for the player
    // and the survival eliminations behind a car at the line.
    void PassIntermediateCheckpoint(CVehicle& car, int32_t s);
    void PassLine(CVehicle& car);
    void TakePhoto(int32_t gate);
    bool HasPlayerLostAtFinish(const CVehicle& car) const;
    // A career event's LASTPOSITIONOVERTAKE: the lap came within the
    // secondary condition's seconds of the player's last overtake from last
    // place.
    bool PassedFromLastInTime() const;
    void EliminateBehind(CVehicle& car);
    // Last lap = current, best kept (not in playback), current from 0.
    void CloseLapTimes();

    // Scene update and sound cues (SceneUpdate.cpp, RaceSoundCues.cpp).
    // Once per displayed frame: the view fade, the environment, the cars'
    // pictures, the camera's progress and distance, the racing line's
    // colours and the crowd's flashes. Nothing of the simulation changes.
    bool PostUpdate() override;
    bool UpdateScene();
    // The main view's fade for the view's camera height: the intro banner's,
    // else the loading picture's and the race movie's.
    float MainViewFade(float cameraHeight) const;
    // Marks the cue with the id for stopping; the cue, or null without one.
    SSoundCue* StopSoundCue(uint32_t id);
    // The crowd, roar and rain cues, once per displayed frame: from the
    // world's crowd manager, or from a count and mean position given.
    void ApplySoundCueRules();
    void ApplySoundCueRules(int32_t counted, const float meanPosition[3]);
    // What the scene update hands the race camera this frame.
    struct SSceneCameraCall
    {
        SLevelSpline* Path = nullptr; // null: no path, no call
        float Distance = 0.0f;        // along the path
        int32_t KeyIndex = 0;         // 3 x the segment holding Distance
        float Height = 0.0f;          // the camera distance, or 0
        int32_t ShakeStyle = 0;
        uint32_t Calls = 0; // frames that called the camera
    };
    SSceneCameraCall SceneCamera;
    // Race step.
    // Message 144 for each local car, to every peer but this one
    // (CarStateMessage.cpp).
    void SendCarStates();
    // The step's sounds and its look at the main view go through these two,
    // so that a test can hear and frame the race without a sound device or a
    // camera. A sound that cannot play gives null.
    virtual SSoundRecord* PlayRaceSound(int32_t bank, int32_t subSound, bool startPaused);
    // Whether the car's model is in the main view, and then where on the
    // 1280 x 720 screen its position falls.
    virtual bool IsCarInMainView(const CVehicle& car, float& screenX, float& screenY);
    uint8_t RespawnPending = 0;
    float RespawnFade = 0.0f;       // 1 when the respawn is asked, the car is put back at 0
    int32_t SlalomStreakReward = 0; // the streak a reward was last paid for
    float SlalomGateMarker = 0.0f;  // 1 as a gate is passed
    // Race camera, bend signs and intro banner.
    float CreditsHeading = 0.0f; // kept across races: the credits camera's smoothed heading
    SMatrix44 BendSignMatrices[RACE_BEND_SIGN_MODELS] = {}; // each instance designates its own
    // Race reset: what it sets that the groups above do not hold.
    float RaceBestTime = 0.0f; // the progress record's overall best; 0 none
    int32_t ZoneIndex = -1;    // the contact zone the player is in; -1 none

private:
    // The step's parts (RaceStep.cpp).
    void EndIntroBanner();
    void StepStart(float dt, int32_t raceType, bool online);
    void GiveStartSignal();
    void UpdateHelicopterSounds();
    void StepRaceTypeRule(float dt, int32_t raceType);
    void StepHelicopterRule(CVehicle& player, float dt);
    void StepSlalomGates(CVehicle& player);
    void CountPlayerStatistics(CVehicle& car, float dt);
    void StepRespawn(CVehicle& car, int32_t carIndex, float dt);
    void StepBonusWindow(float dt);
    void StepCarnageWindow(float dt);

    void DestroyCars();
    void FreePictures();
    void SendLeftRace();
    // The finish's parts (Standings.cpp).
    void FinishPlayerStatistics(CVehicle* car);
    void SendRaceOrder();
    void FinishPlayerResults(CVehicle* car);
    void PayRoomCard();
    void KeepTimeRecords();
    int32_t FinishIndexOf(const CVehicle* car) const;
    // The catalogue car of the car's grid slot, or else the session's car.
    const SCarInfo* CarInfoOf(const CVehicle* car) const;
    // The display's steps (RaceDisplay.cpp).
    void DrawRaceTypePanels(float dt);
    void DrawTimePanel();
    void DrawPlayerCarMarks(const CVehicle& car, float dt);
    void DrawDashboard(const CVehicle& car, float dt);
    void UpdateHudDim(const CVehicle& car);
    void DrawCounters(const CVehicle& car);
    void DrawGapReadout();
    void DrawTrackMap(const CVehicle& car);
    void DrawChatLines(float dt);
    void DrawNameTags();
    void DrawBloodSplats();
    void DrawCarnage();
    void DrawHudSprite(int32_t row, float x, float y, uint32_t colour, int32_t blend = 2,
                       float rotation = 0.0f, float scale = 1.0f);
    __attribute__((format(printf, 10, 11))) void DrawHudText(int32_t font, float scale, uint32_t colour,
                                                             float x, float y, float w, float h,
                                                             int32_t align, const char* format, ...);
    bool IsObjectiveMet(const CVehicle* car, int32_t objective, int32_t kind, int32_t condition) const;

    IRaceMenus* Menus = nullptr;
    IRaceStepObserver* StepObserver = nullptr;
    IRaceNetwork* Network = nullptr;
    CInputManager* Input = nullptr;
};

// The loader thread's routine: the race's second Start; returns 0.
int RaceLoaderThread(CGameControl* race);
