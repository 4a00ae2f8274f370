/*
 * Checks the entity base class through two small subclasses: the type id derived from the
 * constructor's name, the results of the slots a subclass leaves alone, and that a sorted map
 * refuses a second entity under a taken key.
 */
#include "engine/kernel/Entity.h"
#include "engine/kernel/SortedMap.h"

#include <gtest/gtest.h>

namespace
{
class CGameData : public VMRKERNEL::CEntity
{
public:
    CGameData() : CEntity("CGameData") {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return true; }
    const char* GetClassName() override
    {
        // The name is the same one the constructor passed, so setting the id again leaves it
        // unchanged.
        SetTypeIdFromName("CGameData");
        return "CGameData";
    }
};

class CPlain : public VMRKERNEL::CEntity
{
public:
    CPlain() : CEntity("CPlain") {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return true; }
    const char* GetClassName() override { return "CPlain"; }
};
} // namespace

TEST(Entity, TypeIdIsSetAtConstruction)
{
    CGameData data;
    EXPECT_EQ(data.GetTypeId(), 0x9C2801CFu);
    EXPECT_STREQ(data.GetClassName(), "CGameData");
    EXPECT_EQ(data.GetTypeId(), 0x9C2801CFu);
}

TEST(Entity, DefaultsOfTheSlots)
{
    CPlain e;
    // CPlain overrides just OnMessage and GetClassName, so the calls below reach the base
    // versions.
    VMRKERNEL::CEntity& base = e;
    EXPECT_TRUE(base.Init());
    EXPECT_TRUE(base.Update()); // a class without Update finishes at its first step
    EXPECT_TRUE(base.PostUpdate());
    EXPECT_TRUE(base.Draw());
    EXPECT_TRUE(base.Exit());
    EXPECT_TRUE(base.Start());
    EXPECT_FALSE(base.Reserved3(1));
    EXPECT_FALSE(base.Reserved9(1));
    EXPECT_TRUE(base.Reserved19());
    base.BeginContact(nullptr);
    base.EndContact(nullptr);
}

TEST(Entity, SecondRegistrationUnderAKeyFails)
{
    CSortedMap entities;
    CPlain first, second;
    EXPECT_TRUE(entities.Insert(ENTITY_KEY_GAMEDATA, &first));
    // The refused insert leaves the first pointer in place instead of replacing it.
    EXPECT_FALSE(entities.Insert(ENTITY_KEY_GAMEDATA, &second));
    EXPECT_EQ(entities.Find(ENTITY_KEY_GAMEDATA), &first);
}
