#include "game/menu/MenuControl.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/data/GameData.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuRewards.h"
#include "game/menu/MenuTexts.h"
#include "platform/os/MessagePump.h"

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr float VIRTUAL_WIDTH = 1280.0f;
constexpr float VIRTUAL_HEIGHT = 720.0f;
constexpr float EFFECTS_VOLUME_SHARE = 0.75f;
// The caret shows for the first half of each period of steps.
constexpr uint32_t CARET_PERIOD = 150;
constexpr uint32_t CARET_SHOWN = 75;
// Mouse motion of a step (|dx| + |dy|) that hands the cursor to the mouse.
constexpr int32_t MOUSE_TAKEOVER = 2;

// The back buffer's size; the virtual screen's without a renderer.
void BackBufferSize(float& width, float& height)
{
    width = VIRTUAL_WIDTH;
    height = VIRTUAL_HEIGHT;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    if (!render)
        return;
    float w = 0.0f, h = 0.0f, aspect = 0.0f;
    render->GetBackBufferSize(w, h, aspect);
    if (w > 0.0f && h > 0.0f)
        width = w, height = h;
}

} // namespace

bool CMenuControl::Init()
{
    loadingStarted = false;
    keyboardNavigation = true;
    textEntryActive = false;
    temporaryCarIndex = -1;
    cursorX = cursorY = 0.0f;
    sprites.mpSpritesLoaded = false;

    CGameData* data = FindMenuGameData();
    CSoundManagerPC* sounds = GetSoundManager();
    if (data)
    {
        sounds->MusicVolume = data->Profile.block.musicVolume;
        sounds->EffectsVolume = data->Profile.block.effectsVolume * EFFECTS_VOLUME_SHARE;
    }
    sounds->Init();

    bannerFade = bannerTimer = sparkleLevel = 0.0f;
    activeSlot = 1;
    for (SMenuPage*& slot : displaySlots)
        slot = nullptr;
    loading.store(true, std::memory_order_release);
    raceRequested = false;
    nextRace = false;
    leaveStepStamp = -1;
    bannerActive = false;
    menuCommand = 0;

    InitMenuTextEntries();
    if (!inRace && data)
        data->BindMenuActions();

    for (int32_t i = 0; i < MENU_MOVIE_SLOTS; ++i)
    {
        movieSlots[i] = nullptr;
        movieQueued[i] = movieStarted[i] = false;
    }
    currentMovie = requestedMovie = -1;
    movieCrossFading = false;
    messageBoxOpen = false;
    messageBoxType = BOX_OK;
    messageBoxCallback = nullptr;
    messageBoxPicture = messageBoxPicture2 = nullptr;
    rewardTexture = rewardTexture2 = 0;

    initialised = true;

    if (data)
    {
        const SGarageEntry* preferred = data->ProfileManager.GetPreferredGarageEntry();
        const int32_t carIndex = preferred && preferred->car ? preferred->car->Index : -1;
        data->UploadGlobalScore(data->GetGlobalScore(), carIndex);
    }
    return true;
}

namespace
{

// The cursor from the mouse (or held by key navigation), the typed line
// with its caret, and the step's navigation command.
void StepCursor(CMenuControl& menu)
{
    CInputManager* input = GetInputManager();
    static const uint32_t mouseButton = HashName("LMouseButton");
    const SInputAction* button = input->FindAction(mouseButton);
    const bool held = button && button->Held;
    if (held)
        menu.keyboardNavigation = false;

    float backWidth = 0.0f, backHeight = 0.0f;
    BackBufferSize(backWidth, backHeight);
    float x = menu.cursorX, y = menu.cursorY;
    if (menu.textEntryActive)
    {
        if (menu.textEntryBuffer && menu.textEntrySize > 0)
            std::snprintf(menu.textEntryBuffer, menu.textEntrySize, "%s%s", input->GetTextLine(),
                          menu.caretCounter % CARET_PERIOD < CARET_SHOWN ? "|" : "");
        ++menu.caretCounter;
    }
    else
    {
        int mx = 0, my = 0;
        input->GetMousePosition(&mx, &my);
        x = float(mx) / backWidth * VIRTUAL_WIDTH;
        y = float(my) / backHeight * VIRTUAL_HEIGHT;
    }
    int dx = 0, dy = 0;
    input->GetMouseMotion(&dx, &dy);
    if (std::abs(dx) + std::abs(dy) > MOUSE_TAKEOVER)
        menu.keyboardNavigation = false;
    // The pointer stays where key navigation put the cursor.
    if (menu.keyboardNavigation)
        input->SetMousePosition(int(menu.cursorX / VIRTUAL_WIDTH * backWidth),
                                int(menu.cursorY / VIRTUAL_HEIGHT * backHeight));

    float cursor[2] = {x, y};
    HandleMenuInput(&menu, cursor, held, !held && previousButtonHeld, held && !previousButtonHeld);
    // Key navigation may have put the cursor on the focused item.
    menu.cursorX = cursor[0];
    menu.cursorY = cursor[1];
}

} // namespace

bool CMenuControl::Update()
{
    if (loading.load(std::memory_order_acquire))
        return false;
    VMRKERNEL::CKernel* kernel = GetKernel();
    if (!inRace)
        if (IMenuNetwork* network = GetMenuNetwork(); network && network->IsRunning())
            network->UpdateNetwork();

    StepCursor(*this);

    const float dt = kernel->FixedStep;
    bool pagesRan = false;
    for (int32_t slot = 0; slot < MENU_DISPLAY_SLOTS; ++slot)
    {
        SMenuPage* page = displaySlots[slot];
        if (!page || !page->loaded)
            continue;
        // The box's slot runs its own input.
        page->Update(dt, slot != MENU_BOX_SLOT && slot == activeSlot && !messageBoxOpen);
        pagesRan = true;
    }

    const uint32_t stepIndex = kernel->StepIndex.load();
    if (raceRequested)
    {
        // Pages still fading out hold the leave; then one whole frame passes
        // (the same step of the next frame) before the hand-over.
        if (!pagesRan)
        {
            if (leaveStepStamp == -1)
            {
                leaveStepStamp = int32_t(stepIndex);
                CloseAllMovies();
            }
            else if (uint32_t(leaveStepStamp) == stepIndex)
            {
                if (CGameData* data = FindMenuGameData())
                    data->SaveProfile();
                return true;
            }
        }
    }
    else if (!inRace && !pagesRan)
    {
        // The last page has left without a race: the game ends.
        if (CGameData* data = FindMenuGameData())
            data->SaveProfile();
        plat::os::PostQuitMessage(0);
        return true;
    }

    if (stepIndex == 0)
        GetSoundManager()->Update();
    if (inRace)
        return false;
    CGameData* data = FindMenuGameData();
    if (data && !messageBoxOpen && data->Session.Experience <= 0)
        ShowPendingReward(this, *data);
    return false;
}
