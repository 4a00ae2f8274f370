#pragma once
#include "engine/kernel/Kernel.h"
#include "game/menu/MenuControl.h"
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

// The front-end menu entity registered under its key, so pages find their owner.
class MenuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
    }
    void TearDown() override { GetKernel()->RemoveAllEntities(); }

    CMenuControl* Control = nullptr;
};

} // namespace zvtest
