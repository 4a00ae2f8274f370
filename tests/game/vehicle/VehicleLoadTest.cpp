// Car definitions the tests write, loaded over the sample car models on the
// null device: every key and none, the defaults, the values that are mended,
// the model's preparation, halos, circle and draw level.
#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Script.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/SkidMarks.h"
#include "game/data/GameData.h"
#include "game/level/TrackFixture.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"
#include "platform/audio/System.h"
#include "support/Mutations.h"
#include "support/VehicleRaceStandIn.h"
#include "tools/SampleModels.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>

namespace
{

// Every key the car reads, with values unlike the defaults.
const char* const FULL_DEFINITION = R"(
CarBodyTexture = "CondorBody"
ModelLibrary = "Condor"
GeneralSize = { 4.5, 1.3, 2.0 }
TotalMass = 1200
SpeedometerTexture = "speedometer_03"
SpeedometerType = 2
AxleLength = 1.6
FrontInset = 0.1
FrontAxleZ = 1.4
RearAxleZ = 1.3
DragCoefficient = 0.32
SteerAngle = 0.5
SteerSpeed = 2.0
SteerReturnSpeed = 5.0
HandBrakeEnhance = 0.45
SteerHardness = 0.2
GlobalSpeedEnhance = 1.1
GlobalHandlingEnhance = 1.2
BendingAidSpeedMps = 50
DisableBendingEnhanceSpeed = 3.0
MaxBendingEnhance = 90
LookAheadDrift = 0.6
LookAheadDriftConstant = 0.1
MaxDirHelper = 0.2
DirHelperSpeed = 0.06
PacejkaModifier = 0.3
CGH = 0.5
DamperFRHz = 3.5
DamperLRHz = 3.0
DampingFR = 6.0
DampingLR = 5.0
Transmission = "RWD"
MaxSteeringOffset = 2.5
Engine = { [0] = { SlipToRpm = 0.2, FrictionTorque = 15, FrictionKv = 0.05, Inertia = 0.2,
                   MaxInput = 750, TorqueToRpmFactor = 1.3 } }
GlobalHandlingValue = 0.9
EnginePowerCurveCount = 4
PowerCurve = { [0] = { Torque = 200 }, [1] = { Torque = 300 }, [2] = { Torque = 350 },
               [3] = { Torque = 250 } }
ClutchFrictionKv = 5
ChangeDownFactor = 0.2
ChangeUpFactor = 0.3
ChangeUpRpm = 6500
ChangeDownRpm = 3000
EngineGearsCount = 3
FinalRatio = 4
EngineGears = { [0] = { Ratio = 3.0 }, [1] = { Ratio = 2.0 }, [2] = { Ratio = 1.5 } }
ReverserGear = -3.2
Textures = 2
Texture = { [0] = { Name = "CondorBody" }, [1] = { Name = "_2" } }
SoundFileName = "Condor.zev"
SoundGroupName = "engines"
SoundEventName = "condor"
SoundRpmScale = 1.5
SoundRpmIdle = 800
SoundSkidLonThreshold = 0.2
SoundSkidLonLimit = 0.3
SoundSkidLatThreshold = 0.4
SoundSkidLatLimit = 0.7
SoundSkidLon = 3
SoundSkidLat = 2
SoundGearBox = 4
Wheels = {
  [0] = { d_ratio = 10, c_ratio = 1.9, b_ratio = 1.0, e_ratio = 0.97,
          d_angle = 8, c_angle = 1.3, b_angle = 1.0, e_angle = -1.0,
          MassOnWheel = 320, Radius = 0.34, Inertia = 1.5, BrakeTorque = 2000, RollingResistance = 0.01 },
  [1] = { d_ratio = 11, c_ratio = 1.8, b_ratio = 1.1, e_ratio = 0.9,
          d_angle = 9, c_angle = 1.4, b_angle = 1.05, e_angle = -0.8,
          MassOnWheel = 280, Radius = 0.35, Inertia = 1.6, BrakeTorque = 1500, RollingResistance = 0.02 },
}
)";

// Loads cars from small definition texts over the null device, so the fields can be checked
// without graphics. Load writes the text and fills one car of Race, and the TearDown count makes
// each of these tests check as well that its cars give their model instances back.
class VehicleLoad : public ::testing::Test
{
protected:
    // An ASSERT that fails here ends SetUp early. The test body is then skipped, but TearDown
    // still runs.
    void SetUp() override
    {
        std::vector<zvtools::SContentFile> files;
        std::string error;
        ASSERT_TRUE(zvtools::BuildSampleModels(files, error)) << error;
        // A search from the back that may start no later than position 0 can only match at the
        // front, so this is a prefix test. Just the car models go into the folder, none of the
        // other sample content.
        for (const zvtools::SContentFile& f : files)
            if (f.Path.rfind("Graphics/Cars/", 0) == 0)
                Folder.Dir.Write(f.Path, f.Bytes);
        // Once registered, the object belongs to the kernel and goes with RemoveAllEntities in
        // TearDown. The fixture must not delete it.
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        // The session points at the fixture's own RaceInfo, so a test changes the time of day by
        // writing to RaceInfo before it loads a car. Day time 0 gives no halos.
        Data->Session.CurrentRace = &RaceInfo;
        RaceInfo.DayTime = 0;
        // A fixed seed makes the random draw during Load repeatable; EveryKeyReachesItsField seeds
        // again and compares the number.
        BRand::Seed(BRand::START_SEED);
    }
    // The cars go first. They hold instances from the libraries' pools and a pointer to the game
    // data, so the count is only meaningful after them and the kernel may drop the game data only
    // after them.
    void TearDown() override
    {
        Race.Cars.reset();
        EXPECT_EQ(Instances(), 0u);
        GetKernel()->RemoveAllEntities();
    }
    // Model instances in use over all libraries of the world. Empty slots in the library table
    // count as none.
    uint32_t Instances() const
    {
        uint32_t n = 0;
        for (const VELMOR::SModelLibrary* library : NullDevice.World->Libraries)
            n += library ? library->Pool.GetCount() : 0;
        return n;
    }
    // Car i of count, its definition written as "Cars/Test.def" (none
    // written for an empty text).
    CVehicle& Load(const std::string& definition, int32_t livery = 0, int32_t count = 1, int32_t i = 0)
    {
        // An empty text leaves the file of an earlier call in place. A test that wants no file at
        // all has to remove it itself.
        if (!definition.empty())
            Folder.Dir.Write("Cars/Test.def", definition);
        // The array is rebuilt only when the count changes. Several cars of one array can
        // therefore be loaded one after another with references to the earlier ones staying valid,
        // while a test that wants a fresh car at the same count must call MakeCars first.
        if (Race.CarCount != count)
            Race.MakeCars(count);
        const float start[2] = {10.0f, -5.0f};
        // The index is passed on as the grid place too, and grid place 0 is the player: that car
        // gets the ground circle and, at night, all the halos.
        Race.Cars[i].Load("Test", start, 0.25f, livery, i);
        return Race.Cars[i];
    }

    // Members are destroyed in reverse order, so the cars in Race go before the device world their
    // models live in, and the folder goes last.
    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    zvtest::VehicleRaceStandIn Race;
    SRaceInfo RaceInfo{};
    CGameData* Data = nullptr; // the kernel owns it
};

} // namespace

// One definition with a value for each key and one check for each field. As the values differ from
// the defaults, a key that is not read shows up as a wrong number. Several fields are not copies
// but derived from more than one key.
TEST_F(VehicleLoad, EveryKeyReachesItsField)
{
    CVehicle& car = Load(FULL_DEFINITION);
    EXPECT_EQ(car.GridIndex, 0);
    EXPECT_EQ(car.GameData, Data);
    EXPECT_STREQ(car.BodyTextureName, "CondorBody");
    EXPECT_STREQ(car.ModelLibraryName, "Condor");
    EXPECT_STREQ(car.SpeedometerTextureName, "speedometer_03");
    EXPECT_EQ(car.SpeedometerKind, 2);
    EXPECT_FLOAT_EQ(car.GeneralSize[0], 4.5f);
    EXPECT_FLOAT_EQ(car.GeneralSize[1], 1.3f);
    EXPECT_FLOAT_EQ(car.GeneralSize[2], 2.0f);
    EXPECT_FLOAT_EQ(car.TotalMass, 1200.0f);
    EXPECT_FLOAT_EQ(car.AxleLength, 1.6f);
    EXPECT_FLOAT_EQ(car.FrontInset, 0.1f);
    // The two axle distances added: 1.4 in front of the centre and 1.3 behind it.
    EXPECT_FLOAT_EQ(car.Wheelbase, 2.7f);
    EXPECT_FLOAT_EQ(car.DragCoefficient, 0.32f);
    EXPECT_FLOAT_EQ(car.SteerAngleLimit, 0.5f);
    EXPECT_FLOAT_EQ(car.SteerSpeed, 2.0f);
    EXPECT_FLOAT_EQ(car.SteerReturnSpeed, 5.0f);
    EXPECT_FLOAT_EQ(car.HandBrakeEnhance, 0.45f);
    EXPECT_FLOAT_EQ(car.SteerHardness, 0.2f);
    EXPECT_FLOAT_EQ(car.GlobalSpeedEnhance, 1.1f);
    EXPECT_FLOAT_EQ(car.GlobalHandlingEnhance, 1.2f);
    EXPECT_FLOAT_EQ(car.BendingAidSpeedMps, 50.0f);
    EXPECT_FLOAT_EQ(car.DisableBendingEnhanceSpeed, 3.0f);
    EXPECT_FLOAT_EQ(car.MaxBendingEnhance, 90.0f);
    EXPECT_FLOAT_EQ(car.LookAheadDrift, 0.6f);
    EXPECT_FLOAT_EQ(car.LookAheadDriftConstant, 0.1f);
    EXPECT_FLOAT_EQ(car.MaxDirHelper, 0.2f);
    EXPECT_FLOAT_EQ(car.DirHelperSpeed, 0.06f);
    EXPECT_FLOAT_EQ(car.PacejkaModifier, 0.3f);
    EXPECT_FLOAT_EQ(car.CGH, 0.5f);
    EXPECT_FLOAT_EQ(car.DamperFRHz, 3.5f);
    EXPECT_FLOAT_EQ(car.DamperLRHz, 3.0f);
    EXPECT_FLOAT_EQ(car.DampingFR, 6.0f);
    EXPECT_FLOAT_EQ(car.DampingLR, 5.0f);
    EXPECT_EQ(car.Transmission, TRANSMISSION_REAR);
    EXPECT_FLOAT_EQ(car.MaxSteeringOffset, 2.5f);
    EXPECT_FLOAT_EQ(car.SlipToRpm, 0.2f);
    EXPECT_FLOAT_EQ(car.EngineFrictionTorque, 15.0f);
    EXPECT_FLOAT_EQ(car.EngineFrictionKv, 0.05f);
    EXPECT_FLOAT_EQ(car.EngineInertia, 0.2f);
    EXPECT_FLOAT_EQ(car.TopEngineSpeed, 750.0f);
    EXPECT_FLOAT_EQ(car.TorqueFactor, 1.3f);
    EXPECT_FLOAT_EQ(car.GlobalHandlingValue, 0.9f);
    // Fatal, because the samples below mean nothing with another count.
    ASSERT_EQ(car.PowerCurve.Count, 4);
    EXPECT_FLOAT_EQ(car.PowerCurve.Evaluate(0.0f), 200.0f);
    // The samples are spread evenly from 0 to MaxInput. Four samples over 750 leave steps of 250,
    // so 250 falls exactly on the second one, a torque of 300.
    EXPECT_FLOAT_EQ(car.PowerCurve.Evaluate(250.0f), 300.0f);
    EXPECT_FLOAT_EQ(car.ClutchFrictionKv, 5.0f);
    EXPECT_FLOAT_EQ(car.DownshiftFactor, 0.2f);
    EXPECT_FLOAT_EQ(car.UpshiftFactor, 0.3f);
    // Shift points are given in revolutions per minute and kept in radians per second. The divisor
    // is 60 / (2 pi): 6500 becomes about 680.7 and 3000 about 314.2.
    EXPECT_FLOAT_EQ(car.UpshiftSpeed, 6500.0f / 9.5493f);
    EXPECT_FLOAT_EQ(car.DownshiftSpeed, 3000.0f / 9.5493f);
    // Ratios, the reverse one too, are stored with the final drive.
    EXPECT_EQ(car.GearCount, 3);
    EXPECT_FLOAT_EQ(car.GearRatios[0], 12.0f);
    EXPECT_FLOAT_EQ(car.GearRatios[1], 8.0f);
    EXPECT_FLOAT_EQ(car.GearRatios[2], 6.0f);
    // The entry after the last of the three gears stays zero. Reverse does not follow the forward
    // gears but has a fixed entry of its own.
    EXPECT_FLOAT_EQ(car.GearRatios[3], 0.0f);
    EXPECT_FLOAT_EQ(car.GearRatios[VEHICLE_REVERSE_ENTRY], -12.8f);
    EXPECT_FLOAT_EQ(car.SoundRpmScale, 1.5f);
    EXPECT_FLOAT_EQ(car.SoundRpmIdle, 800.0f);
    EXPECT_FLOAT_EQ(car.SoundSkidLonThreshold, 0.2f);
    EXPECT_FLOAT_EQ(car.SoundSkidLonLimit, 0.3f);
    EXPECT_FLOAT_EQ(car.SoundSkidLatThreshold, 0.4f);
    EXPECT_FLOAT_EQ(car.SoundSkidLatLimit, 0.7f);
    EXPECT_EQ(car.SoundSkidLon, 3);
    EXPECT_EQ(car.SoundSkidLat, 2);
    // The gearbox sound is not stored as written: 4 becomes 24. KeysWithRulesOfTheirOwn has the
    // other values.
    EXPECT_EQ(car.GearShiftSound, 24);
    EXPECT_FLOAT_EQ(car.StartPosition[0], 10.0f);
    EXPECT_FLOAT_EQ(car.StartPosition[1], -5.0f);
    EXPECT_FLOAT_EQ(car.StartAngle, 0.25f);
    // Load alone makes no physics body; that comes with Reset.
    EXPECT_EQ(car.Body, nullptr);

    // Wheels: rows, curves (d is the stiffness, b the peak) and places.
    struct WheelCase
    {
        // What is expected of one wheel, in metres and kilograms. Axle is the place along the car,
        // positive to the front, and Side the place of the steering pivot across it.
        float Axle, Side, Inset, Mass, Radius;
    };
    // Half the axle length is 0.8. The front pivots sit the inset of 0.1 further in, at 0.7, and
    // the rear wheels have no inset. Odd wheels mirror the even ones with the sign turned.
    // RearAxleZ is written as a positive 1.3 and stored as -1.3. Mass and radius come from row 0
    // of the table for the front pair and from row 1 for the rear pair.
    const WheelCase wheels[4] = {{1.4f, 0.7f, 0.1f, 320.0f, 0.34f},
                                 {1.4f, -0.7f, -0.1f, 320.0f, 0.34f},
                                 {-1.3f, 0.8f, 0.0f, 280.0f, 0.35f},
                                 {-1.3f, -0.8f, 0.0f, 280.0f, 0.35f}};
    for (int i = 0; i < 4; ++i)
    {
        const SWheel* w = car.Wheels[i];
        // Fatal, since the checks below read through the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Car, &car);
        EXPECT_EQ(w->Index, i);
        EXPECT_FLOAT_EQ(w->AxleCoordinate, wheels[i].Axle) << i;
        EXPECT_FLOAT_EQ(w->PivotSide, wheels[i].Side) << i;
        EXPECT_FLOAT_EQ(w->Inset, wheels[i].Inset) << i;
        EXPECT_FLOAT_EQ(w->MassOnWheel, wheels[i].Mass) << i;
        EXPECT_FLOAT_EQ(w->Radius, wheels[i].Radius) << i;
        // Straight ahead the contact point lies half the axle length out.
        EXPECT_FLOAT_EQ(w->ContactSide, i % 2 == 0 ? 0.8f : -0.8f) << i;
        EXPECT_FLOAT_EQ(w->ContactForward, wheels[i].Axle) << i;
        // A quarter of the car's weight in newtons: 9.8 / 4 is 2.45, so 1200 kg put 2940 N on each
        // wheel, whatever the wheel's own mass key says.
        EXPECT_FLOAT_EQ(w->Load, 1200.0f * 2.45f);
        EXPECT_FLOAT_EQ(w->GripFactor, 1.0f);
        EXPECT_FLOAT_EQ(w->SurfaceSmoke, 120.0f);
        // Even and odd wheels, the two sides of the car, use different halves of the skid texture.
        EXPECT_EQ(w->SkidTrail->TextureHalf, i & 1);
        EXPECT_FLOAT_EQ(w->SkidTrail->Width, 0.2f);
        EXPECT_EQ(w->SkidTrail->Colour, 0xFFFFFFFFu);
        EXPECT_EQ(w->SkidTrail->Manager, VELMOR::GetSkidMarks(NullDevice.World));
    }
    // The letters of the keys and of the curve are crossed: d_ratio 10 arrives in B and b_ratio
    // 1.0 in D. Copying them by letter would swap stiffness and peak.
    EXPECT_FLOAT_EQ(car.Wheels[0]->LongitudinalCurve->B, 10.0f);
    EXPECT_FLOAT_EQ(car.Wheels[0]->LongitudinalCurve->D, 1.0f);
    // The last wheel is a rear one, so its numbers come from row 1 and from the angle keys:
    // d_angle 9 and b_angle 1.05.
    EXPECT_FLOAT_EQ(car.Wheels[3]->LateralCurve->B, 9.0f);
    EXPECT_FLOAT_EQ(car.Wheels[3]->LateralCurve->D, 1.05f);
    EXPECT_NEAR(car.Wheels[0]->LongitudinalPeakSlip, 0.20f, 1e-5f);
    EXPECT_NEAR(car.Wheels[0]->LateralPeakSlip, 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(car.Wheels[2]->BrakeTorque, 1500.0f);
    EXPECT_FLOAT_EQ(car.Wheels[2]->RollingResistance, 0.02f);
    // The inverse is stored next to the inertia and must match it: 1 / 1.6 is 0.625.
    EXPECT_FLOAT_EQ(car.Wheels[2]->InverseInertia, 1.0f / 1.6f);
    // Only the front wheels have model nodes.
    EXPECT_EQ(car.Wheels[0]->ModelNode, VELMOR::FindNodeByHash(car.Model, HashName("LWheel")));
    EXPECT_EQ(car.Wheels[1]->ModelNode, VELMOR::FindNodeByHash(car.Model, HashName("RWheel")));
    EXPECT_NE(car.Wheels[0]->ModelNode, nullptr);
    EXPECT_EQ(car.Wheels[2]->ModelNode, nullptr);
    // The first draw of the race's generator.
    BRand::Seed(BRand::START_SEED);
    // Holds only while Load draws this number before anything else from the generator. A new draw
    // placed ahead of it changes the value and fails here.
    EXPECT_FLOAT_EQ(car.RevRandomness, BRand::NextFloat());
}

// A definition that sets nothing the car uses and a file that is not there must end in the same
// car: defaults where there are some, zero for the rest, and a least value where zero would break
// a division.
TEST_F(VehicleLoad, ADefinitionWithoutValuesGetsTheDefaultsAndSafeMinima)
{
    for (const char* text : {"CarName = 'Bare'\n", ""})
    {
        SCOPED_TRACE(text[0] ? "only CarName" : "no file");
        // Load writes nothing for the empty text, so the file of the first pass has to go or it
        // would be read again.
        if (!text[0])
            std::filesystem::remove(Folder.Dir.Path() / "Cars/Test.def");
        // The count stays at 1, so without this Load would fill the car of the first pass a second
        // time and old values could pass for defaults.
        Race.MakeCars(1);
        CVehicle& car = Load(text);
        EXPECT_STREQ(car.SpeedometerTextureName, "speedometer_00");
        EXPECT_EQ(car.SpeedometerKind, 0);
        // 27 degrees in radians. The two speeds after it are derived from this limit, at 3.5 and 7
        // times its value, about 1.65 and 3.30.
        EXPECT_FLOAT_EQ(car.SteerAngleLimit, 0.4712389f);
        EXPECT_FLOAT_EQ(car.SteerSpeed, 3.5f * 0.4712389f);
        EXPECT_FLOAT_EQ(car.SteerReturnSpeed, 7.0f * 0.4712389f);
        EXPECT_FLOAT_EQ(car.HandBrakeEnhance, 0.4f);
        EXPECT_FLOAT_EQ(car.SteerHardness, 0.1f);
        EXPECT_FLOAT_EQ(car.GlobalSpeedEnhance, 1.0f);
        EXPECT_FLOAT_EQ(car.GlobalHandlingEnhance, 1.0f);
        EXPECT_FLOAT_EQ(car.BendingAidSpeedMps, 60.0f);
        EXPECT_FLOAT_EQ(car.DisableBendingEnhanceSpeed, 2.5f);
        EXPECT_FLOAT_EQ(car.MaxBendingEnhance, 100.0f);
        EXPECT_FLOAT_EQ(car.LookAheadDrift, 0.5f);
        EXPECT_FLOAT_EQ(car.LookAheadDriftConstant, 0.0f);
        EXPECT_FLOAT_EQ(car.MaxDirHelper, 0.1f);
        EXPECT_FLOAT_EQ(car.DirHelperSpeed, 0.05f);
        EXPECT_FLOAT_EQ(car.PacejkaModifier, 0.0f);
        EXPECT_FLOAT_EQ(car.DamperFRHz, 4.0f);
        EXPECT_FLOAT_EQ(car.DamperLRHz, 4.0f);
        EXPECT_FLOAT_EQ(car.DampingFR, 7.0f);
        EXPECT_FLOAT_EQ(car.DampingLR, 7.0f);
        EXPECT_EQ(car.Transmission, TRANSMISSION_ALL);
        EXPECT_FLOAT_EQ(car.GlobalHandlingValue, 0.95f);
        EXPECT_FLOAT_EQ(car.DownshiftFactor, 0.1f);
        EXPECT_FLOAT_EQ(car.UpshiftFactor, 0.1f);
        EXPECT_FLOAT_EQ(car.TorqueFactor, 1.0f);
        EXPECT_FLOAT_EQ(car.SoundRpmScale, 2.0f);
        EXPECT_FLOAT_EQ(car.SoundRpmIdle, 500.0f);
        EXPECT_FLOAT_EQ(car.SoundSkidLonThreshold, 0.1f);
        EXPECT_FLOAT_EQ(car.SoundSkidLonLimit, 0.1f);
        EXPECT_FLOAT_EQ(car.SoundSkidLatThreshold, 0.1f);
        EXPECT_FLOAT_EQ(car.SoundSkidLatLimit, 0.6f);
        EXPECT_EQ(car.SoundSkidLon, 9);
        EXPECT_EQ(car.SoundSkidLat, 0);
        EXPECT_EQ(car.GearShiftSound, 0);
        // What the physics divides by is raised; the rest starts at zero.
        EXPECT_FLOAT_EQ(car.GeneralSize[0], 0.1f);
        // The height may be zero, unlike the length and the width, which are raised to 0.1.
        EXPECT_FLOAT_EQ(car.GeneralSize[1], 0.0f);
        EXPECT_FLOAT_EQ(car.GeneralSize[2], 0.1f);
        EXPECT_FLOAT_EQ(car.TotalMass, 1.0f);
        // Both axle distances are zero here, and so is their sum. The wheelbase itself is raised
        // to 0.1.
        EXPECT_FLOAT_EQ(car.Wheelbase, 0.1f);
        EXPECT_FLOAT_EQ(car.EngineInertia, 0.01f);
        EXPECT_FLOAT_EQ(car.TopEngineSpeed, 1.0f);
        EXPECT_FLOAT_EQ(car.Wheels[0]->Inertia, 0.01f);
        // The inverse is taken after the inertia has been raised: 1 / 0.01 is 100, not infinity.
        EXPECT_FLOAT_EQ(car.Wheels[0]->InverseInertia, 100.0f);
        EXPECT_EQ(car.PowerCurve.Values, nullptr);
        // A curve without samples has to answer with no torque instead of reading through its null
        // pointer.
        EXPECT_FLOAT_EQ(car.PowerCurve.Evaluate(1.0f), 0.0f);
        EXPECT_EQ(car.GearCount, 0);
        EXPECT_FLOAT_EQ(car.DragCoefficient, 0.0f);
        EXPECT_STREQ(car.BodyTextureName, "");
        // With no library named there is no model, and the rest of the load still has to complete:
        // the wheels below exist all the same.
        EXPECT_EQ(car.Model, nullptr);
        EXPECT_EQ(car.EngineEvent, nullptr);
        for (const SWheel* w : car.Wheels)
        {
            ASSERT_NE(w, nullptr);
            // The peak must come out finite even though the definition gives no curve coefficients
            // to look for it with.
            EXPECT_TRUE(std::isfinite(w->LongitudinalPeakSlip));
            EXPECT_TRUE(std::isfinite(w->LateralPeakSlip));
        }
    }
}

// A car without a definition, or with only its name, resets and runs its
// step's parts for ten seconds at full throttle and steering without a value
// going to infinity or NaN.
TEST_F(VehicleLoad, BareDefinitionsResetAndRunFinite)
{
    // Both texts again, this time driven. The least values have to be large enough for the
    // physics, not merely different from zero.
    for (const char* text : {"CarName = 'Bare'\n", ""})
    {
        SCOPED_TRACE(text[0] ? "only CarName" : "no file");
        if (!text[0])
            std::filesystem::remove(Folder.Dir.Path() / "Cars/Test.def");
        // Reset puts the car's body into the race's current world, so each pass gets a new one to
        // itself.
        Race.NewWorld();
        Race.MakeCars(1);
        CVehicle& car = Load(text);
        car.Reset(false);
        Race.Running = true;
        *car.Controls = SControlSample{};
        car.Controls->Throttle = 1.0f;
        car.Controls->Steer = 1.0f;
        const float dt = 1.0f / 120.0f;
        // 1200 steps of 1/120 s make the ten seconds. The order within a step matters: pedals and
        // gear feed the drivetrain, the drivetrain returns the slip that the engine speed needs
        // later, the wheels turn their state into forces, and only then does the world move the
        // body.
        for (int step = 0; step < 1200; ++step)
        {
            car.UpdatePedals(dt);
            car.UpdateGearbox(dt);
            for (SWheel* w : car.Wheels)
                w->SetSteerAngle(car.Controls->Steer * car.SteerAngleLimit);
            // The steering angles are already set at this point. The returned slip is kept until
            // the wheels have been updated and then goes into the engine speed.
            const float slip = car.UpdateDrivetrain(dt);
            for (SWheel* w : car.Wheels)
                w->Update();
            car.UpdateEngineSpeed(dt, slip);
            float pitch = 0.0f, roll = 0.0f;
            // The rig is a simulation of its own for pitch and roll. It is stepped before its
            // torques are read into the two variables.
            car.StepRigWorld(dt);
            car.ApplyRigTorques(&pitch, &roll);
            // The wheels give their forces in the car's own frame, x forward and y to the side, so
            // each is turned into the world first. Acting at the centre they push the car but do
            // not turn it.
            for (const SWheel* w : car.Wheels)
                car.Body->ApplyForceToCenter(car.Body->GetWorldVector(b2Vec2(w->ForceForward, w->ForceSide)),
                                             true);
            // Takes up the forces applied above, with 8 velocity and 3 position iterations.
            Race.World->Step(dt, 8, 3);
            // Fatal and checked at each step. One NaN spreads to everything computed from it, so
            // only the first bad step tells where it began.
            ASSERT_TRUE(std::isfinite(car.EngineSpeed)) << step;
            ASSERT_TRUE(std::isfinite(pitch) && std::isfinite(roll)) << step;
            ASSERT_TRUE(std::isfinite(car.Body->GetPosition().x) && std::isfinite(car.Body->GetAngle()))
                << step;
            for (const SWheel* w : car.Wheels)
                ASSERT_TRUE(std::isfinite(w->ForceForward) && std::isfinite(w->ForceSide) &&
                            std::isfinite(w->AngularSpeed))
                    << step;
        }
        Race.Running = false;
    }
}

// Each case loads a definition of just the keys it is about, so all other fields are at their
// defaults. The last case shows that the power curve is linear between samples: 100 at 0 and 200
// at 100 give 150 at 50.
TEST_F(VehicleLoad, KeysWithRulesOfTheirOwn)
{
    struct Case
    {
        const char* Text;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*Check)(const CVehicle&);
    };
    // Two rules are easy to miss in the table. Transmission names are compared with their case:
    // 'RWD' is 1, but 'rwd' is not recognised and gives 2. Gearbox sounds are mapped only for some
    // numbers: 4 becomes 24 and 6 becomes 34, while 9 and -1 are kept as they are.
    const Case cases[] = {
        {"SteerAngle = 0.5",
         [](const CVehicle& c)
         {
             // 3.5 times the new limit of 0.5. The return speed is in turn twice the steering
             // speed, as the next case shows: a SteerSpeed of 1 gives 2 and no longer depends on
             // the angle.
             EXPECT_FLOAT_EQ(c.SteerSpeed, 1.75f);
             EXPECT_FLOAT_EQ(c.SteerReturnSpeed, 3.5f);
         }},
        {"SteerAngle = 0.5 SteerSpeed = 1",
         [](const CVehicle& c) { EXPECT_FLOAT_EQ(c.SteerReturnSpeed, 2.0f); }},
        {"Transmission = 'rwd'", [](const CVehicle& c) { EXPECT_EQ(c.Transmission, 2); }},
        {"Transmission = 'RWD'", [](const CVehicle& c) { EXPECT_EQ(c.Transmission, 1); }},
        {"Transmission = 'FWD'", [](const CVehicle& c) { EXPECT_EQ(c.Transmission, 0); }},
        {"SoundGearBox = 4", [](const CVehicle& c) { EXPECT_EQ(c.GearShiftSound, 24); }},
        {"SoundGearBox = 9", [](const CVehicle& c) { EXPECT_EQ(c.GearShiftSound, 9); }},
        {"SoundGearBox = 6", [](const CVehicle& c) { EXPECT_EQ(c.GearShiftSound, 34); }},
        {"SoundGearBox = -1", [](const CVehicle& c) { EXPECT_EQ(c.GearShiftSound, -1); }},
        {"Engine = { [0] = { TorqueToRpmFactor = 0 } }",
         [](const CVehicle& c) { EXPECT_FLOAT_EQ(c.TorqueFactor, 1.0f); }},
        // Integers are rounded, halves to even.
        {"SpeedometerType = 2.5 EngineGearsCount = 1.6 FinalRatio = 1 EngineGears = { [0] = { Ratio = 2 }, "
         "[1] = { Ratio = 1 } }",
         [](const CVehicle& c)
         {
             EXPECT_EQ(c.SpeedometerKind, 2);
             // 1.6 gears are rounded to 2, not cut to 1.
             EXPECT_EQ(c.GearCount, 2);
         }},
        // At most seven forward gears fit before the reverse entry.
        {"EngineGearsCount = 9 FinalRatio = 2 ReverserGear = 3",
         [](const CVehicle& c)
         {
             EXPECT_EQ(c.GearCount, 7);
             // 3 times the final ratio of 2. The sign is taken from the definition and not turned,
             // so a reverse gear has to be written as a negative number.
             EXPECT_FLOAT_EQ(c.GearRatios[VEHICLE_REVERSE_ENTRY], 6.0f);
         }},
        {"EngineGearsCount = -2", [](const CVehicle& c) { EXPECT_EQ(c.GearCount, 0); }},
        {"ReverserGear = 'back' FinalRatio = 3",
         [](const CVehicle& c) { EXPECT_FLOAT_EQ(c.GearRatios[VEHICLE_REVERSE_ENTRY], 0.0f); }},
        // Texts are cut to 31 characters.
        {"SpeedometerTexture = 'abcdefghijklmnopqrstuvwxyz0123456789'", [](const CVehicle& c)
         { EXPECT_STREQ(c.SpeedometerTextureName, "abcdefghijklmnopqrstuvwxyz01234"); }},
        // A value that is no finite number keeps the default.
        {"SteerAngle = 0/0 TotalMass = 1/0 CGH = -1/0",
         [](const CVehicle& c)
         {
             // In Lua 0/0 is NaN and 1/0 infinity; neither is an error, so such values do reach
             // the loader. The mass falls back to its default and is then raised to the least mass
             // of 1.
             EXPECT_FLOAT_EQ(c.SteerAngleLimit, 0.4712389f);
             EXPECT_FLOAT_EQ(c.TotalMass, 1.0f);
             EXPECT_FLOAT_EQ(c.CGH, 0.0f);
         }},
        {"SteerAngle = 0 BendingAidSpeedMps = -4 GeneralSize = { -1, 1, 0 } RearAxleZ = 0",
         [](const CVehicle& c)
         {
             // A finite value that is too small is raised to the least value and not replaced by
             // the default: 0 gives 0.01 instead of 27 degrees, and -4 gives 0.1 instead of 60.
             EXPECT_FLOAT_EQ(c.SteerAngleLimit, 0.01f);
             EXPECT_FLOAT_EQ(c.BendingAidSpeedMps, 0.1f);
             EXPECT_FLOAT_EQ(c.GeneralSize[0], 0.1f);
             EXPECT_FLOAT_EQ(c.GeneralSize[2], 0.1f);
         }},
        // A library file that is not there: no model, and the load goes on.
        {"CarBodyTexture = 'CondorBody' ModelLibrary = 'Nowhere'",
         [](const CVehicle& c) { EXPECT_EQ(c.Model, nullptr); }},
        // A power curve of fewer than 2 or too many samples is left out.
        {"EnginePowerCurveCount = 1 PowerCurve = { [0] = { Torque = 100 } }",
         [](const CVehicle& c) { EXPECT_EQ(c.PowerCurve.Values, nullptr); }},
        {"EnginePowerCurveCount = 100000",
         [](const CVehicle& c) { EXPECT_EQ(c.PowerCurve.Values, nullptr); }},
        {"Engine = { [0] = { MaxInput = 100 } } EnginePowerCurveCount = 2 "
         "PowerCurve = { [0] = { Torque = 100 }, [1] = { Torque = 200 } }",
         [](const CVehicle& c) { EXPECT_NEAR(c.PowerCurve.Evaluate(50.0f), 150.0f, 0.01f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Text);
        // A new car for each case, or the values of the case before could still be in the fields.
        Race.MakeCars(1);
        c.Check(Load(c.Text));
    }
}

// The livery number wraps around the number of textures, for negative numbers too. With three
// textures 5 gives entry 2 and 4 gives entry 1, while -1 gives entry 2 and -3 entry 0. A bare C++
// remainder would leave -1 negative and index in front of the table.
TEST_F(VehicleLoad, TheLiveryTakesItsTextureEntry)
{
    // Entry 1 names the default texture again, so only entry 2 turns blue.
    const std::string three = "CarBodyTexture = 'CondorBody' ModelLibrary = 'Condor' Textures = 3 "
                              "Texture = { [0] = { Name = 'CondorBody' }, [1] = { Name = 'CondorBody' },"
                              " [2] = { Name = '_2' } }\n";
    // Without the Textures count the table is ignored, however many entries it has, and the car
    // keeps its default texture.
    const std::string none = "CarBodyTexture = 'CondorBody' ModelLibrary = 'Condor' "
                             "Texture = { [0] = { Name = 'CondorBody' }, [1] = { Name = '_2' } }\n";
    // A count of zero acts like no count. There must be no wrapping here, as it would divide by
    // zero.
    const std::string zero = "CarBodyTexture = 'CondorBody' ModelLibrary = 'Condor' Textures = 0 "
                             "Texture = { [0] = { Name = 'CondorBody' }, [1] = { Name = '_2' } }\n";
    struct Case
    {
        const std::string* Text;
        int32_t Livery;
        bool Blue;
    };
    const Case cases[] = {{&three, 5, true},   {&three, 2, true}, {&three, 4, false}, {&three, -1, true},
                          {&three, -3, false}, {&none, 1, false}, {&zero, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << *c.Text << " livery " << c.Livery);
        Race.MakeCars(1);
        const CVehicle& car = Load(*c.Text, c.Livery);
        ASSERT_NE(car.Model, nullptr);
        // Only the red and blue channels are compared. The colour is an average over the texture,
        // so its exact value is of no interest.
        const uint32_t r = car.BodyColour >> 16 & 0xFF, b = car.BodyColour & 0xFF;
        EXPECT_EQ(b > r, c.Blue) << std::hex << car.BodyColour;
    }
}

TEST_F(VehicleLoad, TheModelIsPreparedForTheCarPasses)
{
    using VELMOR::SMeshPart;
    // Each collect call below fills this array anew, so parts[0] is another part after each one
    // and has to be checked before the next call. The class of a part is a five-bit field from bit
    // 19 on: class 20 is looked for as 0xA00000 under the mask 0xF80000.
    SMeshPart* parts[6] = {};
    // The draw pass is the eight bits of Word1 from bit 7 on.
    auto pass = [](const SMeshPart* p) { return (p->Word1 >> 7) & 0xFF; };
    // The part is drawn when the low byte of Word2 is not zero.
    auto shown = [](const SMeshPart* p) { return p->Word2 & 0xFF; };
    // Over a bridge layer (three ground layers) the car draws in passes 5
    // and 6; under it in 2 and 3, hidden until its frame update shows it.
    for (int32_t layers : {3, 0})
    {
        SCOPED_TRACE(layers);
        // Set before the load, which picks the passes and the draw level from it. No frame update
        // runs in between.
        Race.Level.ShownGridLayerCount = layers;
        Race.MakeCars(1);
        const CVehicle& car = Load(FULL_DEFINITION, 1);
        ASSERT_NE(car.Model, nullptr);
        const bool over = layers >= 3;
        EXPECT_EQ(car.DrawLevel, over ? 2 : 1);
        auto collect = [&](uint32_t partClass)
        { return VELMOR::CollectMeshParts(car.Model, parts, 6, 0xF80000, partClass << 19); };
        // The brake light: the first class-20 part, lit, without a shadow.
        ASSERT_EQ(collect(20), 2u);
        EXPECT_EQ(car.BrakeLightPart, parts[0]);
        EXPECT_NE(parts[0]->Word1 & 0x10, 0u);
        EXPECT_EQ(parts[0]->Word2 & 0x4000, 0u);
        // Only one of the two class-20 parts becomes the brake light. The other keeps the bit
        // clear.
        EXPECT_EQ(parts[1]->Word1 & 0x10, 0u);
        // Glass is marked; every part takes the car shader with bits 21
        // and 22 set and bit 2 cleared.
        ASSERT_GE(collect(1), 1u);
        // The glass, class 1, is in the lower pass of the pair, 5 or 2, and the class-5 parts
        // below are in the next one, 6 or 3.
        EXPECT_NE(parts[0]->Word1 & 0x200000, 0u);
        EXPECT_EQ(pass(parts[0]), over ? 5u : 2u);
        EXPECT_EQ(shown(parts[0]) != 0, over);
        ASSERT_GE(collect(5), 1u);
        EXPECT_EQ(pass(parts[0]), over ? 6u : 3u);
        EXPECT_EQ(shown(parts[0]) != 0, over);
        EXPECT_EQ((parts[0]->Word2 >> 8) & 0x3F, 27u);
        EXPECT_NE(parts[0]->Word0 & 0x200000, 0u);
        EXPECT_NE(parts[0]->Word0 & 0x400000, 0u);
        EXPECT_EQ(parts[0]->Word0 & 0x4, 0u);
        // Livery 1 is blue: the body colour is its texture's average.
        const uint32_t r = car.BodyColour >> 16 & 0xFF, g = car.BodyColour >> 8 & 0xFF,
                       b = car.BodyColour & 0xFF;
        EXPECT_GT(b, r);
        EXPECT_GT(b, g);
        // The player's ground circle wears the body colour.
        ASSERT_NE(car.GroundCircle, nullptr);
        // The circle starts fully opaque, its alpha in the top byte.
        EXPECT_EQ(car.GroundCircle->Colour >> 24, 0xFFu);
        EXPECT_GT(car.GroundCircle->Colour & 0xFF, car.GroundCircle->Colour >> 16 & 0xFF);
    }
}

// The day brings no halos. At night the player's car gets eight and each other car one. The ground
// circle depends on the car alone and not on the time of day.
TEST_F(VehicleLoad, HalosByNightTheCircleForThePlayerAndTheDrawLevel)
{
    struct Case
    {
        int32_t DayTime;
        int32_t Car; // 0 the player
        uint32_t Halos;
        bool Circle;
    };
    const Case cases[] = {
        {0, 0, 0, true}, {0, 1, 0, false}, {3, 0, 8, true}, {3, 1, 1, false}, {3, 2, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "day time " << c.DayTime << " car " << c.Car);
        RaceInfo.DayTime = c.DayTime;
        Race.MakeCars(3);
        // Of the three cars only the one in question is loaded. Its index alone makes it the
        // player or an opponent.
        const CVehicle& car = Load(FULL_DEFINITION, 0, 3, c.Car);
        uint32_t halos = 0;
        for (const VELMOR::SModel* h : car.Halos)
            halos += h != nullptr;
        EXPECT_EQ(halos, c.Halos);
        EXPECT_EQ(car.GroundCircle != nullptr, c.Circle);
        if (c.Halos)
        {
            // Just the first halo is lit at the start. The intensity is also the alpha of its
            // model, 1 as 0xFF and 0 as 0, and the two have to agree.
            EXPECT_EQ(car.CurrentHalo, 0);
            EXPECT_FLOAT_EQ(car.HaloIntensities[0], 1.0f);
            EXPECT_EQ(car.Halos[0]->Colour >> 24, 0xFFu);
            if (c.Halos > 1)
            {
                EXPECT_FLOAT_EQ(car.HaloIntensities[1], 0.0f);
                EXPECT_EQ(car.Halos[1]->Colour >> 24, 0u);
            }
        }
    }
}

// The draw levels move the car, its circle, its ghosts and its halos
// between the passes under and over the bridge layer.
TEST_F(VehicleLoad, DrawLevelsMoveEveryPartOfTheCar)
{
    using VELMOR::SMeshPart;
    using VELMOR::SModel;
    // Night, set before the cars are loaded, because halos are made during Load and this test
    // needs them.
    RaceInfo.DayTime = 3;
    Race.MakeCars(2);
    // The array already has two cars, so the second Load does not rebuild it and this reference
    // stays valid.
    CVehicle& player = Load(FULL_DEFINITION, 0, 2, 0);
    CVehicle& other = Load(FULL_DEFINITION, 0, 2, 1);
    // The cars are only loaded here and not reset, so one ghost is put into a slot by hand. The
    // car takes it over: TearDown finds no instance left, this one included.
    player.AttachedInstances[5] =
        VELMOR::CreateModelInstance(NullDevice.World, player.Model, nullptr, nullptr);
    ASSERT_NE(player.AttachedInstances[5], nullptr);
    // Pass and shown byte of a model's first part (of the given class).
    auto first = [](SModel* m, uint32_t mask = 0, uint32_t value = 0)
    {
        // With the default mask of 0 any part matches, so the first part of the model is taken
        // whatever its class.
        SMeshPart* part[1] = {};
        EXPECT_EQ(VELMOR::CollectMeshParts(m, part, 1, mask, value), 1u);
        // The check above does not stop the test, so a model without parts must not be read
        // through a null pointer.
        return std::pair<uint32_t, bool>{part[0] ? part[0]->Word1 >> 7 & 0xFF : 0u,
                                         part[0] && (part[0]->Word2 & 0xFF) != 0};
    };
    using Shown = std::pair<uint32_t, bool>;
    // Up first and then down again on the same instances, so the way back is tested too: level 1
    // has to hide what level 2 has shown.
    for (int32_t level : {2, 1})
    {
        SCOPED_TRACE(level);
        const bool over = level == 2;
        // The halos have a setter of their own, separate from the one for the car with its circle
        // and ghosts. For the other car only the halos are moved.
        player.SetDrawLayer(level);
        player.SetHaloDrawLayer(level);
        other.SetHaloDrawLayer(level);
        EXPECT_EQ(player.DrawLevel, level);
        EXPECT_EQ(first(player.Model, 0xF80000, 1u << 19), (Shown{over ? 5u : 2u, over}));
        EXPECT_EQ(first(player.Model, 0xF80000, 5u << 19), (Shown{over ? 6u : 3u, over}));
        EXPECT_EQ(first(player.GroundCircle), (Shown{over ? 6u : 3u, over}));
        // A ghost changes its pass with the car but stays hidden at both levels. The level alone
        // must not bring it into view.
        EXPECT_EQ(first(player.AttachedInstances[5]), (Shown{over ? 6u : 3u, false}));
        // Goes through all slots without a null check, which counts on this being the player's car
        // at night.
        for (SModel* halo : player.Halos)
            EXPECT_EQ(first(halo), (Shown{over ? 6u : 3u, over}));
        EXPECT_EQ(first(other.Halos[0]), (Shown{over ? 6u : 3u, over}));
    }
}

// Damaged copies of the full definition. A mutant may fail to run or give nonsense, and the load
// still has to end with values inside their limits.
TEST_F(VehicleLoad, MutatedDefinitionsNeverCrash)
{
    // Each mutant costs a whole car load, so the plan takes samples and does not try each
    // truncation.
    zvtest::SMutationPlan plan;
    plan.RandomCount = 60;
    plan.AllTruncationsUpTo = 0;
    plan.SampledTruncations = 20;
    zvtest::ForEachTextMutant(FULL_DEFINITION, plan,
                              [&](const std::string& label, const std::string& text)
                              {
                                  SCOPED_TRACE(label);
                                  Race.MakeCars(1);
                                  // A mutant cut down to nothing is written as a single blank.
                                  // With an empty text Load would write no file and test the
                                  // mutant before it once more.
                                  const CVehicle& car = Load(text.empty() ? " " : text);
                                  EXPECT_GE(car.TotalMass, 1.0f);
                                  // The count has to stay within the seven forward entries
                                  // whatever the text says, because it bounds the use of the ratio
                                  // table.
                                  EXPECT_GE(car.GearCount, 0);
                                  EXPECT_LE(car.GearCount, 7);
                              });
}

namespace
{

// The sample content's cars, loaded from the committed files with sound on.
class SampleCarDefinitions : public ::testing::Test
{
protected:
    // Starts from a new kernel. The paths are relative and work because the Chdir member has
    // already moved into the sample folder. The manual audio backend is chosen before the sound
    // manager starts on it.
    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        ASSERT_TRUE(GetSoundManager()->Init());
    }
    // The cars hold event instances of the sound manager, so they go before it is released, and
    // the kernel goes last.
    void TearDown() override
    {
        Race.Cars.reset();
        GetSoundManager()->Release();
        DeleteKernel();
    }
    static std::vector<std::string> CarFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("Cars"))
            names.push_back(e.path().stem().string());
        // A directory is listed in no fixed order. Sorting gives each car of the night race the
        // same file on every run.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The first member, so the folder is entered before the device and the race are made and left
    // only after they are gone.
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::NullDeviceWorld NullDevice;
    zvtest::VehicleRaceStandIn Race;
};

} // namespace

// Two halves for each file. First it is run as a plain script and asked for each key, since a
// missing one would silently turn into a default in the car. Then the car itself is loaded from
// it.
TEST_F(SampleCarDefinitions, EveryCarGivesEveryKeyAndLoadsWithItsEngine)
{
    // A key added to the car's loader belongs in this list, or in one of the two below when it
    // sits in the Engine or Wheels table.
    static const char* const GLOBALS[] = {"CarBodyTexture",
                                          "ModelLibrary",
                                          "GeneralSize",
                                          "TotalMass",
                                          "SpeedometerTexture",
                                          "SpeedometerType",
                                          "AxleLength",
                                          "FrontInset",
                                          "FrontAxleZ",
                                          "RearAxleZ",
                                          "DragCoefficient",
                                          "SteerAngle",
                                          "SteerSpeed",
                                          "SteerReturnSpeed",
                                          "HandBrakeEnhance",
                                          "SteerHardness",
                                          "GlobalSpeedEnhance",
                                          "GlobalHandlingEnhance",
                                          "BendingAidSpeedMps",
                                          "DisableBendingEnhanceSpeed",
                                          "MaxBendingEnhance",
                                          "LookAheadDrift",
                                          "LookAheadDriftConstant",
                                          "MaxDirHelper",
                                          "DirHelperSpeed",
                                          "PacejkaModifier",
                                          "CGH",
                                          "DamperFRHz",
                                          "DamperLRHz",
                                          "DampingFR",
                                          "DampingLR",
                                          "Transmission",
                                          "MaxSteeringOffset",
                                          "GlobalHandlingValue",
                                          "EnginePowerCurveCount",
                                          "ClutchFrictionKv",
                                          "ChangeDownFactor",
                                          "ChangeUpFactor",
                                          "ChangeUpRpm",
                                          "ChangeDownRpm",
                                          "EngineGearsCount",
                                          "FinalRatio",
                                          "ReverserGear",
                                          "Textures",
                                          "SoundFileName",
                                          "SoundGroupName",
                                          "SoundEventName",
                                          "SoundRpmScale",
                                          "SoundRpmIdle",
                                          "SoundSkidLonThreshold",
                                          "SoundSkidLonLimit",
                                          "SoundSkidLatThreshold",
                                          "SoundSkidLatLimit",
                                          "SoundSkidLon",
                                          "SoundSkidLat",
                                          "SoundGearBox"};
    static const char* const ENGINE[] = {"SlipToRpm", "FrictionTorque", "FrictionKv",
                                         "Inertia",   "MaxInput",       "TorqueToRpmFactor"};
    static const char* const WHEEL[] = {
        "d_ratio", "c_ratio",     "b_ratio", "e_ratio", "d_angle",     "c_angle",          "b_angle",
        "e_angle", "MassOnWheel", "Radius",  "Inertia", "BrakeTorque", "RollingResistance"};
    const std::vector<std::string> files = CarFiles();
    // Adding or removing a sample car means changing this number.
    ASSERT_EQ(files.size(), 5u);
    std::set<int32_t> transmissions;
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> text = zvtest::ReadFileBytes("Cars/" + file + ".def");
        CScript script(false);
        ASSERT_EQ(script.RunBuffer(reinterpret_cast<const char*>(text.data()), text.size()), 0);
        char value[64];
        for (const char* key : GLOBALS)
        {
            // Any type will do as long as the key is there; GeneralSize, for one, is a table. The
            // value is popped again so that the Lua stack does not grow with each key.
            lua_getglobal(script.State, key);
            EXPECT_FALSE(lua_isnil(script.State, -1)) << key;
            lua_pop(script.State, 1);
        }
        for (const char* key : ENGINE)
            EXPECT_TRUE(script.GetString(key, value, sizeof(value), 0, "Engine")) << key;
        // Row 0 is for the front wheels and row 1 for the rear ones.
        for (int row = 0; row < 2; ++row)
            for (const char* key : WHEEL)
                EXPECT_TRUE(script.GetString(key, value, sizeof(value), row, "Wheels")) << key << " " << row;
        // The three counts say how long their tables have to be, from entry 0 to count - 1. They
        // start at zero, so a missing count checks no entries, but the loop over the global keys
        // has reported it by then.
        int32_t curve = 0, gears = 0, textures = 0;
        script.GetInt("EnginePowerCurveCount", curve);
        script.GetInt("EngineGearsCount", gears);
        script.GetInt("Textures", textures);
        for (int i = 0; i < curve; ++i)
            EXPECT_TRUE(script.GetString("Torque", value, sizeof(value), i, "PowerCurve")) << i;
        for (int i = 0; i < gears; ++i)
            EXPECT_TRUE(script.GetString("Ratio", value, sizeof(value), i, "EngineGears")) << i;
        for (int i = 0; i < textures; ++i)
            EXPECT_TRUE(script.GetString("Name", value, sizeof(value), i, "Texture")) << i;

        Race.MakeCars(1);
        CVehicle& car = Race.Cars[0];
        const float start[2] = {0.0f, 0.0f};
        car.Load(file.c_str(), start, 0.0f, 0, 0);
        EXPECT_NE(car.Model, nullptr);
        EXPECT_NE(car.EngineEvent, nullptr);
        // Fewer than two samples would have been dropped and left the engine without torque.
        EXPECT_GE(car.PowerCurve.Count, 2);
        // Equal to the file's own count, so no sample car loses a gear to the limit of seven.
        EXPECT_EQ(car.GearCount, gears);
        for (const SWheel* w : car.Wheels)
            EXPECT_GT(w->LongitudinalPeakSlip, 0.0f);
        // Livery 0 is red and white.
        EXPECT_NE(car.BodyColour, 0xFFFFFFFFu);
        EXPECT_GE(car.BodyColour >> 16 & 0xFF, car.BodyColour & 0xFF);
        transmissions.insert(car.Transmission);
        // The player's engine at the effects volume, no game data: E = 0.8.
        car.UpdateEngineVolume();
        float volume = 0.0f;
        car.EngineEvent->GetVolume(&volume);
        // 0.6 * 0.8 + 0.2 is 0.68, so the engine plays at 68 percent of the effects volume.
        EXPECT_FLOAT_EQ(volume, (0.6f * 0.8f + 0.2f) * GetSoundManager()->EffectsVolume);
    }
    // Front, rear and all-wheel drive are all among them.
    EXPECT_EQ(transmissions.size(), 3u);
}

// A night race of sixteen cars, loaded in grid order on a worker thread as
// the race loader does: the player's car has its eight halos and circle,
// the others one halo each; the cars' engines play; the array's destruction
// leaves no model, sprite, voice or event instance behind (the unload after
// it would free a released event a second time).
TEST_F(SampleCarDefinitions, SixteenCarsAtNightLoadOnAWorkerThreadAndLeaveNothingBehind)
{
    // The kernel owns it from the next line on. It points to the local race info below, which is
    // why the entities are removed at the end of this test, while that object still exists.
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    SRaceInfo night{};
    night.DayTime = 3;
    data->Session.CurrentRace = &night;
    const std::vector<std::string> files = CarFiles();
    // The array is made here on the main thread. The worker only loads the cars in it.
    Race.MakeCars(16);
    std::thread loader(
        [&]
        {
            for (int32_t i = 0; i < 16; ++i)
            {
                // Two columns 4 m apart with rows 8 m behind each other: car 5 stands at (4, -16),
                // takes file 0 of the five and livery 2.
                const float start[2] = {float(i % 2) * 4.0f, -8.0f * float(i / 2)};
                Race.Cars[i].Load(files[size_t(i) % files.size()].c_str(), start, 1.5708f, i % 3, i);
            }
        });
    // The worker uses the locals by reference, and nothing here may look at a car before it has
    // finished.
    loader.join();
    int32_t playing = 0;
    for (int32_t i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        const CVehicle& car = Race.Cars[i];
        EXPECT_EQ(car.GridIndex, i);
        ASSERT_NE(car.Model, nullptr);
        ASSERT_NE(car.EngineEvent, nullptr);
        uint32_t halos = 0;
        for (const VELMOR::SModel* h : car.Halos)
            halos += h != nullptr;
        EXPECT_EQ(halos, i == 0 ? 8u : 1u);
        EXPECT_EQ(car.GroundCircle != nullptr, i == 0);
        EXPECT_EQ(car.EngineEvent->Start(), plat::audio::Result::Ok);
        bool on = false;
        car.EngineEvent->IsPlaying(&on);
        playing += on;
    }
    // All sixteen sound at the same time; none had to give up its voice to another.
    EXPECT_EQ(playing, 16);
    // Three race starts, each in a new world, then a respawn and two
    // retirements, one of a peer that left.
    for (int start = 0; start < 3; ++start)
    {
        // The cars are kept while the world is replaced, so Reset has to make a body in the new
        // world and not go on with the old one.
        Race.NewWorld();
        for (int32_t i = 0; i < 16; ++i)
            Race.Cars[i].Reset(false);
    }
    // One body for each car after three starts.
    EXPECT_EQ(Race.World->GetBodyCount(), 16);
    Race.Cars[0].Reset(true);
    Race.Cars[1].Retire(false);
    Race.Cars[2].Retire(true);
    // The respawn has replaced or kept its body without adding one, and a retired car stays in the
    // world.
    EXPECT_EQ(Race.World->GetBodyCount(), 16);
    uint32_t ghosts = 0;
    for (const VELMOR::SModel* g : Race.Cars[0].AttachedInstances)
        ghosts += g != nullptr;
    // Full after four resets of the same car. Whether ghosts of an earlier reset were left behind
    // shows in the instance count below.
    EXPECT_EQ(ghosts, VEHICLE_ATTACHED_MAX);
    EXPECT_TRUE(Race.Cars[1].Retired && !Race.Cars[1].Disconnected);
    EXPECT_TRUE(Race.Cars[2].Retired && Race.Cars[2].Disconnected);
    // Destroyed while the world, the libraries and the sound system are all still there, because
    // the counts below ask each of them for leftovers.
    Race.Cars.reset();
    EXPECT_EQ(Race.World->GetBodyCount(), 0);
    uint32_t instances = 0;
    for (const VELMOR::SModelLibrary* library : NullDevice.World->Libraries)
        instances += library ? library->Pool.GetCount() : 0;
    EXPECT_EQ(instances, 0u);
    // Starts at -1 so that a call that writes nothing is not taken for silence.
    int32_t voices = -1;
    GetSoundManager()->AudioSystem->GetChannelsPlaying(&voices);
    EXPECT_EQ(voices, 0);
    GetSoundManager()->UnloadAll();
    GetKernel()->RemoveAllEntities();
}

// A sound key that names no project, no group or no event, or a path out
// of the data folder, leaves the car without an engine event, and the car
// goes on without one.
TEST_F(SampleCarDefinitions, AMissingEngineEventLeavesTheCarWithoutOne)
{
    // Read before the directory changes, as the path is relative to the sample folder.
    const std::vector<uint8_t> condor = zvtest::ReadFileBytes("Cars/Condor.def");
    const std::string base(condor.begin(), condor.end());
    zvtest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "Cars");
    // The real sound files are copied along, so the event is missing because of the one changed
    // key and not because there is no sound at all.
    std::filesystem::copy(zvtest::SourceDir() / "content" / "sample" / "Sound", dir.Path() / "Sound",
                          std::filesystem::copy_options::recursive);
    // Declared after the temporary folder and therefore gone before it, so the folder is not
    // deleted while it is still the current directory.
    zvtest::ScopedChdir here(dir.Path());
    // The backslashes pass through two languages: four in this source are two in the definition
    // and one in the path Lua hands over, so the fourth text names ..\Engines\Condor.zev.
    for (const char* keys :
         {"SoundFileName = 'None.zev'", "SoundGroupName = 'trucks'", "SoundEventName = 'v12'",
          "SoundFileName = '..\\\\Engines\\\\Condor.zev'", "SoundFileName = ''"})
    {
        SCOPED_TRACE(keys);
        // A later assignment to the same global wins in Lua, so the appended line replaces the
        // Condor's own value and leaves its other keys alone.
        dir.Write("Cars/Test.def", base + "\n" + keys + "\n");
        Race.MakeCars(1);
        const float start[2] = {0.0f, 0.0f};
        Race.Cars[0].Load("Test", start, 0.0f, 0, 0);
        EXPECT_EQ(Race.Cars[0].EngineEvent, nullptr);
        // Both calls have to manage without the event, as a car keeps getting them during a race.
        Race.Cars[0].UpdateEngineVolume();
        Race.Cars[0].Reset(false);
    }
}
