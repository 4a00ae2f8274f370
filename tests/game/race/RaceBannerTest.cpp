// The intro banner on the recording 2D device: the typed place names and
// their cursors, the traced racing line (its head, its colours, the fold at
// a sharp bend), the fades and slides, the race type's name and the camera
// velocity.
#include "../../engine/render/HgeTestLayer.h"
#include "RacePresentationFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/render/HgeFont.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/level/TrackRecords.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct SQuadSeen
{
    SHgeVertex V[4];
    HTEXTURE Texture;
};

class RaceBanner : public zvtest::RacePresentation
{
protected:
    RaceBanner() : Chdir(zvtest::SourceDir() / "content" / "sample") {}

    void SetUp() override
    {
        RacePresentation::SetUp();
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        ASSERT_NE(Font->Texture, 0u);
        g_InterfaceFonts[FONT_LIZZY] = Font.get();
        Race->IntroBannerShown = 1;
        Race->IntroCameraHeight = 280.0f;
        std::strcpy(Race->Level.CityName, "Harbourton");
        std::strcpy(Race->RaceName, "Docklands");
        // The intro camera's view: 280 above the middle of a 1000 m line along +z.
        LookDownFrom(280.0f, 500.0f);
        MakeLine(1000);
    }
    void TearDown() override
    {
        g_InterfaceFonts[FONT_LIZZY] = nullptr;
        Font.reset();
        RacePresentation::TearDown();
    }

    void MakeLine(int32_t n)
    {
        CLevel& level = Race->Level;
        FreeRacingLineSamples(level);
        level.RacingLineLength = float(n);
        level.RacingLineSamples = new SRacingLineSample[size_t(n)]{};
        for (int32_t i = 0; i < n; ++i)
        {
            level.RacingLineSamples[i].Position[2] = float(i);
            level.RacingLineSamples[i].Side[0] = 1.0f;
        }
    }
    std::vector<SQuadSeen> Draw(float t)
    {
        Race->IntroBannerTimer = t;
        Layer.Device.Draws.clear();
        Layer.Hge->Gfx_BeginScene(0, -1.0f);
        Race->DrawRaceTypeBanner();
        Layer.Hge->Gfx_EndScene();
        std::vector<SQuadSeen> quads;
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            if (d.Kind == HgePrimitive::TriangleList)
                for (size_t q = 0; q + 4 <= d.Vertices.size(); q += 4)
                    quads.push_back({{d.Vertices[q], d.Vertices[q + 1], d.Vertices[q + 2], d.Vertices[q + 3]},
                                     d.Texture});
        return quads;
    }
    // Glyph quads of the font whose top lies in [y0, y1).
    size_t Glyphs(const std::vector<SQuadSeen>& quads, float y0, float y1) const
    {
        size_t n = 0;
        for (const SQuadSeen& q : quads)
            n += q.Texture == Font->Texture && q.V[0].y >= y0 && q.V[0].y < y1;
        return n;
    }
    size_t CityGlyphs(const std::vector<SQuadSeen>& quads) const { return Glyphs(quads, 560.0f, 590.0f); }
    size_t RaceGlyphs(const std::vector<SQuadSeen>& quads) const { return Glyphs(quads, 590.0f, 640.0f); }
    static std::vector<SQuadSeen> Trace(const std::vector<SQuadSeen>& quads)
    {
        std::vector<SQuadSeen> out;
        for (const SQuadSeen& q : quads)
            if (q.Texture == 0)
                out.push_back(q);
        return out;
    }

    zvtest::ScopedChdir Chdir;
    zvtest::HgeTestLayer Layer;
    std::unique_ptr<HGE_Font> Font;
};

TEST_F(RaceBanner, TheCityIsTypedByOneSecondThenTheRaceNameWithItsCursorBlinking)
{
    struct Case
    {
        float Time;
        size_t City, Race; // glyphs drawn, cursors included
    };
    const Case cases[] = {
        {0.45f, 0, 0},   // before 0.5 s nothing is typed
        {0.87f, 7, 0},   // 7 letters, cursor off
        {0.97f, 10, 0},  // 9 letters and the cursor
        {1.0f, 10, 1},   // the city complete; the race line's cursor blinks on
        {1.07f, 10, 1},  // one letter of the race, cursor off
        {4.87f, 10, 9},  // the whole race name, cursor off
        {4.97f, 10, 10}, // and the cursor still blinking
    };
    for (const Case& c : cases)
    {
        const std::vector<SQuadSeen> quads = Draw(c.Time);
        EXPECT_EQ(CityGlyphs(quads), c.City) << c.Time;
        EXPECT_EQ(RaceGlyphs(quads), c.Race) << c.Time;
    }
}

TEST_F(RaceBanner, PlaceNamesAreDrawnAsTypedNeverAsFormats)
{
    std::strcpy(Race->Level.CityName, "%n%s%d");
    std::strcpy(Race->RaceName, "%s%s");
    const std::vector<SQuadSeen> quads = Draw(4.87f);
    EXPECT_EQ(CityGlyphs(quads), 6u);
    EXPECT_EQ(RaceGlyphs(quads), 4u);
}

TEST_F(RaceBanner, AThousandMetreLineIsTracedWholeAtOneAndAHalfSecondsWhiteAtItsHead)
{
    EXPECT_EQ(Trace(Draw(0.75f)).size(), 50u) << "half the lap";
    const std::vector<SQuadSeen> trace = Trace(Draw(1.5f));
    ASSERT_EQ(trace.size(), 100u) << "pieces of 10 samples";
    // The head nearly white, 400 samples behind it orange.
    const uint32_t head = trace.back().V[0].colour;
    EXPECT_EQ(head >> 24, 255u);
    EXPECT_EQ((head >> 16) & 0xFF, 255u);
    EXPECT_GE((head >> 8) & 0xFF, 248u);
    EXPECT_GE(head & 0xFF, 248u);
    for (size_t i = 0; i <= 60; ++i)
        EXPECT_EQ(trace[i].V[0].colour, 0xFFFF5600u) << "piece " << i;
    EXPECT_NE(trace[61].V[0].colour, 0xFFFF5600u);
    // A piece's corners: the samples' positions 6 units either side.
    const float* p0 = Race->Level.RacingLineSamples[0].Position;
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(VELMOR::ProjectToScreen(View, p0[0] - 6.0f, 0.0f, p0[2], x, y));
    EXPECT_NEAR(trace[0].V[0].x, x, 1e-3f);
    EXPECT_NEAR(trace[0].V[0].y, y, 1e-3f);
    // Each piece starts where the previous one ended.
    for (size_t i = 1; i < trace.size(); ++i)
    {
        EXPECT_EQ(trace[i].V[0].x, trace[i - 1].V[3].x);
        EXPECT_EQ(trace[i].V[1].y, trace[i - 1].V[2].y);
    }
}

TEST_F(RaceBanner, TheTraceFadesInAsTheIntroCameraComesDown)
{
    struct Case
    {
        float Height;
        uint32_t Alpha;
    };
    for (const Case c : {Case{280.0f, 255}, Case{215.0f, 127}, Case{150.0f, 0}, Case{100.0f, 0}})
    {
        View.Position[1] = c.Height;
        VELMOR::UpdateViewCamera(View);
        const std::vector<SQuadSeen> trace = Trace(Draw(1.5f));
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace[0].V[0].colour >> 24, c.Alpha) << c.Height;
    }
}

TEST_F(RaceBanner, OnASmallTrackEverySampleStartsAPiece)
{
    Race->Level.TrackDiagonal = 799.0f;
    MakeLine(300);
    EXPECT_EQ(Trace(Draw(1.5f)).size(), 300u);
    Race->Level.ClosedLoop = 1; // the last pieces run to the first sample
    const std::vector<SQuadSeen> loop = Trace(Draw(1.5f));
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(VELMOR::ProjectToScreen(View, 6.0f, 0.0f, 0.0f, x, y));
    EXPECT_NEAR(loop[295].V[2].x, x, 1e-3f);
    EXPECT_NEAR(loop[295].V[2].y, y, 1e-3f);
}

TEST_F(RaceBanner, AtASharpBendTheFoldedEndEdgeTakesTheStartCorner)
{
    MakeLine(30);
    // From heading +z to heading +x within one piece: the end edge crosses the start edge.
    SRacingLineSample& bend = Race->Level.RacingLineSamples[10];
    bend.Position[0] = 3.0f;
    bend.Position[2] = 1.0f;
    bend.Side[0] = 0.0f;
    bend.Side[2] = -1.0f;
    Race->Level.RacingLineSamples[0].Position[2] = 0.0f;
    const std::vector<SQuadSeen> trace = Trace(Draw(1.5f));
    ASSERT_GE(trace.size(), 1u);
    EXPECT_EQ(trace[0].V[2].x, trace[0].V[1].x) << "the end's plus corner is the start's";
    EXPECT_EQ(trace[0].V[2].y, trace[0].V[1].y);
    EXPECT_NE(trace[0].V[3].x, trace[0].V[0].x);
}

TEST_F(RaceBanner, TheBannerFadesInHoldsThenSlidesAwayAndStillsTheCamera)
{
    struct Case
    {
        float Time;
        uint32_t Alpha;
        float CityX;
    };
    for (const Case c : {Case{1.0f, 255, 190.0f}, Case{4.0f, 127, -310.0f}, Case{4.5f, 0, -810.0f}})
    {
        Camera->Velocity[0] = Camera->Velocity[2] = 7.0f;
        const std::vector<SQuadSeen> quads = Draw(c.Time);
        float left = 1e9f;
        uint32_t alpha = 0;
        for (const SQuadSeen& q : quads)
            if (q.Texture == Font->Texture && q.V[0].y >= 560.0f && q.V[0].y < 590.0f && q.V[0].x < left)
            {
                left = q.V[0].x;
                alpha = q.V[0].colour >> 24;
            }
        if (c.Alpha > 0)
        {
            EXPECT_EQ(alpha, c.Alpha) << c.Time;
            EXPECT_NEAR(left, c.CityX, 12.0f) << c.Time;
        }
        EXPECT_EQ(Camera->Velocity[0], 0.0f);
        EXPECT_EQ(Camera->Velocity[2], 0.0f);
    }
}

TEST_F(RaceBanner, TheRaceTypeNameShowsForItsTypesOnly)
{
    static char text[] = "STANDARD";
    SStringEntry entry{text, Font.get(), 2, 1.0f, 1.0f};
    const uint32_t key = HashName("RACETYPE_STANDARD");
    ASSERT_TRUE(g_StringTable.Insert(key, &entry));
    Race->Level.RacingLineLength = 0.0f;
    struct Case
    {
        int32_t Type;
        size_t Glyphs;
    };
    for (const Case c : {Case{RACE_STANDARD, 8}, Case{RACE_LICENSE, 0}, Case{RACE_CREDITS, 0}})
    {
        Data->Session.RaceType = c.Type;
        const std::vector<SQuadSeen> quads = Draw(0.1f);
        EXPECT_EQ(Glyphs(quads, 0.0f, 200.0f), c.Glyphs) << c.Type;
        for (const SQuadSeen& q : quads)
            if (q.Texture == Font->Texture)
                EXPECT_EQ(q.V[0].colour >> 24, 102u) << "trunc(255 x 0.4)";
    }
    g_StringTable.Remove(key);
}

TEST_F(RaceBanner, AFrameAllocatesNothing)
{
    // Outside a 2D scene the layer draws nothing, so only the banner's own
    // work is counted (the recording device keeps every draw it sees).
    Race->DrawRaceTypeBanner();
    zvtest::allocs::Start();
    for (int32_t f = 0; f < 600; ++f)
    {
        Race->IntroBannerTimer = float(f) / 120.0f;
        Race->DrawRaceTypeBanner();
    }
    EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
}

} // namespace
