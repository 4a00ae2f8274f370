/*
 * Shows a single back button over a running replay and gives way when it is pressed or the replay
 * ends. Enter places the button and starts the fade in. Update drives fade in, waiting and fade
 * out from one timer, calling PopPage as the fade out begins and Unload when it ends.
 */
#include "game/pages/ReplayMenu.h"

#include <algorithm>

#include "game/menu/MenuControl.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"
#include "game/pages/PauseMenu.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"

namespace
{

constexpr int32_t SOUND_PRESS = 0x1234000A;

} // namespace

void SReplayMenu::Enter(int32_t mode)
{
    InitBase();
    tabName = FindPageText("TAB_HELP");
    if (mode == 0 || !owner)
        return;
    firstButton = itemCount;
    if (SMenuItem* back = AppendItem())
    {
        MakePageButton(*back, 0, 13, 140, 36, owner->sprites.backButtonSprite, SOUND_PRESS);
        back->text = FindPageText("BACKBUTTON");
        back->textOffsetX = 56.0f;
        back->textOffsetY = 2.0f;
    }
    focusedItem = firstButton;
    animTime = 0.0f;
    transitionTime = 0.0f;
    alpha = 0.0f;
    loaded = poppingIn = true;
    leaving = false;
}

void SReplayMenu::Update(float dt, bool focused)
{
    (void)focused;
    animTime += dt;
    if (poppingIn)
    {
        transitionTime = std::min(transitionTime + dt, MENU_TRANSITION_TIME);
        if (transitionTime >= MENU_TRANSITION_TIME)
            poppingIn = false;
    }
    else if (leaving)
    {
        transitionTime -= dt;
        if (transitionTime < 0.0f)
        {
            transitionTime = 0.0f;
            leaving = false;
            alpha = 0.0f;
            Unload();
            return;
        }
    }
    else if (firstButton >= 0)
    {
        const CGameControl* race = FindPageRace();
        // A missing race or replay buffer counts as not ended, so then the button alone closes the
        // overlay.
        const bool ended = race && race->ReplayBuffer && race->ReplayBuffer->IsEnded();
        SMenuItem& back = items[firstButton];
        // A replay shorter than the overlay's least time still shows it that long.
        if (back.clicked || (ended && animTime > REPLAY_OVERLAY_MIN_TIME))
        {
            // Cleared along with the start of the leave, so the click is used once.
            back.clicked = back.pressed = false;
            leaving = true;
            PopPage(owner);
        }
    }
    // Alpha follows the timer in each state; the last step of a leave returns earlier, having set
    // it to zero itself.
    alpha = 4.0f * transitionTime;
}

void SReplayMenu::Unload()
{
    loaded = false;
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}
