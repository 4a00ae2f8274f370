/*
 * Returns a car to its starting state, fills its drift ghosts and retires it from a race. Reset
 * first replaces the physics bodies, then clears the driving state, wheels and sounds, and finally
 * restarts the engine event. A respawn keeps race progress and retirement, while a full reset
 * clears them too. Retire sets the flag and fade timer that UpdateSounds reads to fade the engine.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"

#include <box2d/box2d.h>

namespace
{

constexpr float LOOK_AHEAD_DISTANCE = 10.0f;
constexpr float SMOOTHED_RPM_AT_RESET = 500.0f;
constexpr float RETIRE_FADE = 2.0f;
constexpr int32_t GHOST_SHADER_KIND = 24;
constexpr int32_t GHOST_PASS = 2;
// Setter arguments that leave a value as it is, or take every part.
constexpr int32_t KEEP = -1;
// Same number as KEEP; which meaning applies depends on the argument's place in the setter call.
constexpr int32_t ALL_PARTS = -1;
constexpr uintptr_t PARTICLE_USER_STRIDE = 16;

// Does nothing when the event has no parameter at that index.
void SetEventParameter(plat::audio::Event* event, int32_t index, float value)
{
    plat::audio::EventParameter* parameter = nullptr;
    if (event->GetParameterByIndex(index, &parameter) == plat::audio::Result::Ok && parameter)
        parameter->SetValue(value);
}

} // namespace

void CVehicle::Reset(bool respawn)
{
    // CreateBodies makes a rig world every time, so a null one means that no bodies have been made
    // yet.
    if (RigWorld)
    {
        // A full reset follows the race's new world; the old body went with
        // the old one.
        if (respawn && Body)
            if (b2World* world = Race ? Race->GetPhysicsWorld() : nullptr; world && Body->GetWorld() == world)
                world->DestroyBody(Body);
        // Takes the rigs' bodies and joints with it. The car's pointers to them dangle until
        // CreateBodies fills them again.
        delete RigWorld;
        RigWorld = nullptr;
    }
    Body = nullptr;
    // The new body is placed from StartPosition and StartAngle, so both must hold the wanted spot
    // before Reset is called.
    CreateBodies();

    // Laps, checkpoints, finish and retirement survive a respawn.
    if (!respawn)
    {
        LookAheadDistance = LOOK_AHEAD_DISTANCE;
        Retired = Disconnected = 0;
        HiddenHighlightTimer = 0.0f;
        HiddenHighlightState = 0;
        DirtContacts = GravelContacts = 0;
        PreviousLineDistance = LineDistance = 0.0f;
        LapsDone = 0;
        LastCheckpoint = HighestCheckpoint = -1;
        LineLaps = 0;
        FirstStep = 1;
        Finished = AutoDriven = 0;
        CarAhead = CarBehind = nullptr;
    }

    KnockDirection[0] = KnockDirection[1] = 0.0f;
    KnockAmplitude = KnockPhaseSpeed = KnockDecay = KnockPhase = 0.0f;
    BodyShake = 0.0f;
    ShakeDecaying = 1;
    FinishTime = 0.0f;
    TurningAround = 0;
    TyreTint = 0.0f;
    LicenseAreaContacts[0] = LicenseAreaContacts[1] = 0;
    TunnelContacts = 0;
    // Makes BlendNetState take the next received state outright instead of easing toward it from
    // the start position.
    StateReceived = 0;
    TouchingCar = nullptr;
    ImpactStrength = 0.0f;
    SlipstreamAmount = SlipstreamTime = 0.0f;
    SlipstreamSource = nullptr;
    CarContactTimer = WallContactTimer = ImpactSoundCooldown = 0.0f;
    Scraping = 0;
    ScrapeAge = 0.0f;
    TargetSpeed = 0.0f;
    TargetHeading = ThrottleCommand = BrakeCommand = 0.0f;
    LateralTarget = LateralOffset = 0.0f;
    LookAheadHeading = 0.0f;
    UpshiftAllowed = 1;
    ShiftTimer = DownshiftHold = 0.0f;
    // First gear; ApplyDrivingAids holds its bending aid at zero until second is engaged.
    SelectedGear = EngagedGear = 1;
    SteerAngle = Throttle = RevTimer = Brake = Handbrake = 0.0f;
    ForwardSpeed = SideSpeed = ForwardAcceleration = SideAcceleration = 0.0f;
    DragForce[0] = DragForce[1] = TotalForce[0] = TotalForce[1] = 0.0f;
    Speed = 0.0f;
    FacingBackwards = MovingBackwards = 0;
    Heading = SmoothedHeading = 0.0f;
    DirectionHelper = BendingAid = 0.0f;
    DriftLevel = DriftTime = DriftEndTimer = 0.0f;
    InContact = 0;
    EngineSpeed = EngineAcceleration = EngineRpm = 0.0f;
    // The engine sound follows this value, so it starts at 500 although EngineRpm starts at 0.
    SmoothedRpm = SMOOTHED_RPM_AT_RESET;
    SmoothedLoad = DriveTorque = ClutchTorque = 0.0f;
    SmoothedFrontSlip = SmoothedRearSlip = 0.0f;
    SkidLevels[0] = SkidLevels[1] = SurfaceSoundLevel = 0.0f;

    for (SWheel* wheel : Wheels)
        if (wheel)
            wheel->Reset();
    // Empties the sound slots, so UpdateSounds has to start each sound anew. The engine event is
    // not among them and is restarted below.
    StopSounds();
    LineParameter = -1.0f;

    if (GetSoundManager()->Ready && EngineEvent)
    {
        // Volume and parameters are set before the start, so the event does not begin with values
        // from its last run.
        UpdateEngineVolume();
        SetEventParameter(EngineEvent, 0, 0.0f);
        SetEventParameter(EngineEvent, 1, 0.0f);
        EngineEvent->Start();
    }

    if (DriverKind == DRIVER_LOCAL)
        MakeDriftGhosts();
}

// May be called at every reset: filled slots are skipped, and slots left empty for want of a
// world, a model or an instance are tried again next time.
void CVehicle::MakeDriftGhosts()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world || !Model)
        return;
    // A reference to the slot, so that the assignment below stores the new instance in the car.
    for (VELMOR::SModel*& ghost : AttachedInstances)
    {
        if (ghost)
            continue;
        ghost = VELMOR::CreateModelInstance(world, Model, nullptr, nullptr);
        if (!ghost)
            continue;
        VELMOR::SetNodeShadowFlags(ghost, VELMOR::NODE_ANY, 0, 1);
        VELMOR::SetNodePartFlags(ghost, ALL_PARTS, KEEP, KEEP, KEEP, 0, GHOST_SHADER_KIND, 0, KEEP, KEEP,
                                 VELMOR::NODE_ANY);
        VELMOR::SetNodePassAndVisibility(ghost, GHOST_PASS, false, VELMOR::NODE_ANY);
        // Each ghost shows the alpha the trail hands it from the newest one;
        // a fresh ghost has been handed nothing yet. (A new instance's own
        // full alpha would show every ghost opaque for the trail's first 31
        // frames.)
        VELMOR::SetInstanceAlpha(ghost, 0.0f);
    }
}

// Only the first call counts. A car that has already retired is not marked disconnected by a later
// call, and its fade does not start over.
void CVehicle::Retire(bool disconnected)
{
    if (Retired)
        return;
    if (disconnected)
        Disconnected = 1;
    Retired = 1;
    // UpdateSounds uses half of this as a factor: 2.0 is the full engine volume of the fade, 1.0
    // is half.
    RetireFadeTimer = RETIRE_FADE;
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world)
        return;
    VELMOR::CParticleManager* particles = VELMOR::GetParticleManager(world);
    const uint32_t slipstream = HashName("SlipStream");
    // The emitter is looked up without a user first, and this car's copy only if that succeeds.
    // The copy is not removed; its shoot rate is set to zero.
    if (particles && VELMOR::FindParticleEmitterByKey(particles, slipstream, nullptr, true))
        if (VELMOR::SParticleEmitter* copy =
                VELMOR::FindParticleEmitterByKey(particles, slipstream, ParticleUser(), true))
            VELMOR::SetEmitterShootRate(copy, 0.0f);
}

// A key made from the grid slot, not the address of an object: slot 0 gives 16 and slot 1 gives
// 32. The added 1 keeps slot 0 from yielding null, which Retire passes for no user.
const void* CVehicle::ParticleUser() const
{
    // Room below each car's id for the keys of its wheels' copies.
    return reinterpret_cast<const void*>(uintptr_t(GridIndex + 1) * PARTICLE_USER_STRIDE);
}
