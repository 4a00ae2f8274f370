/*
 * Sets up an options page that tests can open, click and step without a window or real input.
 * SetUp builds the game data, default profile and texts; Open then stacks the pages and runs the
 * pop-in, after which Click sets an item's flags and steps the page once. The pages and the box
 * are members, so TearDown takes them out of Control before the base fixture cleans up.
 */
#pragma once
#include "../menu/MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/pages/OptionsMenu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zvtest
{

constexpr float OPTIONS_STEP = 1.0f / 120.0f;

// The options page of a front-end (or in-race) menu entity over a default
// profile, entered on a stack under a stand-in main menu, its pop-in done.
class OptionsFixture : public MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        GetKernel()->FixedStep = OPTIONS_STEP;
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SetDefaultProfileBlock(Data->Profile.block, 0);
        InitMenuTextEntries();
        for (const char* id :
             {"MSGBOX_TITLE_CANCELOPTIONS", "MSGBOX_BODY_CANCELOPTIONS", "MSGBOX_TITLE_RESTARTNEEDED",
              "MSGBOX_BODY_RESTARTNEEDED", "MSGBOX_TITLE_INPUT", "OPT_LANGUAGE0", "OPT_LANGUAGE6"})
            AddText(id);
        Control->messageBox = &Box;
        Box.owner = Control;
        Control->activeSlot = 0;
    }
    // The string table is freed last, after the pages and the menu that use its texts.
    void TearDown() override
    {
        if (Box.loaded)
            Box.Unload();
        if (Page.loaded)
            Page.Unload();
        Control->messageBox = nullptr;
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
        MenuFixture::TearDown();
        FreeStringTable();
    }
    // Each text is its own id, which lets BoxAsked compare a box's title with the id. The copy is
    // on the heap because the table outlives the call.
    void AddText(const char* id)
    {
        char* copy = new char[std::strlen(id) + 1];
        std::strcpy(copy, id);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    // Stacks the pages and runs the pop-in.
    void Open(bool inRace = false)
    {
        Control->inRace = inRace;
        Home.owner = Page.owner = Control;
        ASSERT_TRUE(PushPage(Control, &Home, 0));
        ASSERT_TRUE(PushPage(Control, &Page, 1));
        Control->activeSlot = 1 - Control->activeSlot;
        // The bound of 40 steps turns a pop-in that never ends into a failure instead of a hang.
        for (int i = 0; i < 40 && Page.poppingIn; ++i)
            Page.Update(OPTIONS_STEP, true);
        ASSERT_FALSE(Page.poppingIn);
    }
    // A click on an item, handled by one step of the page.
    void Click(int32_t item)
    {
        ASSERT_GE(item, 0);
        SMenuItem& it = Page.items[item];
        // A toggle item flips before the page handles the click, so the same is done here.
        if (it.toggle)
            it.down = !it.down;
        it.clicked = true;
        Page.Update(OPTIONS_STEP, true);
    }
    bool BoxAsked(const char* title) const
    {
        return Control->messageBoxOpen && std::strcmp(g_MessageBoxTitle, title) == 0;
    }

    CGameData* Data = nullptr;
    SMessageBox Box;
    SProbePage Home;
    SOptionsMenu Page;
};

} // namespace zvtest
