// Sparks, debris, the scrape and the crash sounds of contacts, on a world of
// the test's own (no race rules run), the null-device particle manager and
// a game-sound bank the test writes.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackObject.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "support/AllocationCounter.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

namespace
{

// Sub-sounds are numbered 0 to 83, so the numbers the cases expect, such as 19 to 23, 26 to 28, 72
// and 75, all exist in the bank, while 500 serves as one that does not.
constexpr uint32_t GAME_SOUNDS = 84;
constexpr float FREQUENCY = 20000.0f;
constexpr const char* TEMPLATES[5] = {"SparkPoint", "SparkLine", "SparkPointGlow", "SparkLineGlow", "Debris"};

// Holds one race, two cars and a Box2D world that the race knows nothing of: a test makes a
// contact with Touch and hands it to the race's effect methods itself. World is declared last and
// so destroyed first, while the cars its bodies' user data points to still exist.
class ImpactEffects : public ::testing::Test
{
protected:
    // The order matters: the bank file has to be on disk before LoadBank reads it, the bank number
    // has to be known before the sub-sounds are defined with it, and the particle buffers are set
    // up before the templates are created.
    void SetUp() override
    {
        std::filesystem::create_directories(Dir.Path() / "Sound" / "Sfx");
        std::vector<zvtools::FsbSample> samples(GAME_SOUNDS);
        for (uint32_t i = 0; i < GAME_SOUNDS; ++i)
        {
            samples[i].Name = "g" + std::to_string(i);
            samples[i].Frequency = uint32_t(FREQUENCY);
            samples[i].Pcm = std::vector<int16_t>(20000, 1000); // 1 s
        }
        Dir.Write("Sound/Sfx/gamesound.fsb", zvtools::WriteFsb4(samples));
        // The path is relative, so it only leads to the bank just written because Chdir has
        // already moved the process into the temporary directory.
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        Sounds = GetSoundManager();
        ASSERT_TRUE(Sounds->Init());
        Race.GameSoundBank = Sounds->LoadBank("gamesound.fsb");
        ASSERT_GE(Race.GameSoundBank, 0);
        for (uint32_t i = 0; i < GAME_SOUNDS; ++i)
            Sounds->DefineSound(i, true, false, Race.GameSoundBank, 10.0f, 100.0f);

        Particles = VELMOR::GetParticleManager(Engine.World);
        VELMOR::InitParticleBuffers(Particles, VELMOR::FindEngineRoot()->GetRootRenderer());
        for (const char* name : TEMPLATES)
        {
            VELMOR::SParticleEmitter* e = VELMOR::CreateParticleEmitter(Particles, name, nullptr);
            // As the track's particle script declares them.
            e->Settings->RenderFlags &= ~VELMOR::PARTICLE_RENDER_MADE_BY_CODE;
        }
        // By default both cars are on draw level 1 and only car 0 is the local player's; a test
        // that needs a bridge or another driver changes that for itself.
        for (CVehicle& car : Cars)
        {
            car.DriverKind = DRIVER_COMPUTER;
            car.DrawLevel = 1;
        }
        Cars[0].DriverKind = DRIVER_LOCAL;
    }
    void TearDown() override
    {
        // The cars are members and outlive the sound manager released below, so their slots are
        // emptied first and none is left holding a record or a channel of it.
        for (CVehicle& car : Cars)
            car.ScrapeSound = SVehicleSoundSlot{};
        Race.Exit();
        Sounds->Release();
        DeleteKernel();
    }

    // The entity goes into the body's user data as a plain address, and null there makes the body
    // a wall. The half extents are given, so a car of 2 by 1 is 4 long and 2 deep. The density
    // only counts for dynamic bodies.
    b2Body* Box(float x, float z, float hx, float hz, void* entity, b2BodyType type = b2_dynamicBody)
    {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, z);
        def.userData.pointer = reinterpret_cast<uintptr_t>(entity);
        b2Body* body = World->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hx, hz);
        body->CreateFixture(&box, 1.0f);
        return body;
    }
    // Car i as a box at (x, z) with its body's velocity and its car-frame speeds.
    void PlaceCar(int32_t i, float x, float z, b2Vec2 velocity, float forward, float side = 0.0f)
    {
        CVehicle& car = Cars[i];
        car.Body = Box(x, z, 2.0f, 1.0f, &car);
        car.Body->SetLinearVelocity(velocity);
        // The car-frame speeds are given apart from the body's velocity and nothing here keeps the
        // two in step. That lets a test choose the speeds that set the strength of the sparks
        // separately from the velocities that set their direction.
        car.ForwardSpeed = forward;
        car.SideSpeed = side;
    }
    // The one touching contact after a step of the world (no listener).
    b2Contact* Touch()
    {
        // Box2D only creates and updates contacts inside a step, so the boxes must already overlap
        // when this runs. The solver may change velocities, which is why the tests set the ones
        // they measure afterwards.
        World->Step(1.0f / 120.0f, 8, 3);
        for (b2Contact* c = World->GetContactList(); c; c = c->GetNext())
            if (c->IsTouching())
                return c;
        return nullptr;
    }
    // The copy of the template spawned for the contact, or null.
    VELMOR::SParticleEmitter* Copy(const char* name, b2Contact* contact)
    {
        // Copies are keyed by the address of their contact, so the same template can have one copy
        // for each contact and a lookup never confuses them.
        return VELMOR::FindParticleEmitterByKey(Particles, HashName(name), contact, true);
    }
    SSoundRecord* Record(int32_t sub)
    {
        // A sound's id carries the bank in its upper 16 bits and the sub-sound in the lower ones:
        // sub-sound 19 of bank 1 is 0x10013. The race's bank must be a real one here, not -1.
        return Sounds->GetSound(uint32_t(sub) | uint32_t(Race.GameSoundBank) << 16);
    }
    // The sub-sounds that were played since the snapshot.
    std::vector<plat::audio::Channel> Snapshot()
    {
        // The channel handles are copied by value, so they keep what each record held at this
        // moment even after the race plays the sound again.
        std::vector<plat::audio::Channel> channels;
        for (uint32_t i = 0; i < GAME_SOUNDS; ++i)
            channels.push_back(Record(int32_t(i))->Channel);
        return channels;
    }
    std::vector<int32_t> PlayedSince(const std::vector<plat::audio::Channel>& before)
    {
        // A sub-sound counts as played when its record now holds another channel than in the
        // snapshot. Playing it twice in between still lists it once, and the list comes out in
        // ascending order.
        std::vector<int32_t> played;
        for (uint32_t i = 0; i < GAME_SOUNDS; ++i)
            if (!(Record(int32_t(i))->Channel == before[i]))
                played.push_back(int32_t(i));
        return played;
    }
    static float Volume(plat::audio::Channel& c)
    {
        // Starts at a volume no sound can have, so a failed query shows up as -1 rather than as
        // silence.
        float v = -1.0f;
        c.GetVolume(&v);
        return v;
    }
    static bool Paused(plat::audio::Channel& c)
    {
        // Starts as paused, so a failed query fails the tests, which all expect a running channel.
        bool p = true;
        c.GetPaused(&p);
        return p;
    }

    // Declaration order counts: Chdir is built from Dir's path, so Dir must come first, and in
    // destruction Chdir goes before the directory does.
    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::NullDeviceEngine Engine;
    CSoundManagerPC* Sounds = nullptr;
    VELMOR::CParticleManager* Particles = nullptr;
    CGameControl Race;
    CVehicle Cars[2];
    // Held by pointer so that a case can replace it with an empty world. Gravity is zero because
    // the plane is the ground seen from above: Box2D's y is the game's z.
    std::unique_ptr<b2World> World = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
};

} // namespace

TEST_F(ImpactEffects, TheCrashSoundTakesItsLevelFromTheStrengthAndKeepsTheCarsCooldown)
{
    struct Case
    {
        float Strength;
        bool Movable, Breakable, Local;
        int32_t Sub;
    };
    // Against a fixed wall the expected numbers fit steps of 12000 from 1000: 1001 gives 19, 13001
    // gives 20, 48999 gives 22 and 49000 gives 23, where it stays even at 900000. A breakable
    // thing stops at 20, and a movable one plays 72 whoever drives.
    const Case cases[] = {
        {1001.0f, false, false, true, 19},    {13001.0f, false, false, true, 20},
        {48999.0f, false, false, true, 22},   {49000.0f, false, false, true, 23},
        {900000.0f, false, false, false, 23}, {49000.0f, false, true, true, 20},
        {5000.0f, false, true, true, 19},     {49000.0f, true, false, true, 72},
        {49000.0f, true, false, false, 72},
    };
    PlaceCar(0, 3.0f, 4.0f, b2Vec2_zero, 0.0f);
    CVehicle& car = Cars[0];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.Strength << " movable " << c.Movable << " breakable " << c.Breakable);
        car.DriverKind = c.Local ? DRIVER_LOCAL : DRIVER_COMPUTER;
        // Without this reset the cooldown left by the case before would silence the call.
        car.ImpactSoundCooldown = 0.0f;
        // The tunnel contact goes with the local driver in these cases, so the occlusion of 0.5
        // and 0.8 further down is that of the player's car inside a tunnel, and a computer's car
        // outside one gets none.
        car.TunnelContacts = c.Local ? 1 : 0;
        const auto before = Snapshot();
        Race.PlayCrashSound(&car, c.Strength, c.Movable, c.Breakable);
        ASSERT_EQ(PlayedSince(before), std::vector<int32_t>{c.Sub});
        // The cooldown is checked as a range because it is not the same each time.
        EXPECT_GE(car.ImpactSoundCooldown, 0.4f);
        EXPECT_LE(car.ImpactSoundCooldown, 0.6f);
        plat::audio::Channel& channel = Record(c.Sub)->Channel;
        EXPECT_FALSE(Paused(channel));
        // Half volume is the floor and 10000 the point of full volume: 1001 gives about 0.55, 5000
        // gives 0.75 and 13001 already gives 1.
        EXPECT_NEAR(Volume(channel), 0.5f + 0.5f * std::min(c.Strength / 10000.0f, 1.0f), 1e-6f);
        float frequency = 0.0f, direct = -1.0f, reverb = -1.0f;
        channel.GetFrequency(&frequency);
        // The pitch may vary by a tenth either way, 18000 to 22000 Hz here, with one hertz allowed
        // for rounding.
        EXPECT_GE(frequency, FREQUENCY * 0.9f - 1.0f);
        EXPECT_LE(frequency, FREQUENCY * 1.1f + 1.0f);
        channel.Get3DOcclusion(&direct, &reverb);
        EXPECT_EQ(direct, c.Local ? 0.5f : 0.0f);
        EXPECT_EQ(reverb, c.Local ? 0.8f : 0.0f);
        plat::audio::Vector at;
        channel.Get3DAttributes(&at, nullptr);
        EXPECT_EQ(at.x, 3.0f);
        EXPECT_EQ(at.z, 4.0f);
        // Within the cooldown the car stays silent.
        const auto again = Snapshot();
        Race.PlayCrashSound(&car, c.Strength, c.Movable, c.Breakable);
        EXPECT_TRUE(PlayedSince(again).empty());
    }
}

TEST_F(ImpactEffects, AnImpactSoundPlaysPositionedAndUnpausedAndNothingWithoutItsSound)
{
    const auto before = Snapshot();
    // No car is involved: position, volume and tunnel flag come in as arguments, and a pitch
    // spread of zero makes the frequency exact enough to compare for equality.
    Race.PlayImpactSound(75, 7.0f, -2.0f, 10.0f, 250.0f, 0.7f, 0.0f, true);
    ASSERT_EQ(PlayedSince(before), std::vector<int32_t>{75});
    plat::audio::Channel& channel = Record(75)->Channel;
    EXPECT_FALSE(Paused(channel));
    EXPECT_NEAR(Volume(channel), 0.7f, 1e-6f);
    float frequency = 0.0f, direct = 0.0f, reverb = 0.0f;
    channel.GetFrequency(&frequency);
    EXPECT_EQ(frequency, FREQUENCY); // no spread
    channel.Get3DOcclusion(&direct, &reverb);
    EXPECT_EQ(direct, 0.5f);
    EXPECT_EQ(reverb, 0.8f);
    plat::audio::Vector at;
    channel.Get3DAttributes(&at, nullptr);
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, -2.0f);

    // An unknown sub-sound, or no bank: skipped silently.
    const auto quiet = Snapshot();
    Race.PlayImpactSound(500, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.1f, false);
    const int32_t bank = Race.GameSoundBank;
    Race.GameSoundBank = -1;
    Race.PlayCrashSound(&Cars[1], 49000.0f, false, false);
    // The bank goes back before the comparison, because Record builds its ids from it and would
    // look up the wrong records with -1.
    Race.GameSoundBank = bank;
    EXPECT_TRUE(PlayedSince(quiet).empty());
}

TEST_F(ImpactEffects, AWallScrapeSparksAndSoundsOnlyAboveFive)
{
    struct Case
    {
        float Forward, Side;
        bool Sparks;
    };
    // The limit applies to the length of the two speeds together, so 3 and 4 make 5 and stay
    // silent just as 5 alone does. 40 and 30 make 50, where the strength reaches its top. The
    // silent cases stand first, before there are any copies that a reused contact address could
    // find.
    const Case cases[] = {{5.0f, 0.0f, false}, {3.0f, 4.0f, false}, {5.1f, 0.0f, true}, {40.0f, 30.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Forward << ", " << c.Side);
        // Replacing the world drops the wall, the car's body and the contact of the case before.
        // The car's Body points nowhere valid until PlaceCar sets it again.
        World = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
        Box(0.0f, 0.0f, 20.0f, 0.5f, nullptr, b2_staticBody); // the wall: no entity
        // The wall's face is at 0.5 and the car reaches 1.0 from its centre, so at 1.4 they
        // overlap by 0.1 and the step reports a touch.
        PlaceCar(0, 0.0f, 1.4f, b2Vec2_zero, 0.0f);
        CVehicle& car = Cars[0];
        car.ScrapeSound = SVehicleSoundSlot{};
        car.Scraping = 0;
        car.ScrapeTimer = 0.0f;
        b2Contact* contact = Touch();
        ASSERT_NE(contact, nullptr);
        car.Body->SetLinearVelocity(b2Vec2(c.Forward, -1.0f)); // along the wall, a little into it
        car.ForwardSpeed = c.Forward;
        car.SideSpeed = c.Side;
        Race.EmitImpactSparks(contact);
        VELMOR::SParticleEmitter* point = Copy("SparkPoint", contact);
        VELMOR::SParticleEmitter* line = Copy("SparkLine", contact);
        EXPECT_EQ(point != nullptr, c.Sparks);
        EXPECT_EQ(line != nullptr, c.Sparks);
        EXPECT_EQ(car.ScrapeSound.Record != nullptr, c.Sparks);
        if (!c.Sparks)
            continue;
        // Worked for 5.1: s is 0.102, so the shoot rate is 0.204, the cone 47.96 and the stretch
        // 92.24 / 10 cut to 9. For 50, s is 1 and the same values are 2, 30 and 20.
        const float r = std::hypot(c.Forward, c.Side);
        const float s = std::min(r / 50.0f, 1.0f);
        EXPECT_NEAR(point->ShootRate, 2.0f * s, 1e-6f);
        EXPECT_NEAR(point->Settings->ConeAngle, 50.0f - 20.0f * s, 1e-5f);
        EXPECT_NEAR(point->Settings->SpeedMax, 15.0f * r / 90.0f, 1e-5f);
        EXPECT_EQ(point->Settings->Life, 0.5f);
        EXPECT_NEAR(line->ShootRate, 2.0f * s, 1e-6f);
        EXPECT_EQ(line->Settings->SizeScalerMin, 4.0f);
        EXPECT_EQ(line->Settings->SizeScalerMax, 3.0f);
        EXPECT_EQ(line->Settings->Stretch, std::trunc((120.0f * s + 80.0f) / 10.0f));
        // Along the wall (x), off the wall by 0.2 up the normal, at height 0.2.
        EXPECT_NEAR(std::fabs(point->Direction[0]), 1.0f, 1e-4f);
        EXPECT_NEAR(point->Direction[2], 0.0f, 1e-4f);
        EXPECT_NEAR(point->Position[1], 0.2f, 1e-6f);
        // The scrape: 26 to 28, at min(R / 50, 1) x 0.75.
        const auto sub = int32_t(car.ScrapeSound.Record->Id & 0xFFFF);
        // The lower half of the id is the sub-sound, as Record packs it. Any of the three scrapes
        // is accepted, since the choice is not fixed.
        EXPECT_GE(sub, 26);
        EXPECT_LE(sub, 28);
        EXPECT_NEAR(Volume(car.ScrapeSound.Channel), s * 0.75f, 1e-6f);
        // A number worked out by hand, 0.102 x 0.75, so that the formula above is not only
        // compared with itself. The float comparison is exact because both sides are the same
        // literal.
        if (c.Forward == 5.1f)
            EXPECT_NEAR(Volume(car.ScrapeSound.Channel), 0.0765f, 1e-6f);
        float frequency = 0.0f;
        car.ScrapeSound.Channel.GetFrequency(&frequency);
        // The pitch rises with speed up to a tenth at 100: 5.1 gives 20102 Hz and 50 gives 21000.
        EXPECT_NEAR(frequency, FREQUENCY * (1.0f + 0.1f * std::min(r / 100.0f, 1.0f)), 0.5f);
        EXPECT_FALSE(Paused(car.ScrapeSound.Channel));
        EXPECT_EQ(car.Scraping, 1);
        EXPECT_EQ(car.ScrapeTimer, 0.1f);
        // Debris in the car's colours, away from the car's forward speed.
        VELMOR::SParticleEmitter* debris = Copy("Debris", contact);
        ASSERT_NE(debris, nullptr);
        EXPECT_EQ(debris->CarrierSpeed, -0.1f * c.Forward);
        // A second scrape reuses the record.
        SSoundRecord* record = car.ScrapeSound.Record;
        Race.EmitImpactSparks(contact);
        EXPECT_EQ(car.ScrapeSound.Record, record);
        // The second call finds the spark copy under the same contact and updates it; a new copy
        // for each step would pile up while the scrape lasts.
        EXPECT_EQ(Copy("SparkPoint", contact), point);
    }
}

TEST_F(ImpactEffects, TwoCarsTheSameWayAtThirtyAndThirtyTwoSparkWithTheirDifference)
{
    // The cars lie side by side, each 1 deep from its centre and 1.9 apart, so they overlap by
    // 0.1. They stand still for the step, which only has to create the contact.
    PlaceCar(0, 0.0f, 0.0f, b2Vec2_zero, 0.0f);
    PlaceCar(1, 0.0f, 1.9f, b2Vec2_zero, 0.0f);
    Cars[1].BodyColour = 0x00204080;
    b2Contact* contact = Touch();
    ASSERT_NE(contact, nullptr);
    Cars[0].Body->SetLinearVelocity(b2Vec2(30.0f, 0.0f));
    Cars[1].Body->SetLinearVelocity(b2Vec2(32.0f, 0.0f));
    Cars[0].ForwardSpeed = 30.0f;
    Cars[1].ForwardSpeed = 32.0f;
    Race.EmitImpactSparks(contact);
    VELMOR::SParticleEmitter* point = Copy("SparkPoint", contact);
    ASSERT_NE(point, nullptr);
    // The strength comes from the difference of the forward speeds, 32 - 30, and not from how fast
    // the pair is moving.
    EXPECT_NEAR(point->ShootRate, 0.32f, 1e-6f); // R = 2
    EXPECT_EQ(point->Settings->ConeAngle, 360.0f);
    EXPECT_NEAR(point->Settings->SpeedMin, 7.0f * 2.0f / 30.0f, 1e-6f);
    // Opposite to the sum of the two velocities.
    EXPECT_NEAR(point->Direction[0], -1.0f, 1e-5f);
    EXPECT_EQ(Copy("SparkPointGlow", contact), nullptr);
    EXPECT_EQ(Cars[0].ScrapeSound.Record, nullptr); // no scrape between cars
    VELMOR::SParticleEmitter* debris = Copy("Debris", contact);
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(debris->Settings->ColourTable[0], 0xFF204080u); // the second car's
    // Each colour channel of the first entry is halved, 20 to 10, 40 to 20 and 80 to 40, while the
    // alpha stays at FF although the car's own colour has none.
    EXPECT_EQ(debris->Settings->ColourTable[2], 0xFF102040u);
    EXPECT_EQ(debris->CarrierSpeed, 1.0f); // both move
    EXPECT_EQ(debris->Settings->Glow, 0);

    // Velocities that cancel have no direction: the contact normal stands in.
    Cars[0].Body->SetLinearVelocity(b2Vec2(10.0f, 0.0f));
    Cars[1].Body->SetLinearVelocity(b2Vec2(-10.0f, 0.0f));
    // Car 0 keeps its forward speed of 30, so the forward speeds differ by 40 and the contact
    // still sparks although the body velocities add up to zero.
    Cars[1].ForwardSpeed = -10.0f;
    Race.EmitImpactSparks(contact);
    for (const char* name : {"SparkPoint", "SparkLine", "Debris"})
    {
        SCOPED_TRACE(name);
        const VELMOR::SParticleEmitter* e = Copy(name, contact);
        ASSERT_NE(e, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(e->Direction[k]));
        // The cars are side by side in z, so the normal runs along z. Its sign depends on which
        // fixture comes first and is left open.
        EXPECT_NEAR(std::fabs(e->Direction[2]), 1.0f, 1e-5f);
    }
}

TEST_F(ImpactEffects, OnABridgeTheGlowTemplatesAreUsedAndTheDebrisGlows)
{
    PlaceCar(0, 0.0f, 0.0f, b2Vec2_zero, 0.0f);
    PlaceCar(1, 0.0f, 1.9f, b2Vec2_zero, 0.0f);
    // One car on level 2 is enough to switch the whole contact to the glow templates; car 0 stays
    // on level 1.
    Cars[1].DrawLevel = 2;
    b2Contact* contact = Touch();
    ASSERT_NE(contact, nullptr);
    Cars[0].ForwardSpeed = 20.0f;
    Race.EmitImpactSparks(contact);
    EXPECT_NE(Copy("SparkPointGlow", contact), nullptr);
    EXPECT_NE(Copy("SparkLineGlow", contact), nullptr);
    EXPECT_EQ(Copy("SparkPoint", contact), nullptr);
    ASSERT_NE(Copy("Debris", contact), nullptr);
    EXPECT_EQ(Copy("Debris", contact)->Settings->Glow, 1);
}

TEST_F(ImpactEffects, AnObjectOrASpectatorSparksNothingAndStopsTheContactsEmitters)
{
    auto proxy = std::make_unique<CLevel::SGenericProxy>();
    PlaceCar(0, 0.0f, 0.0f, b2Vec2_zero, 0.0f);
    Box(0.0f, 1.4f, 0.5f, 0.5f, proxy.get());
    b2Contact* contact = Touch();
    ASSERT_NE(contact, nullptr);
    // Copies left from before, emitting.
    for (const char* name : TEMPLATES)
        VELMOR::SetEmitterShootRate(
            VELMOR::SpawnParticleEmitter(Particles, VELMOR::FindParticleEmitterByName(Particles, name), true,
                                         contact),
            5.0f);
    // At 40 a wall would spark, as in the scrape cases, so what keeps the emitters quiet here is
    // the proxy in the other body's user data.
    Cars[0].ForwardSpeed = 40.0f;
    Race.EmitImpactSparks(contact);
    for (const char* name : TEMPLATES)
    {
        SCOPED_TRACE(name);
        // The copies have to be found still: they are silenced by a zero shoot rate and not taken
        // away.
        ASSERT_NE(Copy(name, contact), nullptr);
        EXPECT_EQ(Copy(name, contact)->ShootRate, 0.0f);
    }
    EXPECT_EQ(Cars[0].ScrapeSound.Record, nullptr);
}

TEST_F(ImpactEffects, TheEndOfAContactSilencesItsCopiesAndOnlyThose)
{
    PlaceCar(0, 0.0f, 0.0f, b2Vec2_zero, 0.0f);
    PlaceCar(1, 0.0f, 1.9f, b2Vec2_zero, 0.0f);
    b2Contact* contact = Touch();
    ASSERT_NE(contact, nullptr);
    Cars[0].ForwardSpeed = 30.0f;
    Race.EmitImpactSparks(contact);
    // Only its address is used, as a key that cannot be the contact's.
    int other = 0;
    VELMOR::SParticleEmitter* foreign = VELMOR::SpawnParticleEmitter(
        Particles, VELMOR::FindParticleEmitterByName(Particles, "SparkPoint"), true, &other);
    VELMOR::SetEmitterShootRate(foreign, 3.0f);
    Race.StopImpactEmitters(contact);
    for (const char* name : {"SparkPoint", "SparkLine", "Debris"})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(Copy(name, contact), nullptr);
        EXPECT_EQ(Copy(name, contact)->ShootRate, 0.0f);
    }
    EXPECT_EQ(foreign->ShootRate, 3.0f);
}

TEST_F(ImpactEffects, ContactsKeptOrNewOverFramesAllocateNothing)
{
    // A stack along z: the wall's face at 0.5, car 0 from 0.4 to 2.4 and car 1 from 2.3 to 4.3.
    // That gives exactly two touching pairs, wall with car and car with car.
    Box(0.0f, 0.0f, 20.0f, 0.5f, nullptr, b2_staticBody);
    PlaceCar(0, 0.0f, 1.4f, b2Vec2_zero, 0.0f);
    PlaceCar(1, 0.0f, 3.3f, b2Vec2_zero, 0.0f);
    World->Step(1.0f / 120.0f, 8, 3);
    std::vector<b2Contact*> contacts;
    for (b2Contact* c = World->GetContactList(); c; c = c->GetNext())
        if (c->IsTouching())
            contacts.push_back(c);
    ASSERT_EQ(contacts.size(), 2u);
    auto frame = [&](size_t touching)
    {
        Cars[0].ForwardSpeed = 25.0f;
        Cars[1].ForwardSpeed = 27.0f;
        for (size_t i = 0; i < touching; ++i)
            Race.EmitImpactSparks(contacts[i]);
        Race.PlayCrashSound(&Cars[0], 30000.0f, false, false);
        Race.PlayImpactSound(10, 0.0f, 0.0f, 10.0f, 100.0f, 1.0f, 0.1f, false);
        // Cleared at the end of each frame so that the next crash sound really plays; otherwise
        // the count would mostly cover calls that return early.
        Cars[0].ImpactSoundCooldown = 0.0f;
    };
    frame(1); // one contact's copies and the scrape are made before counting
    zvtest::allocs::Start();
    for (int i = 0; i < 200; ++i)
        frame(i < 100 ? 1 : 2); // the second contact's copies spawn while counted
    for (b2Contact* c : contacts)
        Race.StopImpactEmitters(c);
    // Counting ends before the checks below, so nothing the test framework allocates is charged to
    // the race.
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    // Shows that the second contact did get its copies, and that the zero therefore includes
    // spawning and not just updating.
    ASSERT_NE(Copy("Debris", contacts[1]), nullptr);
    EXPECT_EQ(counted.Allocations, 0u);
}
