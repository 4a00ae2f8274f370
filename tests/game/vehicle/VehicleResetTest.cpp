/*
 * Checks what a car's Reset and Retire change and what they leave alone. A full reset,
 * Reset(false), clears the race progress and expects a fresh race world, while a respawn,
 * Reset(true), keeps the progress and swaps the body inside the world that is running. Drive
 * dirties a car first, so that a field the reset forgets stands out. Further fixtures add the
 * engine's world for drift ghosts and slipstream particles, and the sound manager for engine
 * events; in both, the cars have to go before the things they use.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"
#include "platform/audio/System.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>

namespace
{

// Everything a race changes in a car while it runs.
void Drive(CVehicle& car)
{
    // The values differ from what a full reset leaves, so a check afterwards proves that the reset
    // wrote the field. A new field that Reset clears belongs here too, or its check would pass
    // without testing anything.
    car.LapsDone = 3;
    car.LastCheckpoint = 7;
    car.HighestCheckpoint = 9;
    car.LineDistance = 420.0f;
    car.PreviousLineDistance = 419.0f;
    car.LineLaps = 2;
    car.Finished = 1;
    car.AutoDriven = 1;
    car.DirtContacts = 1;
    car.GravelContacts = 2;
    car.FirstStep = 0;
    car.LookAheadDistance = 30.0f;
    // Pointing the car at itself is enough here: what matters is a pointer that is not null, for
    // the reset to clear or keep.
    car.CarAhead = car.CarBehind = &car;
    car.HiddenHighlightTimer = 0.2f;
    car.HiddenHighlightState = -1;
    car.SelectedGear = car.EngagedGear = 4;
    car.EngineSpeed = 500.0f;
    car.EngineRpm = 4800.0f;
    car.SmoothedRpm = 4000.0f;
    car.Throttle = car.Brake = car.Handbrake = 1.0f;
    car.SteerAngle = 0.3f;
    car.ShiftTimer = car.DownshiftHold = 0.4f;
    car.UpshiftAllowed = 0;
    car.ForwardSpeed = 30.0f;
    car.Speed = 108.0f;
    car.KnockAmplitude = 0.5f;
    car.BodyShake = 0.04f;
    car.ShakeDecaying = 0;
    car.FinishTime = 80.0f;
    car.TunnelContacts = 1;
    car.StateReceived = 1;
    car.TouchingCar = &car;
    car.SlipstreamAmount = 2.0f;
    car.SlipstreamSource = &car;
    car.DriftLevel = 0.7f;
    car.InContact = 1;
    car.LineParameter = 0.3f;
    car.TyreTint = 1.0f;
    car.LicenseAreaContacts[1] = 1;
    car.Wheels[2]->AngularSpeed = 80.0f;
    // Needs a body, so Drive may only run on a car that has been reset in a race with a world.
    car.Body->SetLinearVelocity(b2Vec2(30.0f, 0.0f));
    car.Body->SetTransform(b2Vec2(300.0f, 40.0f), 2.0f);
}

struct ResetRace : ::testing::Test
{
    zvtest::VehicleRaceStandIn Race;

    void SetUp() override
    {
        Race.MakeCars(3);
        for (int32_t i = 0; i < 3; ++i)
        {
            // The definition has to come before Reset, which builds the bodies from the car's
            // sizes and start position.
            zvtest::DefineCar(Race.Cars[i], i);
            Race.Cars[i].Reset(false);
        }
    }
    CVehicle& Car(int i) { return Race.Cars[i]; }
};

TEST_F(ResetRace, FullResetClearsTheRaceAndPutsTheCarAtItsStart)
{
    CVehicle& car = Car(1);
    Drive(car);
    car.Retire(true);
    // The race makes a new world for a full reset; the old bodies go with it.
    Race.NewWorld();
    // All three cars are reset because all three lost their bodies with the old world. The count
    // of 3 below then means one new body for each, with none made twice.
    for (int32_t i = 0; i < 3; ++i)
        Car(i).Reset(false);
    EXPECT_EQ(Race.World->GetBodyCount(), 3);
    ASSERT_NE(car.Body, nullptr);
    EXPECT_FLOAT_EQ(car.Body->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(car.Body->GetPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(car.Body->GetAngle(), 0.5f);
    EXPECT_EQ(car.Body->GetLinearVelocity().x, 0.0f);
    // The body carries its car's address, which is the way back from a body found in the world to
    // the car it belongs to.
    EXPECT_EQ(car.Body->GetUserData().pointer, reinterpret_cast<uintptr_t>(&car));
    // Progress.
    EXPECT_EQ(car.LapsDone, 0);
    // No checkpoint passed is -1, since 0 would be a valid index.
    EXPECT_EQ(car.LastCheckpoint, -1);
    EXPECT_EQ(car.HighestCheckpoint, -1);
    EXPECT_EQ(car.LineDistance, 0.0f);
    EXPECT_EQ(car.PreviousLineDistance, 0.0f);
    EXPECT_EQ(car.LineLaps, 0);
    EXPECT_EQ(car.Finished, 0);
    EXPECT_EQ(car.AutoDriven, 0);
    EXPECT_EQ(car.Retired, 0);
    EXPECT_EQ(car.Disconnected, 0);
    // Sums check several fields at once here and below. Drive made the terms positive, so a single
    // one left over keeps the sum from being zero.
    EXPECT_EQ(car.DirtContacts + car.GravelContacts, 0);
    EXPECT_EQ(car.FirstStep, 1);
    EXPECT_FLOAT_EQ(car.LookAheadDistance, 10.0f);
    EXPECT_EQ(car.CarAhead, nullptr);
    EXPECT_EQ(car.CarBehind, nullptr);
    EXPECT_EQ(car.HiddenHighlightState, 0);
    // Every reset's state.
    EXPECT_EQ(car.SelectedGear, 1);
    EXPECT_EQ(car.EngagedGear, 1);
    EXPECT_EQ(car.EngineSpeed, 0.0f);
    EXPECT_EQ(car.EngineRpm, 0.0f);
    // The smoothed value restarts at 500 and not at 0 like EngineRpm, so the two differ right
    // after a reset.
    EXPECT_FLOAT_EQ(car.SmoothedRpm, 500.0f);
    EXPECT_EQ(car.Throttle + car.Brake + car.Handbrake + car.SteerAngle, 0.0f);
    EXPECT_EQ(car.ShiftTimer + car.DownshiftHold, 0.0f);
    EXPECT_EQ(car.UpshiftAllowed, 1);
    EXPECT_EQ(car.ForwardSpeed + car.Speed, 0.0f);
    EXPECT_EQ(car.KnockAmplitude + car.BodyShake + car.FinishTime, 0.0f);
    EXPECT_EQ(car.ShakeDecaying, 1);
    EXPECT_EQ(car.TunnelContacts, 0);
    EXPECT_EQ(car.StateReceived, 0);
    EXPECT_EQ(car.TouchingCar, nullptr);
    EXPECT_EQ(car.SlipstreamAmount, 0.0f);
    EXPECT_EQ(car.SlipstreamSource, nullptr);
    EXPECT_EQ(car.DriftLevel, 0.0f);
    EXPECT_EQ(car.InContact, 0);
    EXPECT_EQ(car.TyreTint, 0.0f);
    EXPECT_EQ(car.LicenseAreaContacts[1], 0);
    EXPECT_FLOAT_EQ(car.LineParameter, -1.0f);
    // The wheels are reset too.
    EXPECT_EQ(car.Wheels[2]->AngularSpeed, 0.0f);
    // The load is not cleared to zero: a wheel restarts with 1000 * 2.45 = 2450 on it, as a car
    // standing still would have.
    EXPECT_FLOAT_EQ(car.Wheels[2]->Load, 1000.0f * 2.45f);
    EXPECT_FLOAT_EQ(car.Wheels[2]->GripFactor, 1.0f);
}

TEST_F(ResetRace, RespawnKeepsTheProgressAndReplacesTheBody)
{
    CVehicle& car = Car(2);
    Drive(car);
    // StartPosition and StartAngle double as the respawn point: whoever respawns a car writes them
    // first, and Reset places the new body there.
    car.StartPosition[0] = 250.0f, car.StartPosition[1] = 60.0f;
    car.StartAngle = 1.5f;
    car.Reset(true);
    // The old body left the race world (one body a car); the new one stands
    // at the respawn point, at rest, in first gear.
    EXPECT_EQ(Race.World->GetBodyCount(), 3);
    EXPECT_FLOAT_EQ(car.Body->GetPosition().x, 250.0f);
    EXPECT_FLOAT_EQ(car.Body->GetPosition().y, 60.0f);
    EXPECT_FLOAT_EQ(car.Body->GetAngle(), 1.5f);
    EXPECT_EQ(car.Body->GetLinearVelocity().Length(), 0.0f);
    EXPECT_EQ(car.SelectedGear, 1);
    EXPECT_EQ(car.EngineSpeed, 0.0f);
    EXPECT_EQ(car.Speed, 0.0f);
    EXPECT_FLOAT_EQ(car.LineParameter, -1.0f);
    EXPECT_EQ(car.Wheels[2]->AngularSpeed, 0.0f);
    // Kept.
    EXPECT_EQ(car.LapsDone, 3);
    EXPECT_EQ(car.LastCheckpoint, 7);
    EXPECT_EQ(car.HighestCheckpoint, 9);
    EXPECT_FLOAT_EQ(car.LineDistance, 420.0f);
    EXPECT_EQ(car.LineLaps, 2);
    EXPECT_EQ(car.Finished, 1);
    // Surface contacts and FirstStep belong to the part a respawn keeps, although a full reset
    // puts them back.
    EXPECT_EQ(car.DirtContacts, 1);
    EXPECT_EQ(car.FirstStep, 0);
    EXPECT_EQ(car.CarAhead, &car);
    // A new rig world, level.
    ASSERT_NE(car.RigWorld, nullptr);
    // The rig world is built anew on a respawn as well, so the chassis tilt from before does not
    // carry over to the new body.
    EXPECT_EQ(car.RigWorld->GetBodyCount(), 7);
    EXPECT_EQ(car.FrontRearChassis->GetAngle(), 0.0f);
    // The other cars' bodies are untouched.
    EXPECT_FLOAT_EQ(Car(0).Body->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(Car(1).Body->GetPosition().x, 5.0f);
}

TEST_F(ResetRace, RetiringIsOnceAndLastsUntilAFullReset)
{
    CVehicle& car = Car(0);
    car.Retire(false);
    EXPECT_EQ(car.Retired, 1);
    EXPECT_EQ(car.Disconnected, 0);
    EXPECT_FLOAT_EQ(car.RetireFadeTimer, 2.0f);
    // Again, disconnected this time: nothing changes, not even that flag.
    car.RetireFadeTimer = 0.5f;
    car.Retire(true);
    EXPECT_EQ(car.Disconnected, 0);
    EXPECT_FLOAT_EQ(car.RetireFadeTimer, 0.5f);
    // A respawn keeps it.
    car.Reset(true);
    EXPECT_EQ(car.Retired, 1);
    Race.NewWorld();
    for (int32_t i = 0; i < 3; ++i)
        Car(i).Reset(false);
    EXPECT_EQ(car.Retired, 0);
    // A peer that drops out is retired as disconnected.
    Car(1).Retire(true);
    EXPECT_EQ(Car(1).Retired, 1);
    EXPECT_EQ(Car(1).Disconnected, 1);
}

TEST_F(ResetRace, ResetsWithoutARaceWorldMakeOnlyTheRigs)
{
    // Destroying a Box2D world frees its bodies, so the car's old body is already gone here. The
    // first pass is a respawn, the case that would normally remove the old body, and it has to end
    // with a null Body without going through the missing world.
    Race.World.reset();
    for (bool respawn : {true, false, true})
    {
        Car(0).Reset(respawn);
        EXPECT_EQ(Car(0).Body, nullptr);
        ASSERT_NE(Car(0).RigWorld, nullptr);
    }
    Race.NewWorld();
    Car(0).Reset(true);
    EXPECT_NE(Car(0).Body, nullptr);
    // Only car 0 was reset after the new world was made, so its body is the only one there.
    EXPECT_EQ(Race.World->GetBodyCount(), 1);
}

// The local player's car over the engine's world, with a sample car model.
struct PlayerGhosts : ::testing::Test
{
    // Engine stands before Race so that it is destroyed after it: the models the cars point to
    // live in the engine's world. Content changes the working directory for as long as the fixture
    // lives, which lets the relative model path resolve.
    zvtest::NullDeviceEngine Engine;
    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    zvtest::VehicleRaceStandIn Race;

    VELMOR::SModel* LoadSampleModel()
    {
        const zvtools::SSampleCar car = zvtools::SampleCars().front();
        const std::string path = "Graphics\\Cars\\" + car.File + ".mdl";
        VELMOR::SModelLoadRequest request{};
        // The braces on the line above zero the rest of the request, so only these three options
        // are switched on.
        request.Share = request.Hold = request.Mark = 1;
        return VELMOR::LoadModel(car.Body.c_str(), nullptr, Engine.World, path.c_str(), &request);
    }
};

TEST_F(PlayerGhosts, ThePlayersResetMakesTheDriftGhostsOnce)
{
    Race.MakeCars(2);
    for (int32_t i = 0; i < 2; ++i)
    {
        zvtest::DefineCar(Race.Cars[i], i);
        // Both cars get a model, so the computer car's lack of ghosts further down comes from who
        // drives it and not from a missing model.
        Race.Cars[i].Model = LoadSampleModel();
        ASSERT_NE(Race.Cars[i].Model, nullptr);
    }
    CVehicle& player = Race.Cars[0];
    player.Reset(false);
    for (VELMOR::SModel* ghost : player.AttachedInstances)
    {
        ASSERT_NE(ghost, nullptr);
        // Shown only once the trail hands it an alpha.
        EXPECT_EQ(ghost->Colour >> 24, 0u);
    }
    VELMOR::SModel* first = player.AttachedInstances[0];
    // Bits 2 and 21 of every part cleared, shader kind 24 unless it is 4.
    VELMOR::SMeshPart* parts[64];
    const uint32_t count = VELMOR::CollectMeshParts(first, parts, 64, 0, 0);
    // Without this a ghost with no parts would pass, as the loop would have nothing to check.
    const bool sawPart = count > 0;
    for (uint32_t p = 0; p < count; ++p)
    {
        EXPECT_EQ(parts[p]->Word0 & (1u << 2), 0u);
        EXPECT_EQ(parts[p]->Word0 & (1u << 21), 0u);
    }
    EXPECT_TRUE(sawPart);
    // A second reset keeps the ghosts it has.
    player.AttachedInstances[5] = nullptr; // as if it had been lost
    // The ghosts are checked slot by slot: slot 0 keeps its pointer while the emptied slot 5 is
    // filled again. Testing only the first slot to decide whether ghosts exist would leave the
    // gap.
    player.Reset(true);
    EXPECT_EQ(player.AttachedInstances[0], first);
    EXPECT_NE(player.AttachedInstances[5], nullptr);
    // Computer cars make none.
    Race.Cars[1].Reset(false);
    for (VELMOR::SModel* ghost : Race.Cars[1].AttachedInstances)
        EXPECT_EQ(ghost, nullptr);
    // Drops the cars while the engine's world and the models in it still exist.
    Race.Cars.reset();
}

TEST_F(PlayerGhosts, RetiringStopsOnlyThisCarsSlipstream)
{
    Race.MakeCars(3);
    for (int32_t i = 0; i < 3; ++i)
        zvtest::DefineCar(Race.Cars[i], i);
    // Without the template nothing is looked for.
    Race.Cars[2].Retire(false);
    EXPECT_EQ(Race.Cars[2].Retired, 1);

    VELMOR::CParticleManager* particles = VELMOR::GetParticleManager(Engine.World);
    VELMOR::SParticleEmitter* slipstream = VELMOR::CreateParticleEmitter(particles, "SlipStream", nullptr);
    ASSERT_NE(slipstream, nullptr);
    VELMOR::SParticleEmitter* copies[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        // The copy is tagged with the car's key. Retire finds a car's own emitter among the
        // template's copies by that key, so two cars sharing one would stop each other's
        // slipstream.
        copies[i] = VELMOR::SpawnParticleEmitter(particles, slipstream, false, Race.Cars[i].ParticleUser());
        ASSERT_NE(copies[i], nullptr);
        // A rate above zero, so the zero checked after retiring can only come from Retire.
        VELMOR::SetEmitterShootRate(copies[i], 0.3f);
    }
    EXPECT_NE(copies[0], copies[1]);
    // Keys come from the grid slots, not from the cars' addresses.
    EXPECT_EQ(Race.Cars[1].ParticleUser(), reinterpret_cast<const void*>(uintptr_t(32)));
    Race.Cars[1].Retire(false);
    // Retiring stops new particles by setting the rate to zero; the emitter itself stays, which is
    // why it can still be read here.
    EXPECT_EQ(copies[1]->ShootRate, 0.0f);
    EXPECT_FLOAT_EQ(copies[0]->ShootRate, 0.3f);
    Race.Cars.reset();
}

TEST(VehicleResetSound, EveryResetStartsTheEngineFromRestAtItsVolume)
{
    zvtest::ScopedChdir content(zvtest::SourceDir() / "content/sample");
    // The backend has to be chosen before Init, which starts the sound system with it.
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    CSoundManagerPC* sound = GetSoundManager();
    ASSERT_TRUE(sound->Init());
    {
        // The inner scope ends the race before UnloadAll and Release, so no car still holds an
        // engine event when the events are freed.
        zvtest::VehicleRaceStandIn race;
        race.MakeCars(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            CVehicle& car = race.Cars[i];
            zvtest::DefineCar(car, i);
            car.EngineEvent = sound->LoadEventProject(".\\Sound\\Engines\\Condor.zev", "engines", "condor");
            ASSERT_NE(car.EngineEvent, nullptr);
            plat::audio::EventParameter* rpm = nullptr;
            ASSERT_EQ(car.EngineEvent->GetParameterByIndex(0, &rpm), plat::audio::Result::Ok);
            // Leaves the first parameter high, so that the reset has something to bring down.
            rpm->SetValue(8000.0f);
        }
        for (bool respawn : {false, true})
        {
            race.Cars[0].Reset(respawn);
            race.Cars[1].Reset(respawn);
            for (int32_t i = 0; i < 2; ++i)
            {
                SCOPED_TRACE(i);
                plat::audio::Event& event = *race.Cars[i].EngineEvent;
                bool playing = false;
                event.IsPlaying(&playing);
                EXPECT_TRUE(playing);
                for (int32_t p = 0; p < 2; ++p)
                {
                    plat::audio::EventParameter* parameter = nullptr;
                    ASSERT_EQ(event.GetParameterByIndex(p, &parameter), plat::audio::Result::Ok);
                    // Starts at -1, which the expected value, never below 0, cannot match if
                    // GetValue writes nothing.
                    float value = -1.0f, low = 0.0f, high = 0.0f;
                    parameter->GetValue(&value);
                    parameter->GetRange(&low, &high);
                    // Rest is 0, or the lower end of the parameter's range where that lies above
                    // 0.
                    EXPECT_EQ(value, std::max(0.0f, low)) << p;
                }
                // The player's engine louder than the others (no game data:
                // boost 0.8).
                float volume = 0.0f;
                event.GetVolume(&volume);
                // Gives 0.6 * 0.8 + 0.2 = 0.68 for the player's car in slot 0 and 0.2 for the
                // other, both scaled by the effects volume.
                const float expected = (i == 0 ? 0.6f * 0.8f + 0.2f : 0.2f) * sound->EffectsVolume;
                EXPECT_FLOAT_EQ(volume, expected);
            }
        }
    }
    sound->UnloadAll();
    sound->Release();
}

} // namespace
