/*
 * Checks both ends of a car's life: the empty state after construction, and how destruction treats
 * a Box2D body whose world is alive or already gone.
 */
#include "game/vehicle/Vehicle.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

TEST(Vehicle, IsAnEntityOfItsOwnTypeAndStartsEmpty)
{
    CVehicle car;
    EXPECT_EQ(car.GetTypeId(), VEHICLE_TYPE_ID);
    EXPECT_STREQ(car.GetClassName(), "CVehicle");
    EXPECT_EQ(car.GetTypeId(), VEHICLE_TYPE_ID);
    EXPECT_EQ(car.PowerCurve.Count, 0);
    EXPECT_EQ(car.PowerCurve.Values, nullptr);
    EXPECT_EQ(car.RigWorld, nullptr);
    EXPECT_EQ(car.Body, nullptr);
    EXPECT_EQ(car.Model, nullptr);
    // Every field starts value-initialised, defaults or not.
    EXPECT_EQ(car.TotalMass, 0.0f);
    EXPECT_EQ(car.GearCount, 0);
    EXPECT_STREQ(car.ModelLibraryName, "");
}

TEST(Vehicle, DestructionRemovesTheBodyOnlyFromTheWorldThatHoldsIt)
{
    zvtest::VehicleRaceStandIn race;
    race.MakeCars(2);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    race.Cars[0].Body = race.World->CreateBody(&def);
    // Car 1's body went with an older world.
    {
        b2World old(b2Vec2(0.0f, 0.0f));
        // The old world frees this body at the closing brace, so car 1 keeps a dangling pointer
        // its destructor must not follow.
        race.Cars[1].Body = old.CreateBody(&def);
    }
    ASSERT_EQ(race.World->GetBodyCount(), 1);
    // Destroys the cars while the race's world still lives, so its count can show car 0's body
    // leaving: 1 before, 0 after.
    race.Cars.reset();
    EXPECT_EQ(race.World->GetBodyCount(), 0);
}
