// The options page's audio tab on the GL device at 1280 x 720 over the sample
// content: the music slider's fill drawn to the share of its volume over the
// track, the tab highlight on the audio tab; read back and saved as a PNG in
// the test's output folder.
#include "../menu/SampleMenuGlStage.h"
#include "game/pages/OptionsMenu.h"

#include <memory>

namespace
{

class OptionsMenuGl : public zvtest::SampleMenuGlStage
{
protected:
    OptionsMenuGl() : SampleMenuGlStage("options") {}
    void ReleasePage() override
    {
        if (Page && Page->loaded)
            Page->Unload();
        Page.reset();
    }
    void Click(int32_t item)
    {
        Page->items[item].clicked = true;
        Settle(*Page, 1, 1);
    }

    std::unique_ptr<SOptionsMenu> Page;
};

} // namespace

TEST_F(OptionsMenuGl, TheMusicSliderFillsToItsVolumeOverTheTrack)
{
    ASSERT_NE(Hge, nullptr);
    Page = std::make_unique<SOptionsMenu>();
    Page->owner = Control;
    Page->Enter(1);
    Control->displaySlots[0] = Page.get();
    Control->activeSlot = 0;
    Settle(*Page, 60, 2);
    Click(Page->tabs[OPTIONS_TAB_AUDIO]);
    Settle(*Page, 4, 2);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Data->Profile.block.musicVolume, 0.8f);
    StageFrame(0xFF000000, "options_audio.png", [&] { Control->Draw(); });
    // The fill from 641 to 775 on rows 181 to 193, the track beyond it.
    const uint32_t fill = At(700, 187), track = At(790, 187);
    EXPECT_NE(fill, track);
    EXPECT_NE(fill, 0u);
    EXPECT_EQ(At(770, 187), fill);
    EXPECT_EQ(At(780, 187), track);
    EXPECT_EQ(At(700, 183), fill);
    EXPECT_EQ(At(700, 189), fill);
    EXPECT_NE(At(700, 178), fill);
    // The tab highlight sits on the audio tab.
    EXPECT_GT(Lit(168, 288, 170, 26), 170u * 20);

    Click(Page->volumeLeft[VOLUME_MUSIC]);
    StageFrame(0xFF000000, "options_audio_lowered.png", [&] { Control->Draw(); });
    EXPECT_EQ(Data->Profile.block.musicVolume, 0.7f);
    EXPECT_EQ(At(752, 187), fill);
    EXPECT_EQ(At(766, 187), track);
}
