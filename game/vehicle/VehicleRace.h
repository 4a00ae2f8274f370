#pragma once
#include <cstdint>

class b2World;
class CLevel;
class CVehicle;

// The race's drift pop-up and its points, written by the player's drift
// scoring and shown by the race's bonus display.
struct SDriftBonus
{
    uint8_t Active = 0;        // the pop-up is showing
    float ShownTime = 0.0f;    // seconds shown; 1.0 brings a showing pop-up back
    float StartTime = 0.0f;    // race clock when it came up
    uint8_t Perfect = 0;       // the last judged drift was a perfect one
    int32_t Points = 0;        // of the last counted drift
    int32_t PerfectPoints = 0; // its experience points
};

// What a car reads and writes of the race that owns it. The race core
// implements it; tests use a stand-in with a zero-gravity world.
class IVehicleRace
{
public:
    // The race's physics world (made afresh at every full reset), or null.
    virtual b2World* GetPhysicsWorld() = 0;
    virtual CLevel& GetRaceLevel() = 0;
    // The race's game-sound bank; -1 while none is loaded.
    virtual int32_t GetGameSoundBank() const = 0;
    // The start signal has gone.
    virtual bool IsRaceRunning() const = 0;
    virtual bool HasRollingStart() const = 0;
    // The race is a replay of the player's recorded controls.
    virtual bool IsReplay() const = 0;
    // Set on every other fixed step.
    virtual bool GetStepParity() const = 0;
    // Seconds since the race reset, the countdown included.
    virtual float GetRaceClock() const = 0;
    // The cars in grid order.
    virtual CVehicle* GetCars() = 0;
    virtual int32_t GetCarCount() const = 0;
    virtual SDriftBonus& GetDriftBonus() = 0;
    // Perfect drifts of the streak's current race; null outside a streak.
    virtual int32_t* GetStreakPerfectDrifts() = 0;
    virtual float GetXpMultiplier() const = 0;

protected:
    ~IVehicleRace() = default;
};
