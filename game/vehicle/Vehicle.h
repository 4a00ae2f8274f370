#pragma once
#include <cstdint>

#include "engine/kernel/Entity.h"
#include "engine/kernel/MathTypes.h"
#include "game/vehicle/ControlSample.h"
#include "game/vehicle/Curve.h"
#include "game/vehicle/VehicleNetState.h"
#include "game/vehicle/VehicleRace.h"
#include "platform/audio/Channel.h"

class b2Body;
class b2WheelJoint;
class b2World;
class CCarDefinitionReader;
class CGameData;
class CScript;
struct SLevelSpline;
struct SSpline;
struct SSoundRecord;
struct SWheel;

namespace plat::audio
{
class Event;
}

namespace VELMOR
{
class CWorld;
struct SMeshPart;
struct SModel;
} // namespace VELMOR

constexpr uint32_t VEHICLE_TYPE_ID = 0x8DC05193; // HashName("CVehicle")
constexpr uint32_t VEHICLE_TEXT_SIZE = 32;       // 31 characters and the terminator
constexpr uint32_t VEHICLE_WHEEL_COUNT = 4;
constexpr uint32_t VEHICLE_ATTACHED_MAX = 32; // the player's drift-trail ghosts
constexpr uint32_t VEHICLE_HALO_MAX = 8;
constexpr int32_t VEHICLE_FORWARD_GEAR_MAX = 7;
constexpr uint32_t VEHICLE_GEAR_ENTRIES = 8;
constexpr uint32_t VEHICLE_REVERSE_ENTRY = 7; // after at most 7 forward gears
constexpr float VEHICLE_RPM_PER_RADIAN = 9.5493f;
// Most power-curve samples a definition may give.
constexpr uint32_t VEHICLE_POWER_CURVE_MAX = 256;

// Driver kinds: 0 the local player, 1 a remote player, 2 and up a computer
// driver of that level.
constexpr int32_t DRIVER_LOCAL = 0;
constexpr int32_t DRIVER_REMOTE = 1;
constexpr int32_t DRIVER_COMPUTER = 2;

// Driven wheels.
constexpr int32_t TRANSMISSION_FRONT = 0;
constexpr int32_t TRANSMISSION_REAR = 1;
constexpr int32_t TRANSMISSION_ALL = 2;

// A playing sound of the car: the record the sound manager gave and the
// channel it plays on. No record, no sound.
struct SVehicleSoundSlot
{
    SSoundRecord* Record = nullptr;
    plat::audio::Channel Channel;
};

// One car of a race. The race owns the cars as one array in grid order and
// reads and writes their fields directly; a car is an entity by type but is
// never in the kernel's entity map.
class CVehicle : public VMRKERNEL::CEntity
{
public:
    CVehicle();
    ~CVehicle() override;
    CVehicle(const CVehicle&) = delete;
    CVehicle& operator=(const CVehicle&) = delete;

    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override;
    // Once per displayed frame: places and colours the car's models, its
    // halos, circle and drift ghosts, and throws gravel (VehicleDrawing.cpp).
    bool PostUpdate() override;

    // Definition and load: reads PATH_DATA\Cars\<fileName>.def and builds
    // everything but the bodies. Race, control sample and driver kind must
    // be set before.
    void Load(const char* fileName, const float* startPosition, float startAngle, int32_t livery,
              int32_t gridIndex);
    // Reads the wheel's row of the running definition (path names it in
    // warnings) and builds the wheel.
    void LoadWheel(SWheel* wheel, CScript& script, int32_t index, const char* path = "car definition");

    // Bodies and rigs: the race body and a new rig world with both rigs.
    void CreateBodies();
    // The rig world alone, as CreateBodies makes it (the previous one gone).
    void CreateRigs();
    // The car step's two rig operations: early in the step the rig world
    // steps (springs set first from the data and the joints' pose); after
    // the accelerations are known the chassis are pushed with them, and
    // pitch and roll come back clamped. The torques act in the next step.
    void StepRigWorld(float dt);
    void ApplyRigTorques(float* pitch, float* roll);

    // Engine and gearbox (VehicleEngine.cpp): throttle, timers and gear
    // selection; brake, brake light, reverse and engaged gear; then, in the
    // car step, brakes, clutch and wheel spin (returns the driven wheels'
    // mean slip ratio, which the engine step takes) and the engine speed.
    void UpdateGearbox(float dt);
    void UpdatePedals(float dt);
    float UpdateDrivetrain(float dt);
    void UpdateEngineSpeed(float dt, float drivenSlip);
    // Ratio of forward gear g (1 .. count); 0 for any other gear.
    float GearRatio(int32_t gear) const;
    bool IsAutomaticGearbox() const;

    // Respawn, retirement and network state.
    void Reset(bool respawn);
    void Retire(bool disconnected);
    // A peer's state for this car; false (and nothing changed) when it names
    // another car or carries a value that is not finite or lies far outside
    // what a car can be or do.
    bool ApplyNetState(const SVehicleNetState& state);
    void BlendNetState(const SVehicleNetState& state);
    // The state the race sends for a local car at the race clock.
    void MakeNetState(SVehicleNetState* state) const;
    // Particle copies spawned for the car are keyed by an id from its grid
    // slot, never by its address.
    const void* ParticleUser() const;

    // The car step (VehicleStep.cpp): one fixed step of the whole car along
    // the race's racing line (null, or a level without samples, leaves the
    // line values at 0). With placement set, the race start's call: the
    // timers and the line position, then a rolling start's placement.
    void Simulate(const SLevelSpline* racingLine, bool placement);
    // The wheels' loads from their masses, the axles and the rigs' pitch
    // and roll.
    void SetWheelLoads(float pitch, float roll);

    // Steering and driving aids (VehicleSteering.cpp). The steering turns
    // the player's input, or the computer's target heading, into the steer
    // angle; the aids turn the velocity toward the racing line and set the
    // yaw rate after the tyre forces (never for remote cars). Without a
    // racing line the player's steering keeps its rates but nothing refuses
    // it, and the aids do nothing.
    void UpdateSteering(float dt, const SLevelSpline* racingLine);
    void ApplyDrivingAids(float dt);

    // Computer drivers (VehicleAi.cpp): the target heading, throttle and
    // brake commands of one step, and the lateral target that the planner
    // moves round slower cars inside the driving corridor. Without a racing
    // line a driver brakes to a stop. The ring walks stop at a null link and
    // after as many links as the race has cars.
    void DriveAi(float dt);
    void PlanAiOvertake(float dt);
    // Metres to slow from speed `from` to `to` (m/s) with grip mu.
    float GetBrakeDistance(float from, float to, float grip) const;
    // Gap in metres to the nearest running car ahead, in -L/2 .. L/2; 1000
    // without one.
    float GetGapAhead(CVehicle** ahead = nullptr) const;
    // The same behind, 0 or below.
    float GetGapBehind(CVehicle** behind = nullptr) const;
    // The smallest speed limit of `count` samples from `start` on
    // (wrapping), and their smallest curvature radius.
    float GetLineMinimaAhead(int32_t count, int32_t start, float* minRadius = nullptr) const;

    // Drawing levels and sounds.
    // Starts the knock the frame update plays: the impact (x, z) turned into
    // the car's frame, amplitude 0.75 a, phase speed 0.5 b. While a knock
    // runs only a forced one replaces it. A zero impact knocks along the
    // car's forward axis.
    void StartKnock(float impactX, float impactZ, float a, float b, float decay, bool force);
    void SetDrawLayer(int32_t level);
    void SetHaloDrawLayer(int32_t level);
    void StopSounds();
    void UpdateEngineVolume();
    // The car step's sounds (VehicleSounds.cpp), with the step's lateral and
    // longitudinal skid measures: engine event, rain on the tyres and the
    // two skid slots, then every wheel's skid level from the slots' gains.
    void UpdateSounds(float dt, float lateralSkid, float longitudinalSkid);

    // Network state of a remote car.
    uint8_t StateReceived{};
    float LastStateTime{};
    SVehicleNetState LastState{};

    // Race links and race progress.
    float BodyShake{};
    uint8_t ShakeDecaying{};
    float FinishTime{};
    float RaceTime{}; // the time the results show; online, the host's
    CVehicle* CarAhead{};
    CVehicle* CarBehind{};
    int32_t LapsDone{};
    int32_t GridIndex{};
    IVehicleRace* Race{};
    CGameData* GameData{};
    SControlSample* Controls{};
    int32_t DriverKind{};

    // Definition values.
    char BodyTextureName[VEHICLE_TEXT_SIZE]{};
    char ModelLibraryName[VEHICLE_TEXT_SIZE]{};
    char SpeedometerTextureName[VEHICLE_TEXT_SIZE]{};
    int32_t SpeedometerKind{};
    float GeneralSize[3]{}; // x length, y height, z width (metres)
    int32_t Transmission{};
    float CGH{}; // centre-of-gravity height
    float LookAheadHeading{};
    int32_t DrawLevel{}; // 1 or 2
    float TyreTint{};
    float TotalMass{};
    float Heading{};         // body angle in 0 .. 2 pi
    float SmoothedHeading{}; // what the driving aids steer toward
    float KnockDirection[2]{};
    float KnockAmplitude{};
    float KnockPhaseSpeed{};
    float KnockDecay{};
    float KnockPhase{};
    float BumpScale{1.0f}; // scales the knocks of bump zones
    b2World* RigWorld{};   // owned
    b2Body* FrontRearChassis{};
    b2Body* FrontRearWheels[2]{};
    b2WheelJoint* FrontRearJoints[2]{};
    b2Body* LeftRightChassis{};
    b2Body* LeftRightWheels[2]{};
    b2WheelJoint* LeftRightJoints[2]{};
    float DamperFRHz{};
    float DamperLRHz{};
    float DampingFR{};
    float DampingLR{};
    float GlobalHandlingValue{}; // longitudinal grip scale
    float StartPosition[2]{};    // x, z
    float StartAngle{};
    float Speed{}; // forward, km/h, absolute
    uint8_t FacingBackwards{};
    uint8_t MovingBackwards{};
    CVehicle* TouchingCar{};
    float ImpactStrength{};
    uint8_t Scraping{};
    float ScrapeAge{};
    VELMOR::SModel* Model{};                                   // owned
    VELMOR::SModel* AttachedInstances[VEHICLE_ATTACHED_MAX]{}; // owned
    uint32_t BodyColour{};
    VELMOR::SModel* Halos[VEHICLE_HALO_MAX]{}; // owned
    float HaloIntensities[VEHICLE_HALO_MAX]{};
    int32_t CurrentHalo{};
    VELMOR::SModel* GroundCircle{}; // owned
    VELMOR::SMeshPart* BrakeLightPart{};
    b2Body* Body{};
    SWheel* Wheels[VEHICLE_WHEEL_COUNT]{}; // owned
    float EngineFrictionTorque{};
    float EngineFrictionKv{};
    float EngineInertia{};
    CCurve PowerCurve; // torque by engine speed, 0 .. TopEngineSpeed
    float ClutchFrictionKv{};
    float UpshiftSpeed{};   // radians per second
    float DownshiftSpeed{}; // radians per second
    float DownshiftFactor{};
    float UpshiftFactor{};
    float ShiftTimer{};
    uint8_t UpshiftAllowed{};
    int32_t GearCount{};                      // forward gears, 0 .. 7
    float GearRatios[VEHICLE_GEAR_ENTRIES]{}; // gear g at g - 1; reverse last; x FinalRatio
    int32_t SelectedGear{};                   // -1 reverse, 0 neutral
    int32_t EngagedGear{};
    float SlipstreamAmount{}; // 0 .. 2
    float SlipstreamTime{};
    CVehicle* SlipstreamSource{};
    float FrontAxleZ{};
    float RearAxleZ{};
    float FrontInset{};
    float Wheelbase{};
    float AxleLength{};
    float DragCoefficient{};
    float SteerAngleLimit{};
    float SteerSpeed{};
    float SteerReturnSpeed{};
    float HandBrakeEnhance{};
    float SteerHardness{};

    // Driver controls as the car applies them.
    float SteerAngle{};
    float Throttle{};
    float RevTimer{};
    float Brake{};
    float Handbrake{};
    float ClutchTorque{};
    float SmoothedRearSlip{};
    float SmoothedFrontSlip{};
    float CarContactTimer{};
    float GlobalSpeedEnhance{};
    float GlobalHandlingEnhance{};
    float PacejkaModifier{};
    float BendingAidSpeedMps{};
    float DirectionHelper{};
    float BendingAid{};
    float DriftLevel{};
    float DriftTime{};
    float DriftEndTimer{};
    uint8_t InContact{};
    float DriftStartDistance{};
    float DriftStartRadius{};
    int32_t DirtContacts{};
    int32_t GravelContacts{};
    float HiddenHighlightTimer{};
    int32_t HiddenHighlightState{};
    uint8_t Retired{};
    uint8_t Disconnected{};
    float RetireFadeTimer{};
    float LookAheadDrift{};
    float LookAheadDriftConstant{};
    float MaxBendingEnhance{};
    float MaxDirHelper{};
    float DirHelperSpeed{};
    float DisableBendingEnhanceSpeed{};
    float WallContactTimer{};
    float ScrapeTimer{};

    // Engine.
    float EngineSpeed{}; // radians per second
    float EngineAcceleration{};
    float DownshiftHold{};
    float EngineRpm{};
    float SmoothedRpm{};
    float SmoothedLoad{};
    float SoundRpmScale{};
    float SoundRpmIdle{};
    int32_t SoundSkidLon{};
    int32_t SoundSkidLat{};
    float SoundSkidLonLimit{};
    float SoundSkidLonThreshold{};
    float SoundSkidLatThreshold{};
    float SoundSkidLatLimit{};
    int32_t GearShiftSound{};
    int32_t TunnelContacts{};
    float DriveTorque{};
    float TopEngineSpeed{}; // radians per second
    float TorqueFactor{};
    float SlipToRpm{};

    // Racing line and forces.
    float LineTarget[4]{};
    float ForwardSpeed{}; // metres per second, car frame
    float SideSpeed{};
    float ForwardAcceleration{};
    float SideAcceleration{};
    float DragForce[2]{};
    float TotalForce[2]{};
    float WorldForce[2]{};
    float TotalTorque{};
    float MaxSteeringOffset{};
    float PreviousLineDistance{};
    float LineDistance{};
    float CurvatureRadius{};
    float LineParameter{};
    float HeadingError{};
    int32_t LineLaps{};
    int32_t LastCheckpoint{};
    int32_t HighestCheckpoint{};
    int32_t Position{};
    uint8_t Finished{};
    uint8_t AutoDriven{};
    int32_t LicenseAreaContacts[2]{};
    plat::audio::Event* EngineEvent{}; // owned
    SVehicleSoundSlot SkidSounds[2];
    SVehicleSoundSlot ScrapeSound;
    float SkidLevels[2]{};
    float SkidLateral{};  // the step's skid measures
    float SkidLongitudinal{};
    float ImpactSoundCooldown{};
    SVehicleSoundSlot SurfaceSound;
    float SurfaceSoundLevel{};
    float LateralTarget{};
    float LateralOffset{};
    float LookAheadDistance{};
    float TargetHeading{};
    float ThrottleCommand{};
    float BrakeCommand{};
    float RevRandomness{};
    uint8_t FirstStep{};
    float TargetSpeed{};
    uint8_t TurningAround{};

    // Drawing: the matrices the models are placed by. The halos and ghosts
    // keep their last frames' places, which makes the trails.
    SMatrix44 ModelMatrix{};
    SMatrix44 HaloMatrices[VEHICLE_HALO_MAX]{};
    SMatrix44 GhostMatrices[VEHICLE_ATTACHED_MAX]{};

private:
    // Driving aids' and computer drivers' helpers.
    float RearSlipAngle() const;
    float SteeringRateFactor(bool wheel) const;
    void DriveToStop();
    void TurnAround(float lineHeading);
    // The steps of Load.
    void ReadDefinition(CCarDefinitionReader& in);
    void ReadPowerCurve(CCarDefinitionReader& in);
    void ReadGears(CCarDefinitionReader& in);
    void LoadCarModel(CCarDefinitionReader& in, int32_t livery);
    void PrepareModel(VELMOR::CWorld* world);
    void CreateLightSprites();
    void ReadSoundKeys(CCarDefinitionReader& in);
    // Engine and gearbox.
    bool DrivesBySample() const;
    void GetPedals(float* drive, float* brake) const;
    void BlipBeforeStart(float dt);
    bool Shift(int32_t gear, float block);
    void PlayShiftSound(int32_t sound, bool reuseChannel);
    // Reset.
    void MakeDriftGhosts();
    // Sounds and drawing.
    float BoostVolume() const;
    void PlaceModel(float s);
    void UpdateGroundCircle();
    void UpdateHalos(float s);
    void UpdateHiddenHighlight(float alpha);
    void ThrowGravel();
    void UpdateDriftGhosts();
    // The car step's parts.
    void PlaceOnRollingStart(const SSpline& line);
    void UpdateLinePosition(const SSpline& line);
    void UpdateSlipstream(float dt);
    void UpdateSlipstreamEmitter();
    float UpdateLoadsAndForces(float dt, float pitch, float roll);
    void ScoreDrift(float dt);
    void PayDrift(float distance);
    void FadeScrapeSound(float dt);
};

// value - step when value > step, value + step when value < -step, else 0.
float MoveTowardZero(float value, float step);
