/*
 * Sets a race up and takes it down again on one entity that is reused. Init resets the members,
 * applies the profile's volumes and bindings, loads the race definition and picks the intro
 * banner; CreatePhysicsWorld builds the Box2D world with its contact listener; Exit frees what the
 * race acquired and leaves the members ready for the next Init. The loader thread shares these
 * members, so Init, Exit and the destructor join it before they touch anything. The small getters
 * answer from the car array, and the listener forwards contacts to its owner.
 */
#include "game/race/GameControl.h"

#include <cstring>

#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Noise.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/Render.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InputBindings.h"
#include "game/race/RaceNetwork.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float CAMERA_START_POSITION[3] = {66.0f, 160.0f, -160.0f};
constexpr float CAMERA_START_PITCH = 1.57079633f; // pi / 2
constexpr float CAMERA_FIELD_OF_VIEW = 37.0f;
constexpr float EFFECTS_VOLUME_SHARE = 0.75f;
constexpr int32_t BANNER_RACE_TYPES = RACE_STANDARD | RACE_STREAK | RACE_SURVIVAL;
constexpr uint32_t PERFORMANCE_GRAPHICS_BIT = 0x80000000u;

VELMOR::CRender* FindRenderer()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->GetRootRenderer() : nullptr;
}

// Takes the handle by reference and zeroes it, so a second call on the same handle does nothing.
// The HGE interface is held just for the call, and each create is paired with a release.
void FreeTexture(HTEXTURE& texture)
{
    if (!texture)
        return;
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    hge->Texture_Free(texture);
    hge->Release();
    texture = 0;
}

template <size_t N> void DestroyInstances(VELMOR::SModel* (&models)[N])
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CWorld* world = root ? root->World : nullptr;
    for (VELMOR::SModel*& model : models)
    {
        // Without a world there is nothing to remove the instance from, so the pointer is only
        // forgotten.
        if (model && world)
            VELMOR::DestroyModelInstance(world, model);
        model = nullptr;
    }
}

// Deleting null is harmless in C++, so this may run repeatedly on the same member, as Exit needs.
template <typename T> void DeleteAndClear(T*& pointer)
{
    delete pointer;
    pointer = nullptr;
}

} // namespace

CGameControl::CGameControl() : CEntity("CGameControl")
{
    Level.OwnerRace = this;
}

CGameControl::~CGameControl()
{
    // Exit has freed the race's resources; this only catches an entity
    // dropped without one (a test, a failed start-up). The cars' bodies live
    // in the world, so they go first, with the contact rules off.
    JoinLoader();
    if (ContactListener)
        ContactListener->Owner = nullptr;
    DestroyCars();
    delete ReplayBuffer;
    delete[] ControlSamples;
    delete DebugDraw;
    // The world goes before the listener, because it keeps a raw pointer to it.
    delete PhysicsWorld;
    delete ContactListener;
}

const char* CGameControl::GetClassName()
{
    SetTypeIdFromName("CGameControl");
    return "CGameControl";
}

// Must follow an Exit or be the first call: the owning pointers below are overwritten, not freed,
// so a world or car array still held would leak.
bool CGameControl::Init()
{
    JoinLoader(); // a race left while loading: its loader still holds the members
    // Null when the entity is absent or of another type; the later uses of GameData test for that.
    GameData = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    BuildNoiseTables();

    CSoundManagerPC* sounds = GetSoundManager();
    if (GameData)
    {
        sounds->MusicVolume = GameData->Profile.block.musicVolume;
        // A stored effects volume of 0.8 plays at 0.6.
        sounds->EffectsVolume = GameData->Profile.block.effectsVolume * EFFECTS_VOLUME_SHARE;
    }
    sounds->Init();

    LoadingStarted = Loaded = RaceDefined = 0;
    Busy = 1;
    RestartRequested = ReplayRequested = 0;
    ViewedCar = -1;
    Paused = BriefingShown = 0;
    Stopped = ReplayPlayback = 0;
    HideBendIndicators = GearboxOverridden = NoWideCamera = 0;
    RaceMovie = nullptr;

    VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
    // Target and current values start equal, so the camera has no distance to travel on its first
    // frame.
    for (int i = 0; i < 3; ++i)
        camera->TargetPosition[i] = camera->Position[i] = CAMERA_START_POSITION[i];
    camera->TargetAngles[0] = camera->Angles[0] = CAMERA_START_PITCH;
    camera->TargetAngles[1] = camera->Angles[1] = 0.0f;
    camera->TargetAngles[2] = camera->Angles[2] = 0.0f;
    camera->FieldOfViewDegrees = CAMERA_FIELD_OF_VIEW;

    // What the previous race's Exit freed; Start makes them anew.
    PhysicsWorld = nullptr;
    ContactListener = nullptr;
    DebugDraw = nullptr;
    Vehicles = nullptr;
    CarCount = 0;
    ControlSamples = nullptr;
    ReplayBuffer = nullptr;
    HudSprite = nullptr;
    std::memset(HudTextures, 0, sizeof HudTextures);
    std::memset(HudSprites, 0, sizeof HudSprites);
    IntroTexture = 0;
    std::memset(IntroSprites, 0, sizeof IntroSprites);
    CameraDistance = RACE_CAMERA_DISTANCE;

    // An input set through SetInput takes precedence over the global manager.
    CInputManager* input = Input ? Input : GetInputManager();
    if (GameData)
    {
        BindDrivingActions(*input, GameData->Profile.block.bindings);
        GameData->InputContext = INPUT_CONTEXT_DRIVING; // the game data binds only a context it thinks unbound
    }

    const SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const SRaceInfo* record = session ? session->CurrentRace : nullptr;
    const bool online = session && session->Online;
    VELMOR::CRender* render = FindRenderer();
    if (!online)
    {
        if (record)
            LoadRaceDefinition(record->FileName);
        if (render)
            render->AllowDeviceReset(false);
    }
    else
    {
        if (render)
            render->AllowDeviceReset(true);
        if (record)
            LoadRaceDefinition(record->FileName);
    }
    if (render)
    {
        const bool performance = GameData && (GameData->Profile.block.optionWord & PERFORMANCE_GRAPHICS_BIT);
        render->SetHighQualityEffects(performance ? 0 : 1);
    }

    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    // Comes after LoadRaceDefinition because it reads the track's diagonal. A standard race on a
    // track of 950 m gets the banner and camera distance 150; one of 600 m keeps the 70 set above.
    if ((raceType & BANNER_RACE_TYPES) && Level.TrackDiagonal >= RACE_LARGE_TRACK_DIAGONAL)
    {
        IntroBannerShown = IntroBannerForReplay = 1;
        CameraDistance = RACE_CAMERA_DISTANCE_LARGE;
    }
    else
    {
        IntroBannerShown = IntroBannerForReplay = 0;
    }
    CameraResetRequest = 1;
    return true;
}

void CGameControl::CreatePhysicsWorld()
{
    DeleteAndClear(DebugDraw);
    // The cars' bodies go with the world; the reset makes them anew.
    DeleteAndClear(PhysicsWorld);
    DeleteAndClear(ContactListener);

    // No gravity: the plane is the ground seen from above, with Box2D's y as the world's z, so a
    // pull along it would drag cars sideways.
    PhysicsWorld = new b2World(b2Vec2(0.0f, 0.0f));
    // Continuous collision keeps fast bodies from passing through thin static walls between two
    // steps.
    PhysicsWorld->SetContinuousPhysics(true);
    ContactListener = new CContactListener(this);
    PhysicsWorld->SetContactListener(ContactListener);
    const auto* kernel = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
    // With another kind of kernel the view is null, and the debug draw then draws nothing.
    DebugDraw = new vmrDebugDraw2D(kernel ? kernel->GetMainView() : nullptr, RACE_DEBUG_DRAW_FLAGS);
}

// Pointer and count are reset together, since the getters rely on both to reject a car index. A
// repeated call deletes null and does nothing.
void CGameControl::DestroyCars()
{
    delete[] Vehicles;
    Vehicles = nullptr;
    CarCount = 0;
}

// Exit has already freed the intro picture when it calls this; the cleared handles make the second
// pass harmless.
void CGameControl::FreePictures()
{
    FreeTexture(IntroTexture);
    for (HGE_Sprite*& sprite : IntroSprites)
        DeleteAndClear(sprite);
    for (HTEXTURE& texture : HudTextures)
        FreeTexture(texture);
    for (HGE_Sprite*& sprite : HudSprites)
        DeleteAndClear(sprite);
    DeleteAndClear(HudSprite);
}

// The caller must have checked Network, which is used here without a test.
void CGameControl::SendLeftRace()
{
    // Message 146: id, the race clock, the player index; little-endian, packed.
    uint8_t bytes[6];
    bytes[0] = RACE_MESSAGE_LEFT;
    uint32_t clock;
    // Copies the float's bits without converting the value. Clock 1.0 is 0x3F800000, so for player
    // 2 the message is 92 00 00 80 3F 02 in hex.
    std::memcpy(&clock, &RaceClock, sizeof clock);
    for (int i = 0; i < 4; ++i)
        bytes[1 + i] = uint8_t(clock >> (8 * i));
    bytes[5] = uint8_t(PlayerIndex);
    Network->Send(bytes, sizeof bytes, ERacePacketPriority::Medium, ERacePacketReliability::Reliable, 0);
}

bool CGameControl::Exit()
{
    // Exit runs twice (the page that leaves, then the kernel's shutdown), so
    // each pointer is cleared as it is freed. A loader still at work is
    // waited for first.
    JoinLoader();
    // Bodies destroyed from here on end their contacts: the race's rules
    // must not run on cars and proxies half freed.
    if (ContactListener)
        ContactListener->Owner = nullptr;
    FreeTexture(IntroTexture);
    for (HGE_Sprite*& sprite : IntroSprites)
        DeleteAndClear(sprite);
    DeleteAndClear(ReplayBuffer);
    delete[] ControlSamples;
    ControlSamples = nullptr;

    SRaceSession* session = GameData ? &GameData->Session : nullptr;
    // The player's own gearbox option was replaced for this race; clearing the flag stops a second
    // Exit from writing the saved value over a later choice.
    if (GearboxOverridden && GameData)
    {
        GameData->Profile.block.automaticGearbox = SavedGearboxOption != 0;
        GearboxOverridden = 0;
    }
    RestoreForcedRacingLine();
    if (session && session->Online && session->Event)
    {
        session->Experience += session->ChallengeMoneyWon;
        session->ChallengeMoneyWon = 0; // counted once, however often Exit runs
    }
    DeleteAndClear(DebugDraw);

    // Loaded is cleared further down, so a second Exit skips this block and the leaving message is
    // sent once.
    if (Loaded)
    {
        RaceDefined = 0;
        DestroyCars();
        FreePictures();
        if (session && session->Online && Network)
        {
            // Goes out before the network is shut down, while there is still a connection to carry
            // it.
            SendLeftRace();
            if (session->Event)
                Network->ShutdownNetwork();
        }
        DestroyInstances(BendSigns);
        DestroyInstances(WetReflections);
    }
    if (RaceMovie)
    {
        if (VELMOR::CRender* render = FindRenderer())
            render->CloseVideo(RaceMovie);
        RaceMovie = nullptr;
    }
    // Outside the Loaded block because Init already loads the track through the race definition,
    // before the loader has run.
    UnloadLevel(Level);
    Loaded = 0;
    StopHelicopterSounds(); // their records go with the banks
    GetSoundManager()->UnloadAll();
    // The bank numbers mean nothing after UnloadAll; -1 marks them as absent.
    AmbientBank = GameSoundBank = EffectsBank = -1;
    // A race left before it loaded may still have cars with bodies in the world.
    DestroyCars();
    DeleteAndClear(ContactListener);
    DeleteAndClear(PhysicsWorld);

    Stopped = 1;
    CSoundManagerPC* sounds = GetSoundManager();
    if (sounds->Ready)
        sounds->MasterVolume = 1.0f;
    return true;
}

// On false x and z are left untouched. ViewedCar is -1 after Init, so this fails until a car is
// chosen and has a body.
bool CGameControl::GetViewedCarPosition(float& x, float& z)
{
    if (!Vehicles || ViewedCar < 0 || ViewedCar >= CarCount || !Vehicles[ViewedCar].Body)
        return false;
    const b2Vec2& p = Vehicles[ViewedCar].Body->GetPosition();
    x = p.x;
    z = p.y;
    return true;
}

// Returns 0 for a missing car as well as a standing one; callers cannot tell them apart here,
// unlike with GetPlayerCarSpeed.
float CGameControl::GetViewedCarSpeed()
{
    if (!Vehicles || ViewedCar < 0 || ViewedCar >= CarCount)
        return 0.0f;
    return Vehicles[ViewedCar].Speed;
}

bool CGameControl::GetPlayerCarSpeed(float& speed)
{
    if (!Vehicles || PlayerIndex < 0 || PlayerIndex >= CarCount)
        return false;
    speed = Vehicles[PlayerIndex].Speed;
    return true;
}

// Returns a pointer into StreakResults so that the caller can count in place. It is null outside a
// streak or when the index is not 0 to 15, so test it first.
int32_t* CGameControl::GetStreakPerfectDrifts()
{
    // The streak block holds 16 races; a race index past it counts nowhere.
    const bool streak = GameData && (GameData->Session.RaceType & RACE_STREAK);
    if (!streak || StreakRaceIndex < 0 || StreakRaceIndex >= RACE_STREAK_RESULTS)
        return nullptr;
    return &StreakResults[StreakRaceIndex].PerfectDrifts;
}

// The four callbacks share one rule: a null Owner swallows the contact. Exit and the destructor
// use this to silence the race's rules while bodies are destroyed, without detaching the listener
// from the world.
void CContactListener::BeginContact(b2Contact* contact)
{
    if (Owner)
        Owner->BeginContact(contact);
}

void CContactListener::EndContact(b2Contact* contact)
{
    if (Owner)
        Owner->EndContact(contact);
}

void CContactListener::PreSolve(b2Contact* contact, const b2Manifold* oldManifold)
{
    if (Owner)
        Owner->PreSolve(contact, oldManifold);
}

void CContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    if (Owner)
        Owner->PostSolve(contact, impulse);
}
