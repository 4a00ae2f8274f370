/*
 * Checks sprites and the animations built on them, mostly through the corner positions and texture
 * coordinates left in the sprite's Quad. Render calls rewrite that quad before passing it to the
 * layer, so a test can read the result at once, and the recorded draws show what really reached
 * the device. Flips, rectangles and textures act on the same quad and must keep each other's
 * settings. Animations pick a frame by moving the texture rectangle, driven by Play and Update or
 * directly by SetFrame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HgeTestLayer.h"
#include "engine/render/HgeAnimation.h"
#include "tools/DdsWriter.h"

using zvtest::HgeTestLayer;

namespace
{

// Texel rectangle of the quad's top-left and bottom-right corners.
struct STexelRect
{
    // With a flip the sides trade places, so l can be greater than r, and t greater than b.
    float l, t, r, b;
};

// Multiplying by the texture size undoes the normalising of the coordinates, so tests can compare
// whole texels whatever the texture size.
STexelRect TexelsOf(const HGE_Sprite& s)
{
    return {s.Quad.v[0].tx * s.TexWidth, s.Quad.v[0].ty * s.TexHeight, s.Quad.v[2].tx * s.TexWidth,
            s.Quad.v[2].ty * s.TexHeight};
}

// Goes through a real image file in memory, because the layer then knows the picture's own size as
// well as that of the texture, which may be larger.
HTEXTURE LoadPicture(HGE* hge, uint32_t w, uint32_t h)
{
    const auto dds = zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(w, h, {1, 2, 3, 255}));
    return hge->Texture_Load(reinterpret_cast<const char*>(dds.data()), uint32_t(dds.size()));
}

} // namespace

TEST(HgeSprite, CornersFollowTheHotSpotScaleAndRotation)
{
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(64, 32);
    // The coordinates are fractions of the 64 x 32 texture: 16 / 64 = 0.25 on the left and (8 +
    // 16) / 32 = 0.75 at the bottom.
    HGE_Sprite s(tex, 16, 8, 32, 16);
    EXPECT_FLOAT_EQ(s.TexWidth, 64);
    EXPECT_FLOAT_EQ(s.Quad.v[0].tx, 0.25f);
    EXPECT_FLOAT_EQ(s.Quad.v[2].ty, 0.75f);
    EXPECT_EQ(s.Quad.blend, HGE_BLEND_DEFAULT);
    EXPECT_EQ(s.Quad.v[3].colour, 0xFFFFFFFFu);

    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    s.HotX = 16;
    s.HotY = 8;
    // The hot spot lands on the given point, so the left edge is 100 - 16 = 84 and the bottom edge
    // 100 - 8 + 16 = 108.
    s.Render(100, 100);
    EXPECT_FLOAT_EQ(s.Quad.v[0].x, 84);
    EXPECT_FLOAT_EQ(s.Quad.v[2].y, 108);
    s.RenderEx(100, 100, 0, 2); // vscale 0 takes hscale
    // Scaling works outward from the hot spot: 100 - 16 * 2 = 68 on the left and 100 + 16 * 2 =
    // 132 on the right.
    EXPECT_FLOAT_EQ(s.Quad.v[0].x, 68);
    EXPECT_FLOAT_EQ(s.Quad.v[0].y, 84);
    EXPECT_FLOAT_EQ(s.Quad.v[2].x, 132);
    EXPECT_FLOAT_EQ(s.Quad.v[2].y, 116);
    s.RenderEx(100, 100, 3.14159265f / 2, 1, 1); // a quarter turn: (ox, oy) -> (-oy, ox)
    // The top right corner is at (16, -8) from the hot spot, so the turn takes it to (8, 16).
    EXPECT_NEAR(s.Quad.v[1].x, 100 - (-8), 1e-4);
    EXPECT_NEAR(s.Quad.v[1].y, 100 + 16, 1e-4);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 1u);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 6u);
}

TEST(HgeSprite, FlipsMirrorTheTextureAndTheHotSpotFollowsFromTheNextCall)
{
    HgeTestLayer layer;
    HGE_Sprite s(layer.Hge->Texture_Create(64, 64), 0, 0, 40, 20);
    s.HotX = 10;
    // The third argument asks for the hot spot to be mirrored, but this call just remembers it.
    // The next SetFlip applies it and moves HotX to 40 - 10 = 30.
    s.SetFlip(true, false, true);
    EXPECT_FLOAT_EQ(s.HotX, 10);
    EXPECT_TRUE(s.FlipX);
    auto r = TexelsOf(s);
    EXPECT_FLOAT_EQ(r.l, 40);
    EXPECT_FLOAT_EQ(r.r, 0);
    s.SetFlip(true, false, false);
    EXPECT_FLOAT_EQ(s.HotX, 30);

    s.SetFlip(false, true, false);
    r = TexelsOf(s);
    EXPECT_FLOAT_EQ(r.l, 0);
    EXPECT_FLOAT_EQ(r.t, 20);
    EXPECT_FLOAT_EQ(r.b, 0);

    // A new rectangle keeps the flip.
    s.SetTextureRect(8, 4, 16, 8);
    r = TexelsOf(s);
    EXPECT_FLOAT_EQ(r.l, 8);
    EXPECT_FLOAT_EQ(r.t, 12);
    EXPECT_FLOAT_EQ(r.b, 4);
    EXPECT_FLOAT_EQ(s.Width, 16);
    // The last argument keeps the drawn size, so the width stays 16 although the rectangle is now
    // 32 wide.
    s.SetTextureRect(0, 0, 32, 32, false);
    EXPECT_FLOAT_EQ(s.Width, 16);
}

TEST(HgeSprite, ANewTextureKeepsTheTexelRectangle)
{
    HgeTestLayer layer;
    HGE_Sprite s(layer.Hge->Texture_Create(64, 64), 8, 8, 16, 16);
    s.SetFlip(true, false);
    // The coordinates are rescaled for the new size: the flipped left edge stays at texel 24, now
    // stored as 24 / 128.
    s.SetTexture(layer.Hge->Texture_Create(128, 32));
    EXPECT_FLOAT_EQ(s.TexWidth, 128);
    auto r = TexelsOf(s);
    EXPECT_FLOAT_EQ(r.l, 24);
    EXPECT_FLOAT_EQ(r.r, 8);
    EXPECT_FLOAT_EQ(r.b, 24);
    // Without a texture the size counts as 1, so the coordinates hold plain texel numbers and no
    // division by zero can occur.
    s.SetTexture(0);
    EXPECT_FLOAT_EQ(s.TexWidth, 1);
    EXPECT_FLOAT_EQ(s.Quad.v[0].tx, 24);

    // An index picks a single corner, here 2, and leaves corner 1 white; the -1 passed to SetZ
    // reaches corner 3 as well.
    s.SetColor(0x11223344, 2);
    s.SetZ(0.1f, -1);
    EXPECT_EQ(s.Quad.v[2].colour, 0x11223344u);
    EXPECT_EQ(s.Quad.v[1].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s.Quad.v[3].z, 0.1f);
}

TEST(HgeSprite, ASpriteWithoutTextureDrawsNothingButKeepsItsPlace)
{
    // The layer draws a textureless quad solid; a sprite on a picture that
    // could not be loaded must not turn into a white box.
    HgeTestLayer layer;
    HGE_Sprite missing(0, 0, 0, 32, 16);
    HGE_Sprite shown(layer.Hge->Texture_Create(32, 32), 0, 0, 32, 16);
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    // The corners are still computed, 10 + 32 = 42, although nothing is queued.
    missing.Render(10, 20);
    EXPECT_FLOAT_EQ(missing.Quad.v[2].x, 42);
    missing.RenderEx(10, 20, 0.5f, 2);
    layer.Hge->Gfx_EndScene();
    EXPECT_TRUE(layer.Device.Draws.empty());

    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    missing.Render(10, 20);
    shown.Render(10, 20);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 1u);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 2u); // the textured quad alone
}

TEST(HgeSprite, EverySpriteHoldsAReferenceOnTheLayer)
{
    HgeTestLayer layer;
    // Counted after the layer exists, since the layer may hold a reference of its own.
    const int32_t before = HGE_Impl::ReferenceCount();
    auto* a = new HGE_Sprite(0, 0, 0, 1, 1);
    // A copy must take its own reference; otherwise deleting the first sprite would also give up
    // the one the copy relies on.
    HGE_Sprite b(*a);
    EXPECT_EQ(HGE_Impl::ReferenceCount(), before + 2);
    a->Delete();
    EXPECT_EQ(HGE_Impl::ReferenceCount(), before + 1);
}

// Steps five frames through combinations of direction, turning and looping. A turn does not show
// the end frame twice: 3, 4, 3. Without looping, the step after the last frame stops the
// animation.
TEST(HgeAnimation, ModesStepStopAndTurn)
{
    struct Case
    {
        int32_t mode;
        std::vector<int32_t> frames; // after each frame time; -1 = stopped
    };
    const Case cases[] = {
        {HGE_ANIM_FWD | HGE_ANIM_LOOP, {1, 2, 3, 4, 0, 1}},
        {HGE_ANIM_FWD, {1, 2, 3, 4, -1}},
        {HGE_ANIM_REV, {3, 2, 1, 0, -1}},
        {HGE_ANIM_REV | HGE_ANIM_LOOP, {3, 2, 1, 0, 4, 3}},
        {HGE_ANIM_PINGPONG, {1, 2, 3, 4, 3, 2, 1, 0, -1}},
        {HGE_ANIM_PINGPONG | HGE_ANIM_LOOP, {1, 2, 3, 4, 3, 2, 1, 0, 1, 2}},
        {HGE_ANIM_REV | HGE_ANIM_PINGPONG, {3, 2, 1, 0, 1, 2, 3, 4, -1}},
        {HGE_ANIM_REV | HGE_ANIM_PINGPONG | HGE_ANIM_LOOP, {3, 2, 1, 0, 1, 2, 3, 4, 3}},
    };
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(64, 16);
    for (const Case& c : cases)
    {
        HGE_Animation a(tex, 5, 10, 0, 0, 10, 10);
        a.SetMode(c.mode);
        a.Play();
        a.Update(0.5f); // the first update only starts the clock
        EXPECT_EQ(a.CurrentFrame, (c.mode & HGE_ANIM_REV) ? 4 : 0) << "mode " << c.mode;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            // Exactly one frame time, so each update makes a single step.
            a.Update(a.FrameTime);
            if (c.frames[i] < 0)
                EXPECT_FALSE(a.Playing) << "mode " << c.mode << " step " << i;
            else
                EXPECT_EQ(a.CurrentFrame, c.frames[i]) << "mode " << c.mode << " step " << i;
        }
    }
}

TEST(HgeAnimation, FramesPastThePictureEdgeContinueOnTheNextRow)
{
    HgeTestLayer layer;
    const HTEXTURE tex = LoadPicture(layer.Hge, 100, 64); // a 128 x 64 texture
    ASSERT_EQ(layer.Hge->Texture_GetWidth(tex, true), 100);
    HGE_Animation a(tex, 8, 10, 40, 0, 30, 20);
    struct Case
    {
        int32_t frame;
        float x, y;
    };
    // The picture's width of 100 sets the row end, not the texture's 128. Frame 1 ends at 70 + 30
    // = 100 and still fits; frame 2 starts the next row at x 0, not at the 40 of the first frame.
    // Numbers wrap around the 8 frames: -1 is frame 7 and 9 is frame 1.
    const Case cases[] = {{0, 40, 0},  {1, 70, 0}, {2, 0, 20},   {3, 30, 20},
                          {4, 60, 20}, {5, 0, 40}, {-1, 60, 40}, {9, 70, 0}};
    for (const Case& c : cases)
    {
        a.SetFrame(c.frame);
        const auto r = TexelsOf(a);
        EXPECT_FLOAT_EQ(r.l, c.x) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(r.t, c.y) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(r.r, c.x + 30) << "frame " << c.frame;
    }
    // Trimming takes one texel off the right and bottom edges: 0 + 30 - 1 = 29 and 20 + 20 - 1 =
    // 39.
    a.Trim = true;
    a.SetFrame(2);
    const auto r = TexelsOf(a);
    EXPECT_FLOAT_EQ(r.r, 29);
    EXPECT_FLOAT_EQ(r.b, 39);

    // The copy takes over the frame and the frame count but not the trimming.
    HGE_Animation copy(a);
    EXPECT_FALSE(copy.Trim);
    EXPECT_EQ(copy.CurrentFrame, 2);
    EXPECT_EQ(copy.Frames, 8);
}

TEST(HgeAnimation, AFrameWiderThanThePictureStaysOnTheFirstRow)
{
    HgeTestLayer layer;
    const HTEXTURE tex = LoadPicture(layer.Hge, 100, 64);
    // No row can hold a frame of 200 on a picture 100 wide, so moving to the next row would never
    // help and frame 1 simply continues at x 200.
    HGE_Animation a(tex, 3, 10, 0, 0, 200, 20);
    const auto first = TexelsOf(a);
    EXPECT_FLOAT_EQ(first.l, 0);
    EXPECT_FLOAT_EQ(first.t, 0);
    a.SetFrame(1);
    EXPECT_FLOAT_EQ(TexelsOf(a).l, 200);
    EXPECT_FLOAT_EQ(TexelsOf(a).t, 0);

    // A one-frame animation over a picture the layer did not load (image width 0).
    HGE_Animation whole(layer.Hge->Texture_Create(32, 32), 1, 0, 0, 0, 32, 32);
    whole.Play();
    whole.Update(0);
    whole.Update(100);
    EXPECT_EQ(whole.CurrentFrame, 0);
    HGE_Animation backwards(tex, 2, -5, 0, 0, 10, 10); // a negative rate never ends an update
    backwards.Play();
    backwards.Update(0);
    backwards.Update(1);
    EXPECT_EQ(backwards.CurrentFrame, 0);
}
