#pragma once
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvtest
{

// A page that follows the page protocol and keeps a journal of its calls.
struct SProbePage : SMenuPage
{
    explicit SProbePage(std::vector<std::string>* journal = nullptr, const char* name = "page")
        : Journal(journal), Name(name)
    {
        InitBase();
    }

    void Update(float dt, bool focused) override
    {
        LastFocused = focused;
        TransitionStep(dt);
    }
    void Unload() override
    {
        Note("unload");
        loaded = false;
        if (owner)
            owner->activeSlot = 1 - owner->activeSlot;
    }
    void Enter(int32_t mode) override
    {
        Note(mode ? "enter1" : "enter0");
        InitBase();
        if (mode == 0)
            return;
        for (int32_t i = 0; i < ItemsToBuild; ++i)
            AppendItem();
        loaded = true;
        poppingIn = true;
    }
    void Note(const char* what)
    {
        if (Journal)
            Journal->push_back(Name + ":" + what);
    }

    std::vector<std::string>* Journal;
    std::string Name;
    int32_t ItemsToBuild = 0;
    bool LastFocused = false;
};

// The menu input actions bound to keys, so a test sets their records.
inline void BindTestMenuActions()
{
    static const char* const names[] = {"MENU_UP",    "MENU_DOWN", "MENU_LEFT", "MENU_RIGHT",
                                        "MENU_ENTER", "MENU_BACK", "MENU_START"};
    uint32_t code = 1;
    for (const char* name : names)
        ASSERT_TRUE(
            GetInputManager()->BindAction(INPUT_DEVICE_KEYBOARD, HashName(name), INPUT_KIND_BUTTON, code++));
}

// Sets a bound action's record for the next step.
inline void SetMenuAction(const char* name, bool held, bool pressed, float value = 1.0f)
{
    SInputAction* a = GetInputManager()->FindAction(HashName(name));
    ASSERT_NE(a, nullptr) << name;
    a->Held = held;
    a->Pressed = pressed;
    a->Value = held ? value : 0.0f;
}

// Stand-in sprites for the message box's roles (panels, buttons, wait
// symbol), kept in owned for the test to delete.
inline void GiveBoxSprites(SMenuSprites& s, std::vector<HGE_Animation*>& owned)
{
    HGE_Animation** roles[] = {&s.boxPanelLargeSprite, &s.boxPanelSmallSprite, &s.boxPanelPictureSprite,
                               &s.boxOkSprite,         &s.boxCancelSprite,     &s.waitBackSprite,
                               &s.waitFrontSprite};
    for (HGE_Animation** role : roles)
    {
        *role = new HGE_Animation(0, 3, 0.0f, 0.0f, 0.0f, 206.0f, 32.0f);
        owned.push_back(*role);
    }
}

// The front-end menu entity registered under its key, so pages find their
// owner; the menu actions bound and the shared input globals fresh.
class MenuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        BindTestMenuActions();
        previousButtonHeld = false;
        menuRepeatTimer = 0.0f;
        menuFastRepeat = false;
    }
    void TearDown() override
    {
        GetInputManager()->Shutdown(false);
        GetKernel()->RemoveAllEntities();
    }

    // One step of the mouse at a point in virtual pixels with the button's
    // state; the edges come from the previous step, as the menu entity does.
    void Mouse(float x, float y, bool held)
    {
        Control->keyboardNavigation = false;
        Cursor[0] = x;
        Cursor[1] = y;
        HandleMenuInput(Control, Cursor, held, MouseWasHeld && !held, held && !MouseWasHeld);
        MouseWasHeld = held;
    }
    // One step with no mouse button.
    void Step() { HandleMenuInput(Control, Cursor, false, false, false); }

    CMenuControl* Control = nullptr;
    float Cursor[2] = {0.0f, 0.0f};
    bool MouseWasHeld = false;
};

} // namespace zvtest
