// The Condor as the car loader prepares it, on the GL device from a fixed
// camera: livery 0 shows its red body, livery 1 its blue one; placed away
// from the origin, its wheels go with it. The frames go to the test's output
// folder as pictures.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/WorldPictureFixture.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <box2d/box2d.h>
#include <climits>
#include <cmath>
#include <vector>

namespace
{

constexpr uint32_t WIDTH = 320, HEIGHT = 200;
constexpr uint32_t CLEAR = 0x203040;

struct VehicleGl : WorldPictureFixture
{
    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Open(zvtest::SourceDir() / "content" / "sample", "car", WIDTH, HEIGHT);
        if (HasFatalFailure())
            return;
        LightAsTexels(Render->SceneLight);
        // Over the bridge layer the car's passes are shown from the load on.
        Race.Level.ShownGridLayerCount = 3;
    }
    void TearDown() override
    {
        Race.Cars.reset();
        WorldPictureFixture::TearDown();
        DeleteKernel();
    }
    // Pixels of the colour's hue: the car shader scales the body by its
    // material's factor, so each pixel is brought to the colour's brightest
    // channel before it is compared.
    static size_t Near(const std::vector<uint32_t>& pixels, uint32_t colour)
    {
        const auto top = [](uint32_t c) { return std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}); };
        size_t n = 0;
        for (uint32_t p : pixels)
        {
            const uint32_t peak = top(p);
            if (peak < 64)
                continue;
            const float k = float(top(colour)) / float(peak);
            uint32_t scaled = 0;
            for (int shift : {16, 8, 0})
                scaled = scaled << 8 | std::min(255u, uint32_t(float(p >> shift & 0xFF) * k + 0.5f));
            n += bool(ColourWithin(scaled, colour, 24));
        }
        return n;
    }

    // The Condor in livery 0, loaded and reset, so that it has a body.
    CVehicle& ResetCar()
    {
        Race.MakeCars(1);
        CVehicle& car = Race.Cars[0];
        const float start[2] = {0.0f, 0.0f};
        car.Load("Condor", start, 0.0f, 0, 0);
        if (car.Model)
            car.Reset(false);
        return car;
    }

    zvtest::VehicleRaceStandIn Race;
};

} // namespace

TEST_F(VehicleGl, TheCondorShowsTheColourOfItsLivery)
{
    struct Case
    {
        int32_t Livery;
        uint32_t Shown, Other;
        const char* Picture;
    };
    const Case cases[] = {{0, 0xD02020, 0x2050D0, "condor_livery0.png"},
                          {1, 0x2050D0, 0xD02020, "condor_livery1.png"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Picture);
        Race.MakeCars(1);
        CVehicle& car = Race.Cars[0];
        const float start[2] = {0.0f, 0.0f};
        car.Load("Condor", start, 0.0f, c.Livery, 0);
        ASSERT_NE(car.Model, nullptr);
        // Side on, a little below eye height, filling the middle of the frame.
        const SMatrix44 at = MatrixTranslation(0.0f, 0.0f, 6.0f);
        VELMOR::SetModelMatrix(car.Model, &at);
        const float eye[3] = {0.0f, 0.9f, 0.0f};
        const float angles[3] = {0.0f, 0.0f, 0.0f};
        PlaceCamera(eye, angles);
        const std::vector<uint32_t> pixels = Frame(CLEAR, c.Picture);
        EXPECT_GT(Near(pixels, c.Shown), size_t(WIDTH * HEIGHT / 40)) << "the body shows its livery";
        EXPECT_EQ(Near(pixels, c.Other), 0u);
    }
}

namespace
{

// The middle of the bright red body's pixels (the circle under the car is
// a darker red), or (-1, -1) with none.
std::pair<float, float> MiddleOfBody(const std::vector<uint32_t>& pixels, uint32_t width)
{
    int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const uint32_t p = pixels[i];
        if ((p >> 16 & 0xFF) < 130 || (p >> 8 & 0xFF) > 60 || (p & 0xFF) > 60)
            continue;
        const int32_t x = int32_t(i % width), y = int32_t(i / width);
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    if (right < 0)
        return {-1.0f, -1.0f};
    return {0.5f * float(left + right), 0.5f * float(top + bottom)};
}

} // namespace

// From straight above, the drawn car lies on its body whichever way it
// faces, and a retiring car one second into its fade shows at half alpha.
TEST_F(VehicleGl, TheDrawnCarLiesOnItsBodyAndFadesWhenItRetires)
{
    CVehicle& car = ResetCar();
    ASSERT_NE(car.Model, nullptr);
    ASSERT_NE(car.Body, nullptr);
    car.CGH = 0.5f;
    const float eye[3] = {2.0f, 14.0f, 1.0f};
    const float down[3] = {1.5707963f, 0.0f, 0.0f};
    PlaceCamera(eye, down);
    struct Case
    {
        float Heading;
        const char* Picture;
    };
    std::vector<uint32_t> opaque;
    for (const Case c : {Case{0.0f, "car_top_heading0.png"}, Case{float(M_PI), "car_top_headingpi.png"}})
    {
        SCOPED_TRACE(c.Picture);
        car.Body->SetTransform(b2Vec2(3.0f, 2.0f), c.Heading);
        car.Heading = c.Heading;
        car.PostUpdate();
        const std::vector<uint32_t> pixels = Frame(CLEAR, c.Picture);
        const auto [mx, my] = MiddleOfBody(pixels, WIDTH);
        const auto [bx, by] = Screen(3.0f, 0.0f, 2.0f);
        EXPECT_NEAR(mx, float(bx), 2.0f);
        EXPECT_NEAR(my, float(by), 2.0f);
        opaque = pixels;
    }

    car.Retire(false);
    car.RetireFadeTimer = 1.0f;
    car.PostUpdate();
    EXPECT_EQ(car.Model->Colour >> 24, 127u);
    EXPECT_EQ(car.Model->Colour & 0xFFFFFF, 0x3F3F3Fu); // the default colour
    const std::vector<uint32_t> faded = Frame(CLEAR, "car_retiring_1s.png");
    // At the end of the fade the car is hidden: what lies behind it.
    car.RetireFadeTimer = 0.0f;
    car.PostUpdate();
    const std::vector<uint32_t> behind = Frame(CLEAR, "car_retired.png");
    // Behind the car only its ground circle (12 m across): the drift ghosts
    // the trail has not reached yet lie under the car, not spread over the
    // picture.
    const auto [cx, cy] = Screen(3.0f, 0.0f, 2.0f);
    const auto [ex, ey] = Screen(4.0f, 0.0f, 2.0f);
    const float circle = 6.5f * std::hypot(float(ex - cx), float(ey - cy));
    size_t away = 0;
    for (size_t i = 0; i < behind.size(); ++i)
        away += !ColourWithin(behind[i], CLEAR, 8) &&
                std::hypot(float(i % WIDTH) - float(cx), float(i / WIDTH) - float(cy)) > circle;
    EXPECT_EQ(away, 0u) << "pixels drawn far from the car";
    // Where the opaque car stood out from what lies behind it, each channel
    // of the faded frame takes share 1 - (1 - a)^n of the way from behind
    // to opaque, a the half alpha and n the car's surfaces stacked there:
    // seen from above, the shell over the car's inner parts everywhere (n 2,
    // three quarters), more in places (where these differ in colour a
    // channel can come near the whole).
    std::vector<float> shares;
    for (size_t i = 0; i < opaque.size(); ++i)
        for (int shift : {16, 8, 0})
        {
            const float o = float(opaque[i] >> shift & 0xFF), b = float(behind[i] >> shift & 0xFF);
            if (std::fabs(o - b) >= 48.0f)
                shares.push_back((float(faded[i] >> shift & 0xFF) - b) / (o - b));
        }
    ASSERT_GT(shares.size(), size_t(WIDTH * HEIGHT / 40));
    std::sort(shares.begin(), shares.end());
    const float two = 1.0f - (1.0f - 127.0f / 255.0f) * (1.0f - 127.0f / 255.0f);
    EXPECT_NEAR(shares[shares.size() / 20], two, 0.05f) << "two surfaces at half alpha";
    EXPECT_GT(shares.front(), 0.65f);
    EXPECT_NEAR(shares[shares.size() / 2], two, 0.05f);
    EXPECT_LT(shares[shares.size() * 19 / 20], 0.97f) << "the car does not stay opaque";
}

// The local player's car drifting along an arc leaves its ghosts behind it:
// seen from above with the car itself hidden, the ghosts (and the ground
// circle hidden too) show along the trail and nothing is drawn away from it.
TEST_F(VehicleGl, TheDriftGhostsFollowTheTrail)
{
    CVehicle& car = ResetCar();
    ASSERT_NE(car.Model, nullptr);
    ASSERT_NE(car.Body, nullptr);
    ASSERT_NE(car.AttachedInstances[0], nullptr) << "the local player's car has its ghosts";
    const float eye[3] = {2.0f, 40.0f, 1.0f};
    const float down[3] = {1.5707963f, 0.0f, 0.0f};
    PlaceCamera(eye, down);
    car.DriftLevel = 6.0f; // the newest ghost at alpha 0.6
    std::vector<std::pair<float, float>> places;
    for (int frame = 0; frame < int(VEHICLE_ATTACHED_MAX); ++frame)
    {
        // A quarter of a circle of radius 4 m around (2, 1), nose along it
        // and turned in by a drift angle.
        const float a = -1.5707963f + 1.5707963f * float(frame) / float(VEHICLE_ATTACHED_MAX);
        const float x = 2.0f + 4.0f * std::cos(a), z = 1.0f + 4.0f * std::sin(a);
        car.Body->SetTransform(b2Vec2(x, z), a + 0.4f);
        car.Heading = a + 0.4f;
        car.PostUpdate();
        places.emplace_back(x, z);
    }
    car.Model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    ASSERT_NE(car.GroundCircle, nullptr);
    car.GroundCircle->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    const std::vector<uint32_t> pixels = Frame(CLEAR, "car_drift_ghosts.png");
    std::vector<std::pair<int, int>> trail; // on screen, once the frame has placed the view
    for (const auto& [x, z] : places)
        trail.push_back(Screen(x, 0.0f, z));
    // The scale of the picture: pixels per metre on the ground.
    const auto [ox, oy] = Screen(2.0f, 0.0f, 1.0f);
    const auto [ux, uy] = Screen(3.0f, 0.0f, 1.0f);
    const float perMetre = std::hypot(float(ux - ox), float(uy - oy));
    ASSERT_GT(perMetre, 1.0f);
    size_t drawn = 0, away = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        if (ColourWithin(pixels[i], CLEAR, 8))
            continue;
        ++drawn;
        float nearest = INFINITY;
        for (const auto& [tx, ty] : trail)
            nearest =
                std::min(nearest, std::hypot(float(i % WIDTH) - float(tx), float(i / WIDTH) - float(ty)));
        // The oldest ghost has grown by 1.01^31 (over a third) and the car
        // is under 5 m long and 2.2 m wide: its corners lie within 3.8 m.
        away += nearest > 4.0f * perMetre;
    }
    EXPECT_GT(drawn, size_t(WIDTH * HEIGHT / 50)) << "the ghosts show";
    EXPECT_EQ(away, 0u) << "pixels drawn away from the trail";
}

namespace
{

// A tyre or rim pixel: grey, which neither the clear colour nor the body is.
bool IsGrey(uint32_t p)
{
    const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return std::max({r, g, b}) - std::min({r, g, b}) <= 16 && std::max({r, g, b}) >= 12;
}

} // namespace

// A car placed away from the origin takes its wheels along: each wheel node
// sits where the model matrix puts its model-space position, whichever way
// the car faces and however the front wheels steer, and side on the near
// wheels are drawn at those places.
TEST_F(VehicleGl, TheWheelsAreDrawnWithTheCarAwayFromTheOrigin)
{
    CVehicle& car = ResetCar();
    ASSERT_NE(car.Model, nullptr);
    ASSERT_NE(car.Body, nullptr);
    const char* const NAMES[4] = {"LWheel", "RWheel", "LRearWheel", "RRearWheel"};
    VELMOR::SModelNode* wheels[4];
    for (int i = 0; i < 4; ++i)
    {
        wheels[i] = VELMOR::FindNodeByHash(car.Model, HashName(NAMES[i]));
        ASSERT_NE(wheels[i], nullptr) << NAMES[i];
    }
    // Where the model matrix puts a wheel's model-space position.
    const auto placed = [&](int i)
    {
        const float* local = wheels[i]->Transform + VELMOR::NODE_TRANSLATION;
        SVec4 p;
        TransformPointVec3(p, car.ModelMatrix, SVec3{local[0], local[1], local[2]});
        return p;
    };
    struct Case
    {
        float Heading, Steer;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.7f, 0.3f}, Case{float(M_PI), -0.2f}})
    {
        SCOPED_TRACE(c.Heading);
        car.Body->SetTransform(b2Vec2(30.0f, 6.0f), c.Heading);
        car.Heading = c.Heading;
        car.Wheels[0]->SetSteerAngle(c.Steer);
        car.Wheels[1]->SetSteerAngle(c.Steer);
        car.PostUpdate();
        for (int i = 0; i < 4; ++i)
        {
            const SVec4 expected = placed(i);
            const float* at = VELMOR::GetNodePosition(car.Model, wheels[i]);
            ASSERT_NE(at, nullptr);
            EXPECT_NEAR(at[0], expected.x, 1e-3f) << NAMES[i];
            EXPECT_NEAR(at[1], expected.y, 1e-3f) << NAMES[i];
            EXPECT_NEAR(at[2], expected.z, 1e-3f) << NAMES[i];
        }
    }

    // Side on from the car's right at heading 0: the right-hand wheels face
    // the camera below the sill.
    car.Body->SetTransform(b2Vec2(30.0f, 6.0f), 0.0f);
    car.Heading = 0.0f;
    car.Wheels[0]->SetSteerAngle(0.0f);
    car.Wheels[1]->SetSteerAngle(0.0f);
    car.PostUpdate();
    const float eye[3] = {30.0f, 0.9f, 0.0f};
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    PlaceCamera(eye, angles);
    const std::vector<uint32_t> pixels = Frame(CLEAR, "car_wheels_away.png");
    for (int i : {1, 3})
    {
        const SVec4 at = placed(i);
        const uint32_t p = AtPoint(pixels, at.x, at.y, at.z);
        EXPECT_TRUE(IsGrey(p)) << NAMES[i] << std::hex << " 0x" << p;
    }
}

// The player's ground circle (a white ring in its picture) shows in the
// car's body colour, and its fade is its alpha: half faded, it lies between
// what is behind it and the body colour.
TEST_F(VehicleGl, TheGroundCircleShowsTheBodyColourAndFades)
{
    CVehicle& car = ResetCar();
    ASSERT_NE(car.GroundCircle, nullptr);
    ASSERT_NE(car.Body, nullptr);
    car.Body->SetTransform(b2Vec2(3.0f, 2.0f), 0.0f);
    car.PostUpdate();
    car.Model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    const float eye[3] = {3.0f, 20.0f, 2.0f};
    const float down[3] = {1.5707963f, 0.0f, 0.0f};
    PlaceCamera(eye, down);
    const uint32_t body = car.BodyColour & 0xFFFFFF;
    // The ring's middle lies 26 of the picture's 32 texels out: 4.9 m of
    // the circle's 6 m radius; in front, behind and to either side.
    const float r = 6.0f * 26.0f / 32.0f;
    const std::pair<float, float> around[] = {{r, 0.0f}, {-r, 0.0f}, {0.0f, r}, {0.0f, -r}};

    VELMOR::SetInstanceAlpha(car.GroundCircle, 1.0f);
    const std::vector<uint32_t> full = Frame(CLEAR, "car_circle.png");
    VELMOR::SetInstanceAlpha(car.GroundCircle, 0.5f);
    const std::vector<uint32_t> half = Frame(CLEAR, "car_circle_half.png");
    for (const auto& [dx, dz] : around)
    {
        SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dz));
        const uint32_t p = AtPoint(full, 3.0f + dx, 0.0f, 2.0f + dz) & 0xFFFFFF;
        EXPECT_TRUE(ColourWithin(p, body, 24)) << std::hex << p << " for body " << body;
        const uint32_t q = AtPoint(half, 3.0f + dx, 0.0f, 2.0f + dz) & 0xFFFFFF;
        for (int shift : {16, 8, 0})
        {
            const int behind = int(CLEAR >> shift & 0xFF), shown = int(p >> shift & 0xFF),
                      faded = int(q >> shift & 0xFF);
            if (std::abs(shown - behind) > 40)
                EXPECT_TRUE(faded > std::min(behind, shown) + 10 && faded < std::max(behind, shown) - 10)
                    << std::hex << q << " between " << CLEAR << " and " << p;
        }
    }
    // Inside the ring, the ground.
    EXPECT_TRUE(ColourWithin(AtPoint(full, 3.0f, 0.0f, 2.0f), CLEAR, 8));
}
