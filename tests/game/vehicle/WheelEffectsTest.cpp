// A wheel's smoke, dirt smoke, water vapour and splashes: the copies of the
// built-in emitter templates it spawns for its two keys and the values it
// writes into them; over the engine's world on the null device.
#include "engine/kernel/HashName.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/NullDeviceEngine.h"
#include "support/TestCar.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct WheelEffects : ::testing::Test
{
    zvtest::NullDeviceEngine Engine;
    zvtest::VehicleRaceStandIn Race;
    VELMOR::CParticleManager* Particles = nullptr;
    CVehicle* Car = nullptr;

    void SetUp() override
    {
        Particles = VELMOR::GetParticleManager(Engine.World);
        VELMOR::InitParticleBuffers(Particles, VELMOR::FindEngineRoot()->GetRootRenderer());
        for (const char* name : {"Smoke", "SmokeDirt", "watervapor", "watervaporOver", "WaterSplash"})
            VELMOR::CreateParticleEmitter(Particles, name, nullptr);
        Race.MakeCars(1);
        Car = &Race.Cars[0];
        zvtest::BuildTestCar(*Car, Race.World.get(), nullptr);
    }
    void TearDown() override { Race.Cars.reset(); }

    VELMOR::SParticleEmitter* Template(const char* name)
    {
        return VELMOR::FindParticleEmitterByKey(Particles, HashName(name), nullptr, true);
    }
    static int32_t Copies(const VELMOR::SParticleEmitter* source)
    {
        int32_t n = 0;
        for (const VELMOR::SParticleEmitter* c = source->NextCopy; c; c = c->NextCopy)
            ++n;
        return n;
    }
    // The copy spawned first (the wheel's own key), or null.
    static VELMOR::SParticleEmitter* Oldest(VELMOR::SParticleEmitter* source)
    {
        VELMOR::SParticleEmitter* c = source->NextCopy;
        while (c && c->NextCopy)
            c = c->NextCopy;
        return c;
    }
    void Emit(SWheel& wheel, int32_t n)
    {
        const float p[3] = {4.0f, 0.0f, -3.0f};
        const float d[3] = {1.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < n; ++k)
            wheel.EmitSurfaceEffects(p, d);
    }
};

} // namespace

TEST_F(WheelEffects, AStandingCarThrowsNoSmokeAndItsSmokeValueSinksToTwenty)
{
    SWheel& wheel = *Car->Wheels[2];
    wheel.CombinedSlip = 3.0f; // slip without motion is no smoke
    wheel.SurfaceSmoke = 200.0f;
    Emit(wheel, 3000);
    EXPECT_LT(wheel.SurfaceSmoke, 200.0f);
    EXPECT_GT(wheel.SurfaceSmoke, 20.0f);
    Emit(wheel, 12000);
    EXPECT_EQ(Copies(Template("Smoke")), 0);
    EXPECT_FLOAT_EQ(wheel.SurfaceSmoke, 20.0f);
    EXPECT_EQ(Copies(Template("WaterSplash")), 0);
}

TEST_F(WheelEffects, ASlidingWheelSmokesOnTarmacAndInDirtColourOffIt)
{
    SWheel& wheel = *Car->Wheels[1];
    Car->DrawLevel = 2;
    Car->Heading = 0.0f;
    wheel.LongitudinalSpeed = 20.0f;
    wheel.LateralSpeed = 5.0f;
    wheel.CombinedSlip = wheel.SmoothedCombinedSlip = 2.0f;
    wheel.SurfaceSmoke = 20.0f;
    Emit(wheel, 1);
    VELMOR::SParticleEmitter* smoke = Template("Smoke");
    ASSERT_EQ(Copies(smoke), 2); // the wheel's two keys
    VELMOR::SParticleEmitter* first = Oldest(smoke);
    const float v = std::sqrt(20.0f * 20.0f + 5.0f * 5.0f);
    const float q = v / 12.0f + 2.0f / 20.0f;
    EXPECT_NEAR(first->ShootRate, q, 1e-4f); // dry: D = 1
    EXPECT_NEAR(first->AlphaFactor, 0.4f, 1e-5f);
    EXPECT_NEAR(first->CarrierSpeed, 0.15f * 20.0f - 2.5f, 1e-5f);
    EXPECT_FLOAT_EQ(first->Position[0], 4.0f);
    EXPECT_FLOAT_EQ(first->Position[1], 0.2f);
    EXPECT_FLOAT_EQ(first->Position[2], -3.0f);
    EXPECT_EQ(first->Settings->PostDraw, 1); // the car is over the bridge
    VELMOR::SParticleEmitter* second = smoke->NextCopy;
    EXPECT_NEAR(second->ShootRate, 0.5f * q, 1e-4f);
    EXPECT_FLOAT_EQ(second->Settings->ConeAngle, 180.0f);
    EXPECT_GT(second->Direction[1], 0.99f); // straight up

    // Half the rain: the shoot rate by the dryness.
    Race.Level.RainLevel = 0.5f;
    Race.Level.RainIntensity = 0.5f;
    Emit(wheel, 1);
    EXPECT_NEAR(first->ShootRate, q * 0.25f, 1e-4f);
    Race.Level.RainLevel = Race.Level.RainIntensity = 0.0f;

    // On dirt: the smoke copies stop, the dirt smoke takes the level's colour.
    Car->DirtContacts = 1;
    Race.Level.DirtColour = 0x806040;
    Emit(wheel, 1);
    EXPECT_EQ(first->ShootRate, 0.0f);
    EXPECT_EQ(second->ShootRate, 0.0f);
    VELMOR::SParticleEmitter* dirt = Template("SmokeDirt");
    ASSERT_EQ(Copies(dirt), 1);
    EXPECT_GT(dirt->NextCopy->ShootRate, 0.0f);
    EXPECT_EQ(dirt->NextCopy->Settings->ColourCount, 2);
    EXPECT_EQ(dirt->NextCopy->Settings->ColourTable[0], 0xA0806040u);
    EXPECT_EQ(dirt->NextCopy->Settings->ColourTable[1], 0x00806040u);

    // Gripping again: below 0.4 both copies stop.
    wheel.CombinedSlip = wheel.SmoothedCombinedSlip = 0.0f;
    Car->DirtContacts = 0;
    Emit(wheel, 1);
    EXPECT_EQ(first->ShootRate, 0.0f);
    EXPECT_EQ(dirt->NextCopy->ShootRate, 0.0f);
}

TEST_F(WheelEffects, WetRoadsSplashAndRearWheelsSteamInTheRain)
{
    Race.Level.RainFlag = 1;
    Race.Level.RainLevel = 0.8f;
    for (SWheel* wheel : Car->Wheels)
    {
        wheel->LongitudinalSpeed = 20.0f;
        wheel->Wetness = 0.5f;
        Emit(*wheel, 1);
    }
    VELMOR::SParticleEmitter* splash = Template("WaterSplash");
    ASSERT_EQ(Copies(splash), 4);
    EXPECT_NEAR(splash->NextCopy->ShootRate, 10.0f * 0.5f * 0.5f, 1e-5f);
    EXPECT_EQ(splash->NextCopy->Settings->PostDraw, 0); // always early
    // Only the rear wheels steam: one vapour and one vapour-over copy each.
    EXPECT_EQ(Copies(Template("watervapor")), 2);
    EXPECT_EQ(Copies(Template("watervaporOver")), 2);
    const float a = std::min(0.8f * 20.0f / 10.0f, 1.0f);
    EXPECT_NEAR(Template("watervapor")->NextCopy->ShootRate, a, 1e-5f);
    EXPECT_NEAR(Template("watervaporOver")->NextCopy->ShootRate, 1.6f, 1e-5f);
    EXPECT_FLOAT_EQ(Template("watervaporOver")->NextCopy->Position[1], 3.0f);
    // Dry again: the splash stops.
    Car->Wheels[3]->Wetness = 0.0f;
    Emit(*Car->Wheels[3], 1);
    EXPECT_EQ(splash->NextCopy->ShootRate, 0.0f); // wheel 3's was spawned last
}
