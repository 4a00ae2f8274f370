// The end-of-race page on the GL device at 1280 x 720 over the sample
// content, after a race of 8 cars of which 3 were in when the player
// finished second: a row plate for every car, the player's row text in
// green; read back and saved as a PNG in the test's output folder.
#include "../menu/SampleMenuGlStage.h"
#include "game/pages/EndRaceMenu.h"
#include "support/FinishedRace.h"

namespace
{

constexpr int32_t CARS = 8, FINISHED = 3, PLAYER = 1;

class EndRaceMenuGl : public zvtest::SampleMenuGlStage
{
protected:
    EndRaceMenuGl() : SampleMenuGlStage("endrace") {}
    void ReleasePage() override
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::FreeFinishedRace(Race);
    }
    void MakeRace() { zvtest::MakeFinishedRace(Race, CARS, FINISHED, PLAYER, 80.0f); }

    CGameControl Race;
    SEndRaceMenu Page;
};

} // namespace

TEST_F(EndRaceMenuGl, EveryCarHasARowPlateAndThePlayersRowIsGreen)
{
    ASSERT_NE(Hge, nullptr);
    MakeRace();
    Data->Session.RaceType = RACE_STANDARD;
    Data->Session.SingleRace = false; // no result movie
    Page.owner = Control;
    Page.data = Data;
    Page.race = &Race;
    Page.Enter(1);
    Control->displaySlots[0] = &Page;
    Control->activeSlot = 0;
    Settle(Page, 60, 2);
    if (HasFatalFailure())
        return;
    StageFrame(0xFF000000, "endrace_standings.png", [&] { Control->Draw(); });
    for (int32_t i = 0; i < CARS; ++i)
        EXPECT_GT(Lit(660.0f, 220.0f + 24.0f * float(i), 480.0f, 12.0f), 480u * 6) << "plate of row " << i;
    EXPECT_EQ(Lit(660.0f, 220.0f + 24.0f * float(CARS + 1), 480.0f, 12.0f), 0u) << "no ninth car";
    auto greenIn = [&](int32_t row)
    {
        size_t n = 0;
        const float y = 216.0f + 24.0f * float(row);
        for (float py = y; py < y + 20.0f; ++py)
            for (float px = 644.0f; px < 1144.0f; ++px)
            {
                const uint32_t c = At(px, py);
                const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF;
                n += g > 204 && r < 64;
            }
        return n;
    };
    EXPECT_GT(greenIn(PLAYER), 20u) << "the player's row text is green";
    EXPECT_EQ(greenIn(0), 0u) << "the others' text is white";
}
