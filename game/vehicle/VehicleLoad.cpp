/*
 * Builds a car from its definition script: physics values first, then the model, light sprites,
 * sounds and four wheels. CCarDefinitionReader sits between the script and the fields, so a
 * missing or non-finite number leaves the default set beforehand, and values used as divisors are
 * raised to a minimum. Load fixes the order because later steps use earlier results: the model
 * needs the names from ReadDefinition, the ground circle needs the BodyColour taken from the
 * model, and the wheels need the axle sizes, the mass and the model's nodes. Without a world or a
 * model file the car still loads, with its physics but without its graphics.
 */
#include "engine/kernel/BRand.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ProceduralModels.h"
#include "engine/world/SkidMarks.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The definition's globals, read in table order by one reader that knows
// the file for its warnings. A value that is not a finite number keeps the
// field as it was.
class CCarDefinitionReader
{
public:
    // Keeps a reference to the script and the bare path pointer without copying, so both must
    // outlive the reader.
    CCarDefinitionReader(CScript& script, const char* path) : Script(script), Path(path) {}

    // With the default index and table the name is read as a global; otherwise it is a key in the
    // given row of a table. The value goes through a local copy, so a bad number does not reach
    // the field.
    void Float(const char* name, float& field, int index = -1, const char* table = nullptr)
    {
        float value = field;
        if (!Script.GetFloat(name, value, index, table))
            return;
        if (std::isfinite(value))
            field = value;
        else
            std::fprintf(stderr, "%s: %s is not a finite number, kept %g\n", Path, name, double(field));
    }
    void Int(const char* name, int32_t& field, int index = -1, const char* table = nullptr)
    {
        Script.GetInt(name, field, index, table);
    }
    // Texts longer than the field are cut to it.
    void Text(const char* name, char (&field)[VEHICLE_TEXT_SIZE], int index = -1, const char* table = nullptr)
    {
        Script.GetString(name, field, VEHICLE_TEXT_SIZE, index, table);
    }
    // Raises a value the physics divides by to its minimum.
    void AtLeast(const char* name, float& field, float minimum)
    {
        // A NaN fails this comparison too and is therefore raised to the minimum.
        if (field >= minimum)
            return;
        std::fprintf(stderr, "%s: %s %g is below %g, raised to it\n", Path, name, double(field),
                     double(minimum));
        field = minimum;
    }
    void Warn(const char* what) { std::fprintf(stderr, "%s: %s\n", Path, what); }

    CScript& Script;
    const char* Path;
};

namespace
{

constexpr uint32_t PATH_SIZE = 260;
constexpr float TYRE_TABLE_RANGE = 6.0f;
constexpr int32_t DAY_TIME_NIGHT = 3;
constexpr int32_t CLASS_PARTS_MAX = 6;
constexpr uint32_t PART_CLASS_SHIFT = 19;
// The class is a five-bit number in bits 19 to 23 of a part word, so class 20 is matched as
// 0xA00000.
constexpr uint32_t PART_CLASS_MASK = 0x1Fu << PART_CLASS_SHIFT;
constexpr uint32_t PART_LIGHT = 0x10; // second word: the brake light's switch
constexpr int32_t KEEP = -1;
constexpr int32_t ALL_PARTS = -1;
constexpr int32_t MESH_PASS = 5;
constexpr int32_t BODY_PASS = 6;
constexpr int32_t CAR_SHADER_KIND = 27;
constexpr int32_t BIT22_ON = 2; // SetNodePartFlags' mode value that sets bit 22

// Values a car's physics divides by: a definition that leaves one out, or
// gives zero, a negative number or no number, gets these instead.
constexpr float SIZE_MIN = 0.1f;          // GeneralSize x and z, metres
constexpr float MASS_MIN = 1.0f;          // TotalMass, kilograms
constexpr float WHEELBASE_MIN = 0.1f;     // metres
constexpr float INERTIA_MIN = 0.01f;      // wheel and engine, kg m2
constexpr float MAX_INPUT_MIN = 1.0f;     // radians per second
constexpr float STEER_ANGLE_MIN = 0.01f;  // radians
constexpr float BENDING_SPEED_MIN = 0.1f; // metres per second

// Null when there is no engine root; callers then skip their graphics work.
VELMOR::CWorld* FindWorld()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->World : nullptr;
}

// Indexes 0 to 6 go through the table, so 4 becomes 24; other values pass unchanged. The result is
// the downshift sound, and PlayShiftSound is given the next number for an upshift.
int32_t MapGearShiftSound(int32_t value)
{
    static constexpr int32_t MAP[] = {0, 2, 4, 6, 24, 32, 34};
    return value >= 0 && value < int32_t(sizeof(MAP) / sizeof(MAP[0])) ? MAP[value] : value;
}

// The entry of a livery among count textures: the non-negative remainder;
// no textures, entry 0.
int32_t LiveryEntry(int32_t livery, int32_t count)
{
    if (count <= 0)
        return 0;
    // The remainder in C++ keeps the sign of the livery: -1 among 4 textures gives -1, which
    // becomes entry 3.
    const int32_t r = livery % count;
    return r < 0 ? r + count : r;
}

// The match is exact and case-sensitive; a missing key or any other text means all four wheels are
// driven.
int32_t ReadTransmission(CScript& script)
{
    char text[VEHICLE_TEXT_SIZE] = {};
    script.GetString("Transmission", text, VEHICLE_TEXT_SIZE);
    if (std::strcmp(text, "RWD") == 0)
        return TRANSMISSION_REAR;
    if (std::strcmp(text, "FWD") == 0)
        return TRANSMISSION_FRONT;
    return TRANSMISSION_ALL;
}

// The keys must come in the order d, c, b, e. Row 0 holds the front wheels and row 1 the rear; a
// missing coefficient counts as 0.
void ReadTyreCurve(CCarDefinitionReader& in, int row, const char* const (&keys)[4], STyreCurve& curve)
{
    // d scales the slip (stiffness B), b is the peak (D).
    float d = 0.0f, c = 0.0f, b = 0.0f, e = 0.0f;
    in.Float(keys[0], d, row, "Wheels");
    in.Float(keys[1], c, row, "Wheels");
    in.Float(keys[2], b, row, "Wheels");
    in.Float(keys[3], e, row, "Wheels");
    curve.Init(d, c, b, e, TYRE_TABLE_RANGE);
}

} // namespace

// Call it once for a car: wheels, curves and skid trails are created with new and stored over
// whatever the pointers held. A null file name, or one without a file, still gives a complete car
// on default values, and a null start position means the origin.
void CVehicle::Load(const char* fileName, const float* startPosition, float startAngle, int32_t livery,
                    int32_t gridIndex)
{
    // 1. Grid index, game data, empty sound slots.
    GridIndex = gridIndex;
    VMRKERNEL::CKernel* kernel = GetKernel();
    // The cast gives null when the entity is missing or of another type, so later code tests
    // GameData before using it.
    GameData = dynamic_cast<CGameData*>(kernel->FindEntity(ENTITY_KEY_GAMEDATA));
    SkidSounds[0] = SkidSounds[1] = ScrapeSound = SurfaceSound = SVehicleSoundSlot();

    // 2. The definition runs in a script of its own; a missing file leaves
    // every value at its default.
    char path[PATH_SIZE];
    std::snprintf(path, sizeof(path), "%s\\Cars\\%s.def", kernel->GetPath("PATH_DATA"),
                  fileName ? fileName : "");
    void* buffer = nullptr;
    uint32_t length = 0;
    // The buffer stays loaded until the wheels have been read and is released at the end, only if
    // the load succeeded.
    const bool found = kernel->LoadFile(path, &buffer, &length);
    CScript script(true);
    if (found)
        script.RunBuffer(static_cast<const char*>(buffer), length);
    CCarDefinitionReader in(script, path);

    // 3. The keys up to the gearbox, then the start place.
    ReadDefinition(in);
    StartPosition[0] = startPosition ? startPosition[0] : 0.0f;
    StartPosition[1] = startPosition ? startPosition[1] : 0.0f;
    StartAngle = startAngle;

    // 4-9. Model with its livery, parts, halos, circle, draw level.
    LoadCarModel(in, livery);
    CreateLightSprites();
    SetDrawLayer(Race && Race->GetRaceLevel().ShownGridLayerCount >= 3 ? 2 : 1);
    SetHaloDrawLayer(2);

    // 10. Sound keys and the engine event.
    ReadSoundKeys(in);

    // 11. Wheels.
    Body = nullptr;
    // The wheels come last because LoadWheel uses the axle values and the mass, and its Reset
    // looks up nodes in the loaded model.
    for (int32_t i = 0; i < int32_t(VEHICLE_WHEEL_COUNT); ++i)
    {
        Wheels[i] = new SWheel();
        LoadWheel(Wheels[i], script, i, path);
    }

    // 12. Rev randomness.
    RevRandomness = BRand::NextFloat();

    // 13. The buffer goes; the script with this scope.
    if (found)
        kernel->ReleaseBuffer(buffer);
}

// Defaults are written first and the script then overwrites what it names. The order of the reads
// matters where one value is derived from another: steering speeds from the steering angle, the
// power curve from the top engine speed.
void CVehicle::ReadDefinition(CCarDefinitionReader& in)
{
    std::strcpy(SpeedometerTextureName, "speedometer_00");
    SpeedometerKind = 0;
    SteerAngleLimit = 0.4712389f;
    HandBrakeEnhance = 0.4f;
    SteerHardness = 0.1f;
    GlobalSpeedEnhance = 1.0f;
    GlobalHandlingEnhance = 1.0f;
    BendingAidSpeedMps = 60.0f;
    DisableBendingEnhanceSpeed = 2.5f;
    MaxBendingEnhance = 100.0f;
    LookAheadDrift = 0.5f;
    LookAheadDriftConstant = 0.0f;
    MaxDirHelper = 0.1f;
    DirHelperSpeed = 0.05f;
    PacejkaModifier = 0.0f;
    DamperFRHz = DamperLRHz = 4.0f;
    DampingFR = DampingLR = 7.0f;
    SlipToRpm = 0.0f;
    GlobalHandlingValue = 0.95f;
    DownshiftFactor = 0.1f;
    UpshiftFactor = 0.1f;

    in.Text("CarBodyTexture", BodyTextureName);
    in.Text("ModelLibrary", ModelLibraryName);
    // Each component is checked separately, so one bad number does not discard the other two.
    float size[3] = {GeneralSize[0], GeneralSize[1], GeneralSize[2]};
    if (in.Script.GetVector3("GeneralSize", size))
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(size[k]))
                GeneralSize[k] = size[k];
    in.AtLeast("GeneralSize x", GeneralSize[0], SIZE_MIN);
    in.AtLeast("GeneralSize z", GeneralSize[2], SIZE_MIN);
    in.Float("TotalMass", TotalMass);
    in.AtLeast("TotalMass", TotalMass, MASS_MIN);
    in.Text("SpeedometerTexture", SpeedometerTextureName);
    in.Int("SpeedometerType", SpeedometerKind);
    in.Float("AxleLength", AxleLength);
    in.Float("FrontInset", FrontInset);
    in.Float("FrontAxleZ", FrontAxleZ);
    in.Float("RearAxleZ", RearAxleZ);
    // Absolute values make the sum independent of the signs in the definition: 1.3 and -1.2 give
    // 2.5 metres.
    Wheelbase = std::fabs(FrontAxleZ) + std::fabs(RearAxleZ);
    in.AtLeast("wheelbase", Wheelbase, WHEELBASE_MIN);
    in.Float("DragCoefficient", DragCoefficient);
    in.Float("SteerAngle", SteerAngleLimit);
    // The limit must be raised before the two speeds are derived from it. With the default 0.4712
    // the steering speed becomes about 1.65 and the return speed about 3.30, unless the script
    // gives its own; a SteerSpeed in the script also moves the default return speed.
    in.AtLeast("SteerAngle", SteerAngleLimit, STEER_ANGLE_MIN);
    SteerSpeed = 3.5f * SteerAngleLimit;
    in.Float("SteerSpeed", SteerSpeed);
    SteerReturnSpeed = 2.0f * SteerSpeed;
    in.Float("SteerReturnSpeed", SteerReturnSpeed);
    in.Float("HandBrakeEnhance", HandBrakeEnhance);
    in.Float("SteerHardness", SteerHardness);
    in.Float("GlobalSpeedEnhance", GlobalSpeedEnhance);
    in.Float("GlobalHandlingEnhance", GlobalHandlingEnhance);
    in.Float("BendingAidSpeedMps", BendingAidSpeedMps);
    in.AtLeast("BendingAidSpeedMps", BendingAidSpeedMps, BENDING_SPEED_MIN);
    in.Float("DisableBendingEnhanceSpeed", DisableBendingEnhanceSpeed);
    in.Float("MaxBendingEnhance", MaxBendingEnhance);
    in.Float("LookAheadDrift", LookAheadDrift);
    in.Float("LookAheadDriftConstant", LookAheadDriftConstant);
    in.Float("MaxDirHelper", MaxDirHelper);
    in.Float("DirHelperSpeed", DirHelperSpeed);
    in.Float("PacejkaModifier", PacejkaModifier);
    in.Float("CGH", CGH);
    in.Float("DamperFRHz", DamperFRHz);
    in.Float("DamperLRHz", DamperLRHz);
    in.Float("DampingFR", DampingFR);
    in.Float("DampingLR", DampingLR);
    Transmission = ReadTransmission(in.Script);
    in.Float("MaxSteeringOffset", MaxSteeringOffset);

    in.Float("SlipToRpm", SlipToRpm, 0, "Engine");
    in.Float("FrictionTorque", EngineFrictionTorque, 0, "Engine");
    in.Float("FrictionKv", EngineFrictionKv, 0, "Engine");
    in.Float("Inertia", EngineInertia, 0, "Engine");
    in.AtLeast("Engine Inertia", EngineInertia, INERTIA_MIN);
    in.Float("MaxInput", TopEngineSpeed, 0, "Engine");
    // Must be final before ReadPowerCurve, which spreads its samples from 0 to this speed.
    in.AtLeast("Engine MaxInput", TopEngineSpeed, MAX_INPUT_MIN);
    in.Float("TorqueToRpmFactor", TorqueFactor, 0, "Engine");
    // A factor of 0 would cancel all engine torque in UpdateEngineSpeed, so it counts as not
    // given.
    if (TorqueFactor == 0.0f)
        TorqueFactor = 1.0f;
    in.Float("GlobalHandlingValue", GlobalHandlingValue);

    ReadPowerCurve(in);

    in.Float("ClutchFrictionKv", ClutchFrictionKv);
    in.Float("ChangeDownFactor", DownshiftFactor);
    in.Float("ChangeUpFactor", UpshiftFactor);
    float upRpm = 0.0f, downRpm = 0.0f;
    in.Float("ChangeUpRpm", upRpm);
    in.Float("ChangeDownRpm", downRpm);
    // The script speaks in rpm, while the gearbox compares these with EngineSpeed in radians per
    // second: 6000 rpm is about 628.
    UpshiftSpeed = upRpm / VEHICLE_RPM_PER_RADIAN;
    DownshiftSpeed = downRpm / VEHICLE_RPM_PER_RADIAN;
    ReadGears(in);
}

// A count of 0 or no count means no curve and gives no warning; a count out of range gives one. In
// each case PowerCurve stays as it was. Torque entries missing within the count are taken as 0.
void CVehicle::ReadPowerCurve(CCarDefinitionReader& in)
{
    int32_t count = 0;
    in.Int("EnginePowerCurveCount", count);
    if (count == 0)
        return;
    if (count < 2 || count > int32_t(VEHICLE_POWER_CURVE_MAX))
    {
        std::fprintf(stderr, "%s: EnginePowerCurveCount %d is outside 2 to %u: no power curve\n", in.Path,
                     int(count), VEHICLE_POWER_CURVE_MAX);
        return;
    }
    float samples[VEHICLE_POWER_CURVE_MAX] = {};
    for (int32_t i = 0; i < count; ++i)
        in.Float("Torque", samples[i], i, "PowerCurve");
    if (PowerCurve.Build(count, samples, 0.0f, TopEngineSpeed) != 0)
        in.Warn("the power curve was refused");
}

void CVehicle::ReadGears(CCarDefinitionReader& in)
{
    int32_t count = 0;
    in.Int("EngineGearsCount", count);
    // The count is clamped before the loop, which would otherwise write past the forward entries
    // of GearRatios.
    if (count < 0 || count > VEHICLE_FORWARD_GEAR_MAX)
    {
        const int32_t kept = count < 0 ? 0 : VEHICLE_FORWARD_GEAR_MAX;
        std::fprintf(stderr, "%s: EngineGearsCount %d is outside 0 to %d, %d kept\n", in.Path, int(count),
                     int(VEHICLE_FORWARD_GEAR_MAX), int(kept));
        count = kept;
    }
    GearCount = count;
    float finalRatio = 0.0f;
    in.Float("FinalRatio", finalRatio);
    for (int32_t i = 0; i < count; ++i)
    {
        float ratio = 0.0f;
        in.Float("Ratio", ratio, i, "EngineGears");
        // Entry i belongs to gear i + 1 and already includes the final drive: 3.2 times 4 is
        // stored as 12.8. A missing Ratio or FinalRatio leaves 0, and Shift refuses to enter or
        // leave such a gear.
        GearRatios[i] = ratio * finalRatio;
    }
    float reverse = 0.0f;
    in.Float("ReverserGear", reverse);
    GearRatios[VEHICLE_REVERSE_ENTRY] = reverse * finalRatio;
}

// Each early return leaves the car without a model, and PrepareModel runs only after a successful
// load. The texture names are read before the world is looked up.
void CVehicle::LoadCarModel(CCarDefinitionReader& in, int32_t livery)
{
    // 4. The livery's texture takes the place of the default one.
    int32_t textures = 1;
    in.Int("Textures", textures);
    char first[VEHICLE_TEXT_SIZE] = {};
    char chosen[VEHICLE_TEXT_SIZE] = {};
    in.Text("Name", first, 0, "Texture");
    in.Text("Name", chosen, LiveryEntry(livery, textures), "Texture");
    // Room for two full texts: each has at most VEHICLE_TEXT_SIZE - 1 characters, and the space
    // and the terminator fill the last two places.
    char textureSet[2 * VEHICLE_TEXT_SIZE];
    std::snprintf(textureSet, sizeof(textureSet), "%s %s", first, chosen);

    // 5. The model, loaded at once under the body texture's name.
    VELMOR::CWorld* world = FindWorld();
    if (!world)
        return;
    if (!BodyTextureName[0] || !ModelLibraryName[0])
    {
        in.Warn("no CarBodyTexture or ModelLibrary: the car has no model");
        return;
    }
    char path[PATH_SIZE];
    std::snprintf(path, sizeof(path), "%s\\Cars\\%s.mdl", GetKernel()->GetPath("PATH_GRAPHICS"),
                  ModelLibraryName);
    // A car file naming a library that is not there gets no model: a bad
    // definition must not end the race's load.
    uint32_t size = 0;
    if (GetFileSystem()->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK || size == 0)
    {
        in.Warn("the ModelLibrary's file is missing: the car has no model");
        return;
    }
    // Without both names every texture would match the empty prefix.
    Model = VELMOR::LoadModel(BodyTextureName, first[0] && chosen[0] ? textureSet : nullptr, world, path,
                              nullptr);
    if (!Model)
    {
        in.Warn("the model library holds no model of the CarBodyTexture's name");
        return;
    }
    PrepareModel(world);
}

// Needs a loaded Model. It sets the whole model first and then the exceptions, wheels and part
// classes, because a later call for all parts would overwrite them. It also fills BrakeLightPart
// and BodyColour for use elsewhere.
void CVehicle::PrepareModel(VELMOR::CWorld* world)
{
    using namespace VELMOR;
    // 6.1 No part buffer slots; every node casts shadows.
    ResetPartBufferSlots(Model);
    SetNodeShadowFlags(Model, NODE_ANY, 1, 1);
    // 6.2 Every part in the car pass with the car shader (kind 4 keeps its own).
    SetNodePartFlags(Model, ALL_PARTS, KEEP, MESH_PASS, KEEP, 0, CAR_SHADER_KIND, 1, KEEP, BIT22_ON,
                     NODE_ANY);
    // 6.3 The front wheels.
    for (const char* name : {"LWheel", "RWheel"})
    {
        // The same two node names that SWheel::Reset looks up for wheels 0 and 1.
        const uint32_t hash = HashName(name);
        SetNodeMaterialParams(world, Model, 0.0f, 0.0f, 0.8f, hash);
        SetNodePassAndVisibility(Model, MESH_PASS, true, hash);
    }
    // 6.4 No ghosts yet.
    for (SModel*& instance : AttachedInstances)
        instance = nullptr;
    // 6.5 Parts by class.
    SMeshPart* parts[CLASS_PARTS_MAX] = {};
    // Every call refills the one parts array, so a class must be dealt with before the next is
    // collected. At most CLASS_PARTS_MAX parts fit.
    auto collect = [&](uint32_t partClass) {
        return CollectMeshParts(Model, parts, CLASS_PARTS_MAX, PART_CLASS_MASK,
                                partClass << PART_CLASS_SHIFT);
    };
    if (collect(20) > 0)
    {
        // Only the first part of the class becomes the switchable light. UpdatePedals hides and
        // shows it through the same word, and copes with a model that has none.
        BrakeLightPart = parts[0];
        ClearPartShadowCast(Model, parts);
        BrakeLightPart->Word1 |= PART_LIGHT;
    }
    const uint32_t unshadowed = collect(19);
    for (uint32_t i = 0; i < unshadowed; ++i)
        ClearPartShadowCast(Model, &parts[i]);
    if (const uint32_t n = collect(1))
    {
        SetPartsPassAndVisibility(Model, n, parts, BODY_PASS, false);
        SetPartsMaterialParams(world, Model, n, parts, 0.7f, 0.8f, 0.8f);
        SetPartsPassAndVisibility(Model, n, parts, MESH_PASS, true);
        MarkNodeParts(Model, n, parts);
    }
    if (const uint32_t n = collect(5))
    {
        SetPartsPassAndVisibility(Model, n, parts, BODY_PASS, true);
        SetPartsMaterialParams(world, Model, n, parts, 0.7f, 0.5f, 0.8f);
        // The first body part supplies the colour that CreateLightSprites uses for the ground
        // circle, so the model must be prepared before the sprites.
        BodyColour = GetPartTexture(world, Model, parts[0]);
    }
}

// Without a world nothing is created. Halos exist only when the current race is at night, while
// the local player's ground circle is made at any time of day.
void CVehicle::CreateLightSprites()
{
    using namespace VELMOR;
    VELMOR::CWorld* world = FindWorld();
    if (!world)
        return;
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[PATH_SIZE];
    // 7. Night halos: eight for the player's trail, one for the others.
    const SRaceInfo* race = GameData ? GameData->Session.CurrentRace : nullptr;
    if (race && race->DayTime == DAY_TIME_NIGHT)
    {
        const bool player = DriverKind == DRIVER_LOCAL;
        std::snprintf(path, sizeof(path),
                      player ? "%s\\Cars\\Pic\\CarLights.dds" : "%s\\Cars\\Pic\\CarLightsStrong.dds",
                      graphics);
        const uint32_t count = player ? VEHICLE_HALO_MAX : 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            Halos[i] = CreateSpriteModel(world, path, nullptr, 4, 60.0f, 1.0f, 30.0f);
            HaloIntensities[i] = 0.0f;
            // A sprite that could not be created leaves a null entry; the loop goes on with the
            // rest.
            if (!Halos[i])
                continue;
            SetNodePartShader(Halos[i], ALL_PARTS, KEEP, 5, KEEP, KEEP);
            SetInstanceColor(Halos[i], 0.0f, 0.0f, 0.0f, 0.0f, 0);
        }
        CurrentHalo = 0;
        // All halos start at zero colour and alpha; the first one is then switched on as the
        // current one, with an intensity to match.
        if (Halos[0])
            SetInstanceAlpha(Halos[0], 1.0f);
        HaloIntensities[0] = 1.0f;
    }
    // 8. The player's ground circle in the body colour.
    if (DriverKind == DRIVER_LOCAL)
    {
        std::snprintf(path, sizeof(path), "%s\\Cars\\Pic\\CarCircle.dds", graphics);
        GroundCircle = CreateSpriteModel(world, path, nullptr, 20, 12.0f, 1.0f, 12.0f);
        if (GroundCircle)
        {
            SetNodePartShader(GroundCircle, ALL_PARTS, KEEP, 1, KEEP, KEEP);
            // Unpacks BodyColour as 0xRRGGBB into parts of 1: 0xFF8000 gives 1.0, 0.502 and 0.
            SetInstanceColor(GroundCircle, 1.0f, float((BodyColour >> 16) & 0xFF) / 255.0f,
                             float((BodyColour >> 8) & 0xFF) / 255.0f, float(BodyColour & 0xFF) / 255.0f, 0);
        }
    }
}

// The thresholds and sound numbers are read even when sound is unavailable; only the engine event
// depends on the sound manager being ready and a file name being given.
void CVehicle::ReadSoundKeys(CCarDefinitionReader& in)
{
    char file[VEHICLE_TEXT_SIZE] = {};
    char group[VEHICLE_TEXT_SIZE] = {};
    char event[VEHICLE_TEXT_SIZE] = {};
    in.Text("SoundFileName", file);
    in.Text("SoundGroupName", group);
    in.Text("SoundEventName", event);
    SoundRpmScale = 2.0f;
    SoundRpmIdle = 500.0f;
    SoundSkidLonThreshold = 0.1f;
    SoundSkidLonLimit = 0.1f;
    SoundSkidLatThreshold = 0.1f;
    SoundSkidLatLimit = 0.6f;
    SoundSkidLon = 9;
    SoundSkidLat = 0;
    int32_t gearBox = 0;
    in.Float("SoundRpmScale", SoundRpmScale);
    in.Float("SoundRpmIdle", SoundRpmIdle);
    in.Float("SoundSkidLonThreshold", SoundSkidLonThreshold);
    in.Float("SoundSkidLonLimit", SoundSkidLonLimit);
    in.Float("SoundSkidLatThreshold", SoundSkidLatThreshold);
    in.Float("SoundSkidLatLimit", SoundSkidLatLimit);
    in.Int("SoundSkidLon", SoundSkidLon);
    in.Int("SoundSkidLat", SoundSkidLat);
    in.Int("SoundGearBox", gearBox);
    // Without a SoundGearBox key the value is 0, which maps to sound 0.
    GearShiftSound = MapGearShiftSound(gearBox);

    CSoundManagerPC* sound = GetSoundManager();
    if (!sound->Ready || !file[0])
        return;
    char path[PATH_SIZE];
    std::snprintf(path, sizeof(path), "%s\\Sound\\Engines\\%s", GetKernel()->GetPath("PATH_DATA"), file);
    // Null when the project or its event is missing: every use checks.
    EngineEvent = sound->LoadEventProject(path, group, event);
}

// Fills a freshly created wheel. Index 0 and 1 are the front pair, 2 and 3 the rear, and even
// indexes lie on the positive side. Reset must stay last, since it reads Car and Index.
void CVehicle::LoadWheel(SWheel* wheel, CScript& script, int32_t index, const char* path)
{
    CCarDefinitionReader in(script, path);
    static const char* const RATIO_KEYS[4] = {"d_ratio", "c_ratio", "b_ratio", "e_ratio"};
    static const char* const ANGLE_KEYS[4] = {"d_angle", "c_angle", "b_angle", "e_angle"};
    // Both wheels of an axle share one row of the Wheels table: indexes 0 and 1 give row 0,
    // indexes 2 and 3 row 1.
    const int row = index / 2;
    // 1. Tyre curves.
    wheel->Car = this;
    wheel->LongitudinalCurve = new STyreCurve();
    ReadTyreCurve(in, row, RATIO_KEYS, *wheel->LongitudinalCurve);
    wheel->LateralCurve = new STyreCurve();
    ReadTyreCurve(in, row, ANGLE_KEYS, *wheel->LateralCurve);
    // 2. Skid mark record.
    wheel->SkidTrail = new VELMOR::SSkidTrail();
    VELMOR::CWorld* world = FindWorld();
    // Without a world the trail has no manager, but the record itself still exists.
    wheel->SkidTrail->Manager = world ? VELMOR::GetSkidMarks(world) : nullptr;
    wheel->SkidTrail->Width = 0.2f;
    wheel->SkidTrail->Colour = 0xFFFFFFFF;
    wheel->SkidTrail->TextureHalf = uint8_t(index & 1);
    // 3. Mass and index.
    in.Float("MassOnWheel", wheel->MassOnWheel, row, "Wheels");
    wheel->Index = index;
    // 4. Place in the car's frame.
    const float a = AxleLength;
    const float inset = FrontInset;
    const bool front = index < 2;
    // The rear value is negated, so a RearAxleZ of 1.2 places the wheel at -1.2.
    wheel->AxleCoordinate = front ? FrontAxleZ : -RearAxleZ;
    static constexpr float SIDE_SIGN[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    const float s = SIDE_SIGN[index & 3];
    // Front wheels turn about a pivot set inward by the inset, which is stored separately with the
    // same sign. An axle of 1.6 and an inset of 0.1 give pivots at 0.7 and -0.7; adding the inset
    // gives 0.8 and -0.8, the rear wheels' places.
    wheel->PivotSide = front ? s * (a / 2.0f - inset) : s * a / 2.0f;
    wheel->Inset = front ? s * inset : 0.0f;
    // 5. Radius, inertia, brake and rolling resistance.
    in.Float("Radius", wheel->Radius, row, "Wheels");
    in.Float("Inertia", wheel->Inertia, row, "Wheels");
    in.AtLeast("wheel Inertia", wheel->Inertia, INERTIA_MIN);
    // Taken after the minimum is applied, so it cannot divide by 0; UpdateDrivetrain multiplies by
    // it at every step.
    wheel->InverseInertia = 1.0f / wheel->Inertia;
    in.Float("BrakeTorque", wheel->BrakeTorque, row, "Wheels");
    in.Float("RollingResistance", wheel->RollingResistance, row, "Wheels");
    // 6. Peak slips.
    wheel->LongitudinalPeakSlip = wheel->LongitudinalCurve->PeakSlip;
    wheel->LateralPeakSlip = wheel->LateralCurve->PeakSlip;
    // 7.
    wheel->Reset();
}

// Returns the wheel to standstill without touching the values read from the definition, and finds
// its model node again. It also works for a wheel without a car, which then gets no node and no
// load.
void SWheel::Reset()
{
    static const char* const NODES[2] = {"LWheel", "RWheel"};
    // Only the front wheels have a node of their own; the rear wheels, or a car without a model,
    // get null.
    ModelNode = Car && Car->Model && Index >= 0 && Index < 2
                    ? VELMOR::FindNodeByHash(Car->Model, HashName(NODES[Index]))
                    : nullptr;
    GripFactor = 1.0f;
    SetSteerAngle(0.0f);
    // A starting load in proportion to the car's mass: 1200 kg gives 2940 on each wheel.
    Load = Car ? Car->TotalMass * 2.45f : 0.0f;
    SlipRatio = SlipSpeed = SlipAngle = 0.0f;
    LongitudinalSpeed = LateralSpeed = 0.0f;
    SurfaceSpeed = 0.0f;
    LongitudinalForce = LateralForce = ForceForward = ForceSide = 0.0f;
    RoadTorque = WheelTorque = YawTorque = 0.0f;
    AngularSpeed = AngularAcceleration = 0.0f;
    BrakeAmount = 0.0f;
    WeightedSlipRatio = WeightedSlipAngle = WeightedSlipRatioMagnitude = 0.0f;
    CombinedSlip = SmoothedCombinedSlip = 0.0f;
    Wetness = SmoothedWetness = 0.0f;
    SkidLevel = 0.0f;
    SurfaceSmoke = 120.0f;
}
