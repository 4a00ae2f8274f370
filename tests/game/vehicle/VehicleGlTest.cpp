// The Condor as the car loader prepares it, on the GL device from a fixed
// camera: livery 0 shows its red body, livery 1 its blue one. The frames go
// to the test's output folder as pictures.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/WorldPictureFixture.h"
#include "game/vehicle/Vehicle.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>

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
