/*
 * Exercises the render view on the null graphics device: how camera settings become matrices,
 * frustum planes and viewport sizes, how debug lines are queued and flushed, and how a view is
 * passed to the world's list building and drawing. Tests that need a renderer share a fixture that
 * opens a 1280 x 720 display, allocates the debug-line queue and plugs in a recorder, so drawn
 * lines, spheres and graph calls can be read back as plain data. A typical test creates a view,
 * sets its public fields and calls UpdateViewCamera, which must come before any derived matrix is
 * read. Smaller recorders near the end capture fog constants and the order of the world calls.
 */
#include "engine/render/RenderView.h"

#include "NullRenderFixture.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr float PI = 3.14159265f;

// What the debug drawing was asked for.
struct RecordingDebug final : IDebugDrawHooks
{
    // One DrawLine call, so the number of entries tells how many runs a flush was split into.
    struct SLines
    {
        CRenderView* View;
        std::vector<SDebugVertex> Vertices;
    };
    std::vector<SLines> Lines;
    std::vector<std::vector<float>> Spheres; // centre, radii, colour
    // Counted apart from the lines, because a flush draws the graphs even when it has no line to
    // draw.
    int Graphs = 0;

    // The count is in lines, not vertices, so twice as many vertices are copied: a run of two
    // lines stores four. Copying matters because the queue is emptied after the flush and its
    // slots are filled again.
    void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t count) override
    {
        Lines.push_back({view, std::vector<SDebugVertex>(vertices, vertices + 2 * count)});
    }
    void DrawGraphs() override { ++Graphs; }
    // Flattens the sphere into seven floats so a test can compare it in one step. The colour
    // survives the conversion because a 24-bit value such as 0xFFFF00 fits a float exactly. The
    // flag, matrix and last pointer are not recorded.
    void DrawSphere(CRenderView*, const float* c, const float* r, uint32_t colour, bool, const SMatrix44*,
                    const float*) override
    {
        Spheres.push_back({c[0], c[1], c[2], r[0], r[1], r[2], float(colour)});
    }
};

// A renderer on the null device whose window is 1280 x 720, with a debug-line queue.
struct RenderViews : NullRenderFixture
{
    RecordingDebug Debug;

    // The base set-up has to run first, since the renderer used below comes from it. If the
    // display fails, the fatal assertion ends the set-up and the test body does not run.
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
        SDebugLineQueue& q = Render->DebugLineQueue;
        // The four arrays share one line index: line i owns vertices 2i and 2i + 1 and entry i of
        // the views, values and depth states. They must therefore be sized together.
        q.Vertices = new SDebugVertex[2 * SDebugLineQueue::CAPACITY];
        q.Views = new CRenderView*[SDebugLineQueue::CAPACITY];
        q.Values = new float[SDebugLineQueue::CAPACITY];
        q.DepthStates = new uint8_t[SDebugLineQueue::CAPACITY];
        // Starting from the hooks already installed and replacing just the debug one leaves the
        // others as they were.
        SRenderHooks hooks = Render->GetHooks();
        hooks.Debug = &Debug;
        Render->SetHooks(hooks);
    }

    // Adds a view that looks from one point to another, with the roll in the third angle. The
    // update comes last, so the matrices already match the pose when the view is returned; a
    // caller that changes a field afterwards must update again.
    CRenderView* LookAt(const SVec3& from, const SVec3& to, float roll = 0.0f)
    {
        CRenderView* v = Render->CreateView(nullptr, 0);
        v->CameraMode = CAMERA_MODE_LOOK_AT;
        v->Position[0] = from.x, v->Position[1] = from.y, v->Position[2] = from.z;
        v->Target[0] = to.x, v->Target[1] = to.y, v->Target[2] = to.z;
        v->Angles[2] = roll;
        UpdateViewCamera(*v);
        return v;
    }
};

// Rejects infinities as well as NaN, which is what normalising a zero-length direction or dividing
// by a zero size would leave in a matrix.
bool AllFinite(const SMatrix44& m)
{
    for (float f : m.m)
        if (!std::isfinite(f))
            return false;
    return true;
}

// Signed distance of a point from a normalised plane, positive on the inner side. For the near
// plane (0, 0, 1, -3) a point at z = 1 gives 1 - 3 = -2, so it lies outside.
float Dot(const float* plane, float x, float y, float z)
{
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}
} // namespace

TEST(ViewCamera, DefaultsOfTheBlockAndTheView)
{
    // Built without a renderer, so these are the constructor's own values, before CreateView fits
    // the viewport to a window.
    CRenderView v;
    const SViewCamera& c = v.Camera;
    // Joining the flags with OR checks them all at once: a single non-zero one makes the result
    // non-zero.
    EXPECT_EQ(c.ShadowCaster | c.SecondPass | c.Wireframe | c.WireframeOverlay | c.SpecialDraw | c.FlatColor |
                  c.Occluder | c.MorphFreeze | c.LevelSwitch | c.FadeActive | c.DrawWhenFaded,
              0);
    EXPECT_FLOAT_EQ(c.OccluderDistance, 100.0f);
    EXPECT_FLOAT_EQ(c.AxisLength, 1.0f);
    EXPECT_FLOAT_EQ(c.LodDistance, 50.0f);
    EXPECT_FLOAT_EQ(c.ViewportWidth, 640.0f);
    EXPECT_FLOAT_EQ(c.ViewportHeight, 480.0f);
    EXPECT_FLOAT_EQ(c.NearPlane, 0.1f);
    EXPECT_FLOAT_EQ(c.FarPlane, 1000.0f);
    // Zero means that the aspect is not fixed: the camera update computes it, and a new display
    // refits the viewport.
    EXPECT_EQ(c.Aspect, 0.0f);
    EXPECT_EQ(c.TargetWidth, 640);
    EXPECT_EQ(c.TargetHeight, 480);
    EXPECT_FLOAT_EQ(c.Value0, 1000.0f);
    EXPECT_FLOAT_EQ(c.Value1, 1000.0f);
    EXPECT_EQ(c.Flags, 0x10000u);
    EXPECT_FLOAT_EQ(c.FogStart, 600.0f);
    EXPECT_FLOAT_EQ(c.FogEnd, 2000.0f);
    EXPECT_FLOAT_EQ(c.FogAtEnd, 0.6f);
    EXPECT_EQ(c.FogColor, 0xE0E0E0u);
    EXPECT_EQ(c.TargetIndex, -1);

    EXPECT_EQ(v.CameraMode, CAMERA_MODE_ANGLES);
    EXPECT_FLOAT_EQ(v.FieldOfView, 1.0472f);
    // The box starts inside out, minimum above maximum, so the first point merged into it replaces
    // both bounds.
    EXPECT_FLOAT_EQ(v.FrustumMin[0], 1000000.0f);
    EXPECT_FLOAT_EQ(v.FrustumMax[2], -1000000.0f);
    EXPECT_EQ(v.LastMaterial, -1);
    EXPECT_EQ(v.CachedIndex, -1);
    EXPECT_EQ(v.ShadowActivity, -1);
    EXPECT_EQ(v.GlowActivity, -1);
    // Entry i is the whole part of log2(i), with entry 0 set to 0: 5 gives 2, 15 gives 3 and 16
    // gives 4.
    const uint32_t levels[32] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(v.LevelTable[i], levels[i]) << i;
    // The same winding as the far corners of the frustum, starting at the lower left.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(v.ScreenCorners[i][0], corners[i][0]);
        EXPECT_EQ(v.ScreenCorners[i][1], corners[i][1]);
    }
}

TEST_F(RenderViews, AViewWithoutABlockTakesTheClientAreaAndComputesItsAspectOnItsFirstUpdate)
{
    CRenderView* first = Render->CreateView(nullptr, 0);
    EXPECT_EQ(first->Renderer, Render.get());
    EXPECT_FLOAT_EQ(first->Camera.ViewportWidth, 1280.0f);
    EXPECT_FLOAT_EQ(first->Camera.ViewportHeight, 720.0f);
    EXPECT_FLOAT_EQ(first->Camera.NearPlane, 0.1f);
    EXPECT_FLOAT_EQ(first->Camera.FarPlane, 1000.0f);
    // CreateView without a block does not keep every constructor default: this value is 1000 in a
    // bare view.
    EXPECT_FLOAT_EQ(first->Camera.Value0, 1000000.0f);
    EXPECT_FLOAT_EQ(first->Camera.Value1, 1000.0f);
    EXPECT_EQ(first->Camera.Flags, 0x10000u);
    EXPECT_EQ(first->Camera.Aspect, 0.0f);
    UpdateViewCamera(*first);
    // 1280 / 720 = 1.7778. The aspect was still zero before the update, so creating the view does
    // not compute it.
    EXPECT_NEAR(first->Camera.Aspect, 1.7778f, 1e-4f);

    // Newest first, linked both ways.
    CRenderView* second = Render->CreateView(nullptr, 0);
    EXPECT_EQ(Render->ViewList, second);
    EXPECT_EQ(second->NextView, first);
    EXPECT_EQ(first->PreviousView, second);
    EXPECT_EQ(second->PreviousView, nullptr);
}

TEST_F(RenderViews, TheClampFlagCutsABlocksViewportToTheClientArea)
{
    SViewCamera block;
    InitViewCamera(block);
    block.ViewportWidth = 1920.0f;
    block.ViewportHeight = 1080.0f;
    // Differs from the default 0x10000, so the last check can tell a copied value from a default
    // one.
    block.Flags = 0x10005;
    // The second argument selects the clamp: 1 cuts 1920 x 1080 down to the 1280 x 720 client
    // area, while 0 keeps the block's size although it exceeds the window.
    const CRenderView* clamped = Render->CreateView(&block, 1);
    EXPECT_FLOAT_EQ(clamped->Camera.ViewportWidth, 1280.0f);
    EXPECT_FLOAT_EQ(clamped->Camera.ViewportHeight, 720.0f);
    const CRenderView* kept = Render->CreateView(&block, 0);
    EXPECT_FLOAT_EQ(kept->Camera.ViewportWidth, 1920.0f);
    EXPECT_FLOAT_EQ(kept->Camera.ViewportHeight, 1080.0f);
    // A block is copied whole, its flags included.
    EXPECT_EQ(kept->Camera.Flags, 0x10005u);
}

TEST_F(RenderViews, ANewDisplayFitsOnlyTheViewsThatComputeTheirAspect)
{
    // Views made before the display.
    Render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
    // This renderer replaces the fixture's, so it has neither the line queue nor the debug hook
    // installed by the set-up; queueing lines in this test would need both.
    Render->Init("Shaders", FakeWindow());
    CRenderView* automatic = Render->CreateView(nullptr, 0);
    // A non-zero origin shows that the refit also moves the viewport back to the corner.
    automatic->Camera.ViewportX = 5.0f;
    CRenderView* fixed = Render->CreateView(nullptr, 0);
    fixed->Camera.Aspect = 2.0f;
    ASSERT_TRUE(Render->CreateDisplay(800, 400, 32, 32, false, false));
    // 800 / 400 happens to equal the aspect given to the fixed view, so it is the width, 800
    // against 1280, that tells the two apart.
    EXPECT_FLOAT_EQ(automatic->Camera.Aspect, 2.0f);
    EXPECT_FLOAT_EQ(automatic->Camera.ViewportWidth, 800.0f);
    EXPECT_FLOAT_EQ(automatic->Camera.ViewportHeight, 400.0f);
    EXPECT_EQ(automatic->Camera.ViewportX, 0.0f);
    EXPECT_FLOAT_EQ(fixed->Camera.ViewportWidth, 1280.0f);
}

TEST_F(RenderViews, ProjectionSizeScaleAndInverseForALens)
{
    CRenderView* v = Render->CreateView(nullptr, 0);
    v->Camera.NearPlane = 3.0f;
    v->Camera.FarPlane = 5000.0f;
    v->Camera.Aspect = 16.0f / 9.0f;
    v->FieldOfView = PI / 3.0f;
    UpdateViewCamera(*v);
    // Half the 60 degree lens: t is about 0.5774, so the vertical scale is 1.7321 and the
    // horizontal one 1.7321 / 1.7778 = 0.9743.
    const float t = std::tan(PI / 6.0f);
    const float* p = v->Projection.m;
    EXPECT_NEAR(p[0], 1.0f / (t * 16.0f / 9.0f), 1e-5f);
    EXPECT_NEAR(p[5], 1.0f / t, 1e-5f);
    // Depth runs from 0 to 1. At z = 3 the scaled depth and the offset in element 14 cancel to 0;
    // at z = 5000 their sum is 5000, which the divide by z turns into 1.
    EXPECT_NEAR(p[10], 5000.0f / 4997.0f, 1e-6f);
    EXPECT_NEAR(p[14], -3.0f * 5000.0f / 4997.0f, 1e-4f);
    EXPECT_EQ(p[11], 1.0f);
    EXPECT_EQ(p[15], 0.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13})
        EXPECT_EQ(p[i], 0.0f) << i;
    // Agrees with the half-angle cotangent times the aspect: 1.7321 * 1.7778 = 3.079.
    EXPECT_NEAR(v->SizeScale, 3.08f, 0.005f);
    EXPECT_NEAR(v->CotHalfFov, 1.0f / t, 1e-5f);
    const float* inv = v->InverseProjection.m;
    EXPECT_NEAR(inv[0] * p[0], 1.0f, 1e-6f);
    EXPECT_NEAR(inv[5] * p[5], 1.0f, 1e-6f);
    EXPECT_EQ(inv[10], 0.0f);
    EXPECT_EQ(inv[15], 0.0f);
    EXPECT_EQ(inv[14], 1.0f);

    // A lens wider than the screen is tall never shrinks the spheres.
    v->FieldOfView = 3.0f;
    // With aspect 1 and a lens of 3 radians the cotangent is 1 / tan(1.5), about 0.07, so the
    // lower limit of 1 takes over.
    v->Camera.Aspect = 1.0f;
    UpdateViewCamera(*v);
    EXPECT_EQ(v->SizeScale, 1.0f);
}

TEST_F(RenderViews, PlanesCornersAndBoxOfACameraAtTheOriginLookingAlongZ)
{
    CRenderView* v = Render->CreateView(nullptr, 0);
    v->Camera.NearPlane = 3.0f;
    v->Camera.FarPlane = 5000.0f;
    v->Camera.Aspect = 2.0f;
    v->FieldOfView = PI / 2.0f; // tan(fov / 2) = 1
    UpdateViewCamera(*v);
    // Far corners (-X, -Y), (X, -Y), (X, Y), (-X, Y) at the far distance, Y = 5000, X = 10000.
    const float corners[4][3] = {
        {-10000, -5000, 5000}, {10000, -5000, 5000}, {10000, 5000, 5000}, {-10000, 5000, 5000}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v->FarCorners[i][k], corners[i][k], 0.01f) << i << k;
    EXPECT_NEAR(v->FrustumMin[0], -10000.0f, 0.01f);
    EXPECT_NEAR(v->FrustumMax[0], 10000.0f, 0.01f);
    EXPECT_NEAR(v->FrustumMin[2], -0.000001f, 1e-7f); // the position, less the margin
    EXPECT_NEAR(v->FrustumMax[2], 5000.0f, 0.01f);

    // Normalised planes: left, right, top, bottom, near, far.
    const float expected[6][4] = {{0.4472136f, 0, 0.8944272f, 0},
                                  {-0.4472136f, 0, 0.8944272f, 0},
                                  {0, -0.7071068f, 0.7071068f, 0},
                                  {0, 0.7071068f, 0.7071068f, 0},
                                  {0, 0, 1, -3},
                                  {0, 0, -1, 5000}};
    // The side planes pass through the camera at the origin, hence their zero distance. The right
    // edge is x = 2z, which gives (-1, 0, 2) divided by the root of 5; the top edge is y = z,
    // which gives (0, -1, 1) divided by the root of 2.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            // The far plane's distance comes from a difference of near-equal floats.
            EXPECT_NEAR(v->Planes[i][k], expected[i][k], i == 5 && k == 3 ? 0.5f : 1e-3f) << i << " " << k;
    // A point straight ahead is inside all six; one beside the edge is outside one.
    for (const auto& plane : v->Planes)
        EXPECT_GT(Dot(plane, 0, 0, 100), 0.0f);
    // At depth 100 the half width is 200, so x = 300 is outside: -0.4472 * 300 + 0.8944 * 100 is
    // about -44.7.
    EXPECT_LT(Dot(v->Planes[1], 300, 0, 100), 0.0f);
    EXPECT_LT(Dot(v->Planes[4], 0, 0, 1), 0.0f);
}

TEST_F(RenderViews, ALookedAtTargetProjectsToTheViewportCentre)
{
    struct Case
    {
        SVec3 From, To;
        float Roll;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}, 0.0f},
        {{10, 5, -20}, {-3, 1, 40}, 0.0f},
        {{0, 100, 0}, {50, 0, 50}, 0.7f},
        {{-7, 2, 9}, {-7.5f, 2.2f, 8}, -1.3f},
    };
    // The target lies on the viewing axis and roll turns the image about that axis, so the target
    // stays at half of 1280 x 720 whatever the roll.
    for (const Case& c : cases)
    {
        CRenderView* v = LookAt(c.From, c.To, c.Roll);
        float x = 0, y = 0;
        EXPECT_TRUE(ProjectToScreen(*v, c.To.x, c.To.y, c.To.z, x, y));
        EXPECT_NEAR(x, 640.0f, 0.01f);
        EXPECT_NEAR(y, 360.0f, 0.01f);
        // The camera-to-world matrix undoes the view matrix.
        SMatrix44 product;
        MultiplyMatrix4(product, v->CameraToWorld, v->View);
        // Elements 0, 5, 10 and 15 form the diagonal, so the comparison is with the identity.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f);
    }
    // Up is up on the screen and right is right for an unrolled camera.
    CRenderView* v = LookAt({0, 0, 0}, {0, 0, 10});
    float x = 0, y = 0;
    ProjectToScreen(*v, 1, 1, 10, x, y);
    // Screen y grows downwards, so a point above the axis has the smaller y. This one lands near
    // (702, 298).
    EXPECT_GT(x, 640.0f);
    EXPECT_LT(y, 360.0f);
}

TEST_F(RenderViews, DegenerateLookAtsAndViewportsKeepFiniteMatrices)
{
    // The first two directions are parallel to the vertical axis, which leaves no sideways vector
    // from a cross product with it; the third has no length at all.
    for (const auto& [from, to] : std::vector<std::pair<SVec3, SVec3>>{
             {{0, 0, 0}, {0, 10, 0}}, {{0, 0, 0}, {0, -10, 0}}, {{3, 4, 5}, {3, 4, 5}}})
    {
        CRenderView* v = LookAt(from, to);
        EXPECT_TRUE(AllFinite(v->View));
        EXPECT_TRUE(AllFinite(v->CameraToWorld));
        EXPECT_TRUE(AllFinite(v->ViewProjection));
    }
    CRenderView* flat = Render->CreateView(nullptr, 0);
    // A zero height would make width / height infinite, so the update has to produce a usable
    // aspect by another route.
    flat->Camera.ViewportHeight = 0.0f;
    UpdateViewCamera(*flat);
    EXPECT_TRUE(std::isfinite(flat->Camera.Aspect));
    EXPECT_GT(flat->Camera.Aspect, 0.0f);
    EXPECT_TRUE(AllFinite(flat->ViewProjection));
}

TEST_F(RenderViews, AnglesModeAndExternalMatrix)
{
    CRenderView* v = Render->CreateView(nullptr, 0);
    v->Position[0] = 5.0f;
    v->Angles[1] = PI / 2.0f; // yaw a quarter turn: looks along +x
    UpdateViewCamera(*v);
    float x = 0, y = 0;
    EXPECT_TRUE(ProjectToScreen(*v, 50.0f, 0.0f, 0.0f, x, y));
    EXPECT_NEAR(x, 640.0f, 0.01f);
    EXPECT_NEAR(y, 360.0f, 0.01f);
    // The change is the previous position minus the new one: 0 - 5 = -5. The second update finds
    // the camera unmoved and gives zero.
    EXPECT_NEAR(v->PositionChange[0], -5.0f, 1e-6f);
    UpdateViewCamera(*v);
    EXPECT_EQ(v->PositionChange[0], 0.0f);

    SMatrix44 external = v->View;
    v->CameraMode = CAMERA_MODE_EXTERNAL;
    // The view keeps the address, so the edit made after this assignment is still seen by the
    // update. The matrix must stay alive for as long as the view is updated in this mode.
    v->ExternalMatrix = &external;
    external.m[14] += 1.0f;
    UpdateViewCamera(*v);
    EXPECT_EQ(v->View.m[14], external.m[14]);
    SMatrix44 product;
    // The external matrix supplies only the view; the camera-to-world matrix must still be derived
    // from it rather than left over from the previous update.
    MultiplyMatrix4(product, v->CameraToWorld, v->View);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f);
}

TEST_F(RenderViews, TheOppositeHandednessViewComesFromTheAnglesAlone)
{
    CRenderView* v = Render->CreateView(nullptr, 0);
    v->Position[0] = 1.0f, v->Position[1] = 2.0f, v->Position[2] = 3.0f;
    v->CameraMode = 7; // an unknown mode leaves the view alone, not this one
    UpdateViewCamera(*v);
    const float expected[16] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, -1, 3, 0, 0, 0, 1};
    // Here the translation sits in elements 3, 7 and 11, not in 12 to 14 as in the other matrices.
    // Position (1, 2, 3) is negated to (-1, -2, -3), and the flipped z row turns the last into 3.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(v->OppositeView.m[i], expected[i], 1e-6f) << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(v->View.m[i], i % 5 == 0 ? 1.0f : 0.0f);

    // A yaw turns it the other way round: row 0 of RotY(-yaw), third column negated, as column 0.
    v->Angles[1] = 0.5f;
    UpdateViewCamera(*v);
    EXPECT_NEAR(v->OppositeView.m[0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(v->OppositeView.m[8], -std::sin(0.5f), 1e-6f);
}

TEST_F(RenderViews, PointsBehindTheCameraDoNotProject)
{
    CRenderView* v = LookAt({0, 0, 0}, {0, 0, 10});
    float x = -1.0f, y = -1.0f;
    // Behind: false, with the mirrored position still written.
    EXPECT_FALSE(ProjectToScreen(*v, 1, 1, -10, x, y));
    // Dividing by a negative depth flips both signs, so a point to the upper right lands to the
    // lower left of the centre.
    EXPECT_LT(x, 640.0f);
    EXPECT_GT(y, 360.0f);
    // On the camera plane: false and nothing written.
    x = y = -1.0f;
    // The depth to divide by is zero here, so the function returns before the division. Callers
    // must test the result, since the outputs may hold old values.
    EXPECT_FALSE(ProjectToScreen(*v, 1, 1, 0, x, y));
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
}

TEST_F(RenderViews, DebugLinesQueueUpTo65536AndFlushInRunsOfOneViewAndWidth)
{
    CRenderView* a = Render->CreateView(nullptr, 0);
    CRenderView* b = Render->CreateView(nullptr, 0);
    const float p0[3] = {1, 2, 3}, p1[3] = {4, 5, 6};
    AddDebugLine(*a, p0, p1, 0x123456, 0.0f);
    AddDebugLine(*a, p1, p0, 0x00FF00, 0.0005f); // within 0.001 of the run's first: drawn with it
    AddDebugLine(*a, p0, p0, 0x0000FF, 1.0f);    // a positive width is not drawn
    AddDebugLine(*b, p1, p1, 0xFF0000, 0.0f);
    // A reference, so the later checks see the queue as the flush and the refill leave it.
    const SDebugLineQueue& q = Render->DebugLineQueue;
    ASSERT_EQ(q.Count, 4u);
    EXPECT_EQ(q.Vertices[0].X, 1.0f);
    EXPECT_EQ(q.Vertices[1].Z, 6.0f);
    EXPECT_EQ(q.Vertices[1].Color, 0x123456u);
    EXPECT_EQ(q.Views[3], b);
    // The positive width is stored like any other; such a line is left out at the flush, not when
    // it is added.
    EXPECT_EQ(q.Values[2], 1.0f);
    EXPECT_EQ(q.DepthStates[0], 0);

    Render->FlushDebugLines();
    // Four queued lines become two calls: the first two lines of one view together, then the line
    // of the other view, with the third line skipped.
    ASSERT_EQ(Debug.Lines.size(), 2u);
    EXPECT_EQ(Debug.Lines[0].View, a);
    EXPECT_EQ(Debug.Lines[0].Vertices.size(), 4u);
    EXPECT_EQ(Debug.Lines[0].Vertices[3].Color, 0x00FF00u);
    EXPECT_EQ(Debug.Lines[1].View, b);
    EXPECT_EQ(Debug.Lines[1].Vertices.size(), 2u);
    EXPECT_EQ(Debug.Graphs, 1);
    EXPECT_EQ(q.Count, 0u);
    // An empty queue still draws the graphs.
    Render->FlushDebugLines();
    EXPECT_EQ(Debug.Graphs, 2);
    EXPECT_EQ(Debug.Lines.size(), 2u);

    for (uint32_t i = 0; i < SDebugLineQueue::CAPACITY + 1; ++i)
        AddDebugLine(*a, p0, p1, i, 0.0f);
    // The line beyond the capacity is dropped. The last slot still holds colour CAPACITY - 1, so
    // the extra line did not overwrite it.
    EXPECT_EQ(q.Count, SDebugLineQueue::CAPACITY);
    EXPECT_EQ(q.Vertices[2 * (SDebugLineQueue::CAPACITY - 1)].Color, SDebugLineQueue::CAPACITY - 1);
}

TEST_F(RenderViews, TheSwapPreparationFlushesLinesOnlyWhenTheFirstViewAsks)
{
    // Without a view there is nothing to flush; the swap preparation still succeeds.
    EXPECT_TRUE(Render->PrepareForSwap());
    CRenderView* v = Render->CreateView(nullptr, 0);
    const float p[3] = {0, 0, 0};
    v->Camera.Flags = 0; // third byte clear: the lines wait
    AddDebugLine(*v, p, p, 0, 0.0f);
    EXPECT_TRUE(Render->PrepareForSwap());
    // The waiting line stays in the queue instead of being discarded, and the next preparation
    // with the flag set draws it.
    EXPECT_EQ(Render->DebugLineQueue.Count, 1u);
    v->Camera.Flags = 0x10000;
    EXPECT_TRUE(Render->PrepareForSwap());
    EXPECT_EQ(Render->DebugLineQueue.Count, 0u);
    EXPECT_EQ(Debug.Lines.size(), 1u);
}

TEST_F(RenderViews, NodeAxesAreFourLinesAndASphere)
{
    CRenderView* v = Render->CreateView(nullptr, 0);
    v->Camera.AxisLength = 2.0f;
    SMatrix44 m = MatrixTranslation(10, 20, 30);
    DrawNodeAxes(m, *v);
    const SDebugLineQueue& q = Render->DebugLineQueue;
    ASSERT_EQ(q.Count, 4u);
    const float* light = Render->SceneLight.Direction;
    // The first three lines run along the node's axes for the axis length of 2. The fourth runs
    // just as far against the scene light's direction, so it points towards the light.
    const float ends[4][3] = {
        {12, 20, 30}, {10, 22, 30}, {10, 20, 32}, {10 - 2 * light[0], 20 - 2 * light[1], 30 - 2 * light[2]}};
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF8040};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(q.Vertices[2 * i].X, 10.0f);
        EXPECT_NEAR(q.Vertices[2 * i + 1].X, ends[i][0], 1e-5f);
        EXPECT_NEAR(q.Vertices[2 * i + 1].Y, ends[i][1], 1e-5f);
        EXPECT_NEAR(q.Vertices[2 * i + 1].Z, ends[i][2], 1e-5f);
        EXPECT_EQ(q.Vertices[2 * i].Color, colours[i]);
        // Zero width matters: the flush skips lines with a positive one.
        EXPECT_EQ(q.Values[i], 0.0f);
    }
    ASSERT_EQ(Debug.Spheres.size(), 1u);
    EXPECT_EQ(Debug.Spheres[0], (std::vector<float>{10, 20, 30, 0.2f, 0.2f, 0.2f, float(0xFFFF00)}));
}

TEST(ViewFade, ArmsOnlyForAPositiveAmount)
{
    const struct
    {
        float Amount;
        uint8_t Active;
    } cases[] = {{0.5f, 1}, {1.0f, 1}, {0.0f, 0}, {-0.25f, 0}};
    for (const auto& c : cases)
    {
        CRenderView v;
        v.Camera.FadeTime = 99;
        // Starts the flag at the opposite of the expected result, so a call that left it alone
        // would fail in both directions.
        v.Camera.FadeActive = 1 - c.Active;
        SetViewFade(v, c.Amount);
        EXPECT_EQ(v.Camera.FadeActive, c.Active) << c.Amount;
        EXPECT_EQ(v.Camera.FadeAmount, c.Amount);
        // The time restarts even when the amount disarms the fade, and the amount is stored as
        // given, negative included.
        EXPECT_EQ(v.Camera.FadeTime, 0u);
    }
}

TEST(ViewHeader, CopiesThePoseAndNothingElse)
{
    CRenderView source, destination;
    SMatrix44 external{};
    source.Position[1] = 1.0f;
    source.Target[2] = 2.0f;
    source.Angles[0] = 3.0f;
    source.CameraMode = CAMERA_MODE_EXTERNAL;
    source.FieldOfView = 0.5f;
    source.ExternalMatrix = &external;
    // Changed in the source alone: the destination keeping its default of 0.1 shows that the
    // camera block is not copied.
    source.Camera.NearPlane = 7.0f;
    CopyViewHeader(destination, source);
    EXPECT_EQ(destination.Position[1], 1.0f);
    EXPECT_EQ(destination.Target[2], 2.0f);
    EXPECT_EQ(destination.Angles[0], 3.0f);
    EXPECT_EQ(destination.CameraMode, CAMERA_MODE_EXTERNAL);
    EXPECT_EQ(destination.FieldOfView, 0.5f);
    // The pointer is copied, not the matrix, so both views then refer to the same external matrix.
    EXPECT_EQ(destination.ExternalMatrix, &external);
    EXPECT_FLOAT_EQ(destination.Camera.NearPlane, 0.1f);
}

namespace
{
// Catches the fog constants at the virtual call that would pass them on, so the arithmetic can be
// checked without a shader.
struct FogRender final : CRenderPC
{
    FogRender() : CRenderPC(plat::gfx::Backend::Null) {}
    float Vector[4] = {}, Colour[4] = {};
    void SetFogConstants(const float* v, const float* c) override
    {
        std::copy(v, v + 4, Vector);
        std::copy(c, c + 4, Colour);
    }
};

// Writes each call and its arguments as text in one list, so a single comparison covers the order,
// the values and the absence of further calls.
struct SeamLog final : IRenderViewSeams
{
    std::vector<std::string> Calls;
    void BuildViewDrawLists(CRenderView&, uint32_t mask) override
    {
        Calls.push_back("lists " + std::to_string(mask));
    }
    void RenderView(CRenderView& v) override
    {
        Calls.push_back("render " + std::to_string(v.Camera.TargetIndex) + " " +
                        std::to_string(v.Camera.DrawWhenFaded));
    }
    void DrawViewPostList(CRenderView&) override { Calls.push_back("post"); }
    void TrimGridCellCache(uint32_t reserve) override { Calls.push_back("trim " + std::to_string(reserve)); }
};
} // namespace

TEST(ViewFog, TheCamerasFogAsConstants)
{
    FogRender render;
    SViewCamera c;
    InitViewCamera(c);
    c.FogAtStart = 0.2f;
    c.FogColor = 0xAB336699; // the top byte does not reach the red
    render.SetFogFromMaterial(c);
    // Fog is a line over distance: the slope is 0.4 / 1400, about 0.000286, and the offset 0.2 -
    // 0.1714 = 0.0286. At 600 that gives 0.2 and at 2000 it gives 0.6.
    const float k = (0.6f - 0.2f) / (2000.0f - 600.0f);
    EXPECT_NEAR(render.Vector[0], k, 1e-9f);
    EXPECT_NEAR(render.Vector[1], 0.2f - k * 600.0f, 1e-6f);
    EXPECT_FLOAT_EQ(render.Vector[2], 0.2f);
    EXPECT_FLOAT_EQ(render.Vector[3], 0.6f);
    EXPECT_FLOAT_EQ(render.Colour[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(render.Colour[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(render.Colour[2], 0x99 / 255.0f);
    // Start and end at one distance: finite constants.
    c.FogEnd = c.FogStart;
    // The slope would otherwise divide by a zero distance.
    render.SetFogFromMaterial(c);
    for (float f : render.Vector)
        EXPECT_TRUE(std::isfinite(f));
}

TEST_F(RenderViews, RenderingAViewNowListsAndDrawsItThroughTheWorld)
{
    SeamLog seams;
    SetRenderViewSeams(&seams);
    CRenderView* v = Render->CreateView(nullptr, 0);
    // Without a world the view is neither listed nor drawn.
    RenderViewNow(*v);
    // The cache is trimmed before the world is looked at, so this call happens even for a view
    // that has none.
    EXPECT_EQ(seams.Calls, (std::vector<std::string>{"trim 16777216"}));
    seams.Calls.clear();
    // Just an address that makes the world pointer non-null. The recording seams do not read
    // through it; seams that do would need a real world.
    static int world;
    v->World = reinterpret_cast<CWorld*>(&world);
    RenderViewNow(*v);
    // The lists must be built before the view is drawn. DrawWhenFaded reads 1 during the draw,
    // although a default view holds 0.
    EXPECT_EQ(seams.Calls, (std::vector<std::string>{"trim 16777216", "lists 0", "render 0 1"}));
    // The seams are held by pointer and the log is local, so they are unplugged before it goes out
    // of scope.
    SetRenderViewSeams(nullptr);
}
