/*
 * Checks the message box from its opening to the button it reports. ShowMessageBox copies the
 * texts, lays out the items for the box type and puts the page in the box slot; repeated updates
 * end the pop-in, and a click, key or back command then unloads the box and calls back with the
 * button. RecordButton gathers those calls in two file-wide variables that SetUp clears before a
 * test. Other tests follow the ownership of pictures and textures when a box is closed or
 * replaced, and call the leave callbacks directly on probe pages with a counting network.
 */
#include "game/menu/MessageBox.h"

#include "MenuFixture.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeTestLayer.h"
#include "game/menu/MenuNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using zvtest::SProbePage;

// Length of one fixed step in seconds, passed to the box by the helpers below.
constexpr float STEP = 1.0f / 120.0f;

// The box takes a plain function pointer, so the record has to live outside the fixture. A list
// rather than a last value also shows a button reported twice or not at all.
std::vector<int32_t> g_Buttons;
void* g_LastArg = nullptr;

void RecordButton(int32_t button, void* arg)
{
    g_Buttons.push_back(button);
    g_LastArg = arg;
}

// The box page of a front-end menu with its sprites, on a 2D layer whose
// device keeps the textures, and the menu actions bound.
class MessageBoxTest : public zvtest::MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        g_Buttons.clear();
        g_LastArg = nullptr;
        // The sprites made here go into Owned, and TearDown deletes them one by one.
        zvtest::GiveBoxSprites(Control->sprites, Owned);
        // ShowMessageBox opens the page found in this pointer and does nothing when it is null.
        Control->messageBox = &Box;
        Control->activeSlot = 0;
        Control->keyboardNavigation = false;
    }
    void TearDown() override
    {
        // An open box may still hold a picture and refers to the sprites, so it is unloaded before
        // they are deleted.
        if (Box.loaded)
            Box.Unload();
        for (HGE_Animation* sprite : Owned)
            sprite->Delete();
        MenuFixture::TearDown();
    }

    void Open(int32_t type, HGE_Animation* picture = nullptr, bool waiting = false)
    {
        // The type comes in as a plain integer so that the table can also pass 9, which no layout
        // knows. Page serves as the callback argument, to be compared with g_LastArg.
        ShowMessageBox(Control, "Title", "Body", EMessageBoxType(type), picture, RecordButton, &Page,
                       waiting);
    }
    void PopIn()
    {
        // Forty steps are a third of a second, enough for the pop-in to end; clicks made before
        // that are ignored.
        for (int i = 0; i < 40; ++i)
            Box.Update(STEP, false);
        ASSERT_FALSE(Box.poppingIn);
    }
    // One menu step: the input, then the box.
    void MouseStep(float x, float y, bool held)
    {
        Mouse(x, y, held);
        Box.Update(STEP, false);
    }
    void KeyStep()
    {
        Step();
        Box.Update(STEP, false);
    }
    void ClickAt(float x, float y)
    {
        // A click needs two steps, because the press only marks the button as down and the release
        // over it closes the box.
        MouseStep(x, y, true);
        MouseStep(x, y, false);
    }
    HGE_Animation* Picture(float w, float h, HTEXTURE tex = 0)
    {
        return new HGE_Animation(tex, 1, 0.0f, 0.0f, 0.0f, w, h);
    }
    // A freed texture is recognised by its width, which this layer no longer reports as positive.
    bool TextureLive(HTEXTURE tex) { return Layer.Hge->Texture_GetWidth(tex) > 0; }

    // Members are destroyed in reverse order, so the layer, declared first, outlives the box that
    // draws on its textures.
    zvtest::HgeTestLayer Layer;
    SMessageBox Box;
    SProbePage Page;
    std::vector<HGE_Animation*> Owned;
};

float Px(const SMenuItem& item)
{
    // Items store their place as a fraction of the 1280 by 720 screen; the tests compare in
    // pixels.
    return item.x * 1280.0f;
}

float Py(const SMenuItem& item)
{
    return item.y * 720.0f;
}

TEST_F(MessageBoxTest, LayoutAndBackByType)
{
    const SMenuSprites& s = Control->sprites;
    // Type 9 stands for an unknown type: it gets no panel sprite but otherwise the layout of type
    // 0, with a working OK.
    const struct
    {
        int32_t type;
        HGE_Animation* panel;
        bool okShown;
        float okX, okY;
        bool cancel;
        float cancelY;
        float titleX, titleY;
        float bodyScale;
        // The button reported on back is 1 (cancel) where the type has a CANCEL and 0 (OK)
        // elsewhere, even for type 7, which shows no button.
        int32_t back;
    } cases[] = {
        {0, s.boxPanelLargeSprite, true, 646, 439, false, 0, 444, 244, 0.6f, 0},
        {1, s.boxPanelLargeSprite, true, 646, 439, true, 439, 444, 244, 0.6f, 1},
        {2, s.boxPanelSmallSprite, true, 646, 494, false, 0, 444, 190, 0.5f, 0},
        {3, s.boxPanelSmallSprite, true, 646, 494, true, 494, 444, 190, 0.6f, 1},
        {4, s.boxPanelPictureSprite, true, 677, 531, false, 0, 405, 154, 0.5f, 0},
        {5, s.boxPanelLargeSprite, false, 646, 439, true, 439, 444, 244, 0.6f, 1},
        {6, s.boxPanelSmallSprite, false, 646, 494, true, 494, 444, 190, 0.5f, 1},
        {7, s.boxPanelLargeSprite, false, 646, 439, false, 0, 444, 244, 0.6f, 0},
        {9, nullptr, true, 646, 439, false, 0, 444, 244, 0.6f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        g_Buttons.clear();
        Open(c.type);
        ASSERT_TRUE(Control->messageBoxOpen);
        ASSERT_TRUE(Box.loaded && Box.poppingIn);
        EXPECT_EQ(Control->displaySlots[MENU_BOX_SLOT], &Box);
        EXPECT_EQ(Box.items[0].sprite, c.panel);
        EXPECT_FLOAT_EQ(Px(Box.items[0]), 640.0f);
        const SMenuItem& ok = Box.items[Box.okItem];
        EXPECT_EQ(Box.okItem, 1);
        // The focus starts on OK also where OK is hidden, as in types 5, 6 and 7; the item exists
        // in every layout.
        EXPECT_EQ(Box.focusedItem, Box.okItem);
        EXPECT_EQ(Box.backItem, Box.okItem);
        EXPECT_EQ(ok.visible, c.okShown);
        EXPECT_EQ(ok.enabled, c.okShown);
        EXPECT_FLOAT_EQ(Px(ok), c.okX);
        EXPECT_FLOAT_EQ(Py(ok), c.okY);
        EXPECT_EQ(ok.sprite, s.boxOkSprite);
        EXPECT_EQ(ok.pressSound, 0x1234000A);
        EXPECT_EQ(Box.cancelItem >= 0, c.cancel);
        if (c.cancel)
        {
            EXPECT_EQ(Box.cancelItem, Box.okItem + 1);
            EXPECT_FLOAT_EQ(Px(Box.items[Box.cancelItem]), 428.0f);
            EXPECT_FLOAT_EQ(Py(Box.items[Box.cancelItem]), c.cancelY);
            EXPECT_EQ(Box.items[Box.cancelItem].sprite, s.boxCancelSprite);
        }
        // The panel is item 0 and OK item 1. A CANCEL takes index 2 and pushes the title to 3;
        // without one the title is item 2.
        const SMenuItem& title = Box.items[Box.okItem + (c.cancel ? 2 : 1)];
        EXPECT_EQ(title.kind, MENU_ITEM_TEXT);
        // The item points at the control's own text entry, so it shows whatever that entry holds
        // and keeps no copy.
        EXPECT_EQ(title.text, &Control->messageBoxTitle);
        EXPECT_FLOAT_EQ(Px(title), c.titleX);
        EXPECT_FLOAT_EQ(Py(title), c.titleY);
        EXPECT_FLOAT_EQ(Control->messageBoxBody.Scale, c.bodyScale);
        EXPECT_FLOAT_EQ(Control->messageBoxTitle.Scale, 0.9f);
        EXPECT_EQ(Control->messageBoxBody.Alignment, 4);

        PopIn();
        Control->menuCommand = MENU_CMD_BACK;
        Box.Update(STEP, false);
        // The box consumes the command, so the page beneath it does not go back as well.
        EXPECT_EQ(Control->menuCommand, MENU_CMD_NONE);
        EXPECT_FALSE(Box.loaded);
        EXPECT_FALSE(Control->messageBoxOpen);
        EXPECT_EQ(g_Buttons, std::vector<int32_t>{c.back});
        EXPECT_EQ(g_LastArg, &Page);
    }
}

TEST_F(MessageBoxTest, ClicksCloseOnReleaseOverTheButton)
{
    Open(BOX_OKCANCEL);
    // During the pop-in a click does nothing.
    ClickAt(700, 450);
    EXPECT_TRUE(Box.loaded);
    EXPECT_TRUE(g_Buttons.empty());
    PopIn();

    // Pressed on OK, released outside: the box stays.
    MouseStep(700, 450, true);
    // The press is remembered in the item. Releasing at (100, 100), away from the button, must
    // drop it without a report.
    EXPECT_TRUE(Box.items[Box.okItem].down);
    MouseStep(100, 100, false);
    EXPECT_TRUE(Box.loaded);
    EXPECT_TRUE(g_Buttons.empty());

    ClickAt(500, 450); // CANCEL
    EXPECT_FALSE(Box.loaded);
    EXPECT_EQ(g_Buttons, std::vector<int32_t>{MESSAGE_BOX_CANCEL});

    Open(BOX_OKCANCEL);
    PopIn();
    ClickAt(700, 450);
    // The record is not cleared between the two boxes, so it holds the CANCEL of the first and the
    // OK of the second, in that order.
    EXPECT_EQ(g_Buttons, (std::vector<int32_t>{MESSAGE_BOX_CANCEL, MESSAGE_BOX_OK}));
}

// Type 5: the focus starts on the hidden OK, so ENTER does nothing until
// LEFT has taken it to CANCEL.
TEST_F(MessageBoxTest, CancelOnlyBoxNeedsTheFocusMovedByKeys)
{
    Open(BOX_CANCEL);
    PopIn();
    Control->keyboardNavigation = true;
    // The press and the release fall in separate steps, since a button fires on release. The extra
    // step afterwards makes sure that nothing arrives late.
    zvtest::SetMenuAction("MENU_ENTER", true, true);
    KeyStep();
    zvtest::SetMenuAction("MENU_ENTER", false, false);
    KeyStep();
    KeyStep();
    EXPECT_TRUE(Box.loaded);
    EXPECT_TRUE(g_Buttons.empty());

    zvtest::SetMenuAction("MENU_LEFT", true, true);
    KeyStep();
    zvtest::SetMenuAction("MENU_LEFT", false, false);
    // LEFT acts on the press already, whereas ENTER further down leaves the box open until its
    // release.
    EXPECT_EQ(Box.focusedItem, Box.cancelItem);
    zvtest::SetMenuAction("MENU_ENTER", true, true);
    KeyStep();
    EXPECT_TRUE(Box.loaded);
    zvtest::SetMenuAction("MENU_ENTER", false, false);
    KeyStep();
    EXPECT_FALSE(Box.loaded);
    EXPECT_EQ(g_Buttons, std::vector<int32_t>{MESSAGE_BOX_CANCEL});
}

TEST_F(MessageBoxTest, WaitSymbolTurnsEveryStepFromThePopIn)
{
    Open(BOX_NOBUTTONS, nullptr, true);
    // The two halves of the symbol are the last items, the still back first and the turning front
    // after it.
    ASSERT_EQ(Box.waitingItem + 2, Box.itemCount);
    const SMenuItem& back = Box.items[Box.waitingItem];
    const SMenuItem& front = Box.items[Box.waitingItem + 1];
    EXPECT_EQ(back.sprite, Control->sprites.waitBackSprite);
    EXPECT_EQ(front.sprite, Control->sprites.waitFrontSprite);
    EXPECT_FLOAT_EQ(Px(front), 787.0f);
    EXPECT_FLOAT_EQ(Py(front), 377.0f);
    Box.Update(STEP, false);
    EXPECT_TRUE(Box.poppingIn);
    // One update adds 0.015 although the box is still popping in, so the rotation does not wait
    // for the pop-in to end.
    EXPECT_FLOAT_EQ(front.rotation, 0.015f);
    for (int i = 0; i < 99; ++i)
        Box.Update(STEP, false);
    // The first update and these 99 make 100 turns of 0.015, or 1.5. The sum of so many floats is
    // not exact, hence the tolerance.
    EXPECT_NEAR(front.rotation, 1.5f, 1e-4f);
    EXPECT_EQ(back.rotation, 0.0f);
    // The opener closes a box without buttons.
    Box.Unload();
    EXPECT_FALSE(Control->messageBoxOpen);

    Open(BOX_SMALL_CANCEL, nullptr, true);
    // In the small layout the symbol sits 50 pixels lower than the 377 of the large one.
    EXPECT_FLOAT_EQ(Py(Box.items[Box.waitingItem]), 427.0f);
}

void OpenAnother(int32_t button, void* arg)
{
    RecordButton(button, arg);
    auto* control = static_cast<CMenuControl*>(arg);
    // The control arrives as the callback argument, and the next box goes into the same page that
    // has just reported its button.
    ShowMessageBox(control, "Next", "Second box", BOX_OK, nullptr, nullptr, nullptr, false);
}

TEST_F(MessageBoxTest, CallbackMayOpenTheNextBoxAndANullOneOnlyCloses)
{
    ShowMessageBox(Control, "First", "", BOX_OK, nullptr, OpenAnother, Control, false);
    PopIn();
    Control->menuCommand = MENU_CMD_BACK;
    // A single update closes the first box and opens the second. The box must be unloaded before
    // its callback runs, or the unload would take the new box with it.
    Box.Update(STEP, false);
    EXPECT_EQ(g_Buttons, std::vector<int32_t>{MESSAGE_BOX_OK});
    EXPECT_TRUE(Control->messageBoxOpen);
    EXPECT_TRUE(Box.loaded && Box.poppingIn);
    EXPECT_STREQ(g_MessageBoxTitle, "Next");
    EXPECT_STREQ(g_MessageBoxBody, "Second box");

    PopIn();
    Control->menuCommand = MENU_CMD_BACK;
    Box.Update(STEP, false);
    EXPECT_FALSE(Control->messageBoxOpen);
    // The second box had no callback, so the record still holds the one entry from the first.
    EXPECT_EQ(g_Buttons.size(), 1u);
}

TEST_F(MessageBoxTest, TextsAreCutToTheirBuffers)
{
    const std::string title(200, 'T'), body(1500, 'B');
    ShowMessageBox(Control, title.c_str(), body.c_str(), BOX_OK, nullptr, nullptr, nullptr, false);
    // The title buffer has 128 bytes and the body buffer 1024, and the last byte of each is kept
    // for the terminator.
    EXPECT_EQ(std::string(g_MessageBoxTitle), std::string(127, 'T'));
    EXPECT_EQ(std::string(g_MessageBoxBody), std::string(1023, 'B'));
    EXPECT_EQ(Control->messageBoxTitle.Text, g_MessageBoxTitle);
    ShowMessageBox(Control, title.c_str(), "short", BOX_OK, nullptr, nullptr, nullptr, false);
    // The 1023 characters of the previous body leave nothing behind when a shorter text follows.
    EXPECT_STREQ(g_MessageBoxBody, "short");
    // A null text is accepted and shown as an empty string.
    ShowMessageBox(Control, nullptr, nullptr, BOX_OK, nullptr, nullptr, nullptr, false);
    EXPECT_STREQ(g_MessageBoxTitle, "");
}

TEST_F(MessageBoxTest, PicturesFitTheirAreaAndAZeroSideIsLeftOut)
{
    // The area is 484 by 238 pixels, centred on (640, 299), and pictures are never enlarged. At
    // 968 by 238 the width halves the scale, giving 484 by 119 with its corner at 640 - 242 = 398
    // and 299 - 59.5 = 239.5. At 484 by 476 the height does the same, and 200 by 100 stays as it
    // is.
    const struct
    {
        float w, h;
        bool placed;
        float scale, x, y;
    } cases[] = {
        {968, 238, true, 0.5f, 398, 239.5f},
        {200, 100, true, 1.0f, 540, 249},
        {484, 476, true, 0.5f, 519, 180},
        {0, 100, false, 0, 0, 0},
        {200, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        HGE_Animation* picture = Picture(c.w, c.h);
        Open(BOX_PICTURE, picture);
        const SMenuItem& last = Box.items[Box.itemCount - 1];
        if (c.placed)
        {
            ASSERT_EQ(last.sprite, picture);
            EXPECT_EQ(last.kind, MENU_ITEM_PICTURE);
            EXPECT_FLOAT_EQ(last.scaleX, c.scale);
            EXPECT_FLOAT_EQ(last.scaleY, c.scale);
            EXPECT_FLOAT_EQ(Px(last), c.x);
            EXPECT_FLOAT_EQ(Py(last), c.y);
        }
        else
            EXPECT_NE(last.sprite, picture);
        Box.Unload(); // frees the picture
        // The control holds the picture even when a zero side kept it out of the items, so the
        // unload has to release it in those cases too.
        EXPECT_EQ(Control->messageBoxPicture, nullptr);
    }
}

// A box that replaces an open one frees the pictures and textures of the
// first, keeps the new ones, and never frees the atlas under a sprite copy.
TEST_F(MessageBoxTest, ReplacedBoxFreesItsPictures)
{
    const HTEXTURE first = Layer.Hge->Texture_Create(64, 64);
    const HTEXTURE second = Layer.Hge->Texture_Create(64, 64);
    const HTEXTURE overlay = Layer.Hge->Texture_Create(32, 32);
    const HTEXTURE atlas = Layer.Hge->Texture_Create(128, 128);

    // The textures and the second picture are handed over through the control's fields, which have
    // to be filled before the box is opened.
    Control->rewardTexture = first;
    Control->rewardTexture2 = overlay;
    Control->messageBoxPicture2 = Picture(32, 32, overlay);
    Open(BOX_PICTURE, Picture(64, 64, first));
    EXPECT_EQ(Box.itemCount, 6); // panel, OK, title, body, two pictures

    // These fields name the new box's textures while the old box is still open. The first pair
    // must still be freed by the replacement, and the second must survive it.
    Control->rewardTexture = second;
    Control->rewardTexture2 = 0;
    Control->messageBoxPicture2 = nullptr;
    HGE_Animation* next = Picture(64, 64, second);
    Open(BOX_PICTURE, next);
    EXPECT_FALSE(TextureLive(first));
    EXPECT_FALSE(TextureLive(overlay));
    EXPECT_TRUE(TextureLive(second));
    EXPECT_EQ(Control->messageBoxPicture, next);
    EXPECT_EQ(Box.items[Box.itemCount - 1].sprite, next);

    // The rank box: a copy of an atlas sprite, no texture of its own.
    HGE_Animation rank(atlas, 1, 0.0f, 0.0f, 0.0f, 90.0f, 158.0f);
    // Zero tells the box that the picture brings no texture of its own, so closing it deletes the
    // copied sprite and leaves the atlas alone.
    Control->rewardTexture = 0;
    Open(BOX_PICTURE, rank.Copy());
    // The previous box's texture goes although rewardTexture was already 0 when the replacement
    // came.
    EXPECT_FALSE(TextureLive(second));
    PopIn();
    ClickAt(780, 547);
    EXPECT_FALSE(Box.loaded);
    EXPECT_TRUE(TextureLive(atlas));
    EXPECT_EQ(Control->messageBoxPicture, nullptr);
    EXPECT_EQ(Control->rewardTexture, 0u);
    // The atlas belongs to the test, since no box has taken it over.
    Layer.Hge->Texture_Free(atlas);
}

TEST_F(MessageBoxTest, NoBoxPageDoesNothing)
{
    Control->messageBox = nullptr;
    Open(BOX_OK);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_EQ(Control->displaySlots[MENU_BOX_SLOT], nullptr);
    // A null control must be tolerated; returning at all is the whole check.
    ShowMessageBox(nullptr, "a", "b", BOX_OK, nullptr, nullptr, nullptr, false);
}

// Counts the shutdowns and stops reporting a running session after the first. The remaining
// methods give fixed answers that the leave callbacks do not depend on here.
struct SNetworkProbe : IMenuNetwork
{
    bool IsRunning() override { return Running; }
    void UpdateNetwork() override {}
    void ShutdownNetwork() override
    {
        ++Shutdowns;
        Running = false;
    }
    bool IsInRoom() override { return false; }
    bool IsJoining() override { return false; }
    int32_t GetRoomUserCount() override { return 0; }
    void SetGameLocked(bool) override {}
    const char* GetLobbyData(const char*) override { return nullptr; }
    bool HasLocalUser() override { return false; }
    uint32_t GetLocalUserWord(uint32_t) override { return 0; }
    void SetLocalUserWord(uint32_t, uint32_t) override {}
    bool IsMeshHost() override { return false; }
    void SetReadyEvent(uint32_t, bool) override {}
    void ForceReadyEventComplete(uint32_t) override {}
    bool IsReadyEventComplete(uint32_t) override { return false; }
    void WaitForRemoteUsers(uint32_t) override {}
    bool Running = true;
    int Shutdowns = 0;
};

TEST_F(MessageBoxTest, LeaveCallbacks)
{
    SProbePage page;
    QuitGameCallback(MESSAGE_BOX_CANCEL, &page);
    EXPECT_FALSE(page.leaving);
    QuitGameCallback(MESSAGE_BOX_OK, &page);
    EXPECT_TRUE(page.leaving);
    // OK with a null page must be harmless, as there is nothing to leave.
    QuitGameCallback(MESSAGE_BOX_OK, nullptr);

    std::vector<std::string> journal;
    SProbePage home(&journal, "home"), arcade(&journal, "arcade"), room(&journal, "room");
    // The stack now holds home and arcade, both in slot 0, with room above them in slot 1: a depth
    // of 3.
    PushPage(Control, &home, 0);
    PushPage(Control, &arcade, 0);
    PushPage(Control, &room, 1);
    Control->activeSlot = 1;
    SNetworkProbe network;
    SetMenuNetwork(&network);
    // Pushing the pages wrote entries of its own, so the journal is emptied to leave just those
    // made by the callbacks.
    journal.clear();

    room.pendingTab = 0;
    LeaveMultiplayerToTabCallback(MESSAGE_BOX_CANCEL, &room);
    EXPECT_EQ(network.Shutdowns, 0);
    EXPECT_FALSE(room.leaving);

    // A stale tab goes nowhere.
    room.pendingTab = 5;
    LeaveMultiplayerToTabCallback(MESSAGE_BOX_OK, &room);
    // The session is shut down before the tab is looked at, so it ends even though tab 5 leads
    // nowhere and the room stays.
    EXPECT_EQ(network.Shutdowns, 1);
    EXPECT_FALSE(room.leaving);
    EXPECT_EQ(Control->stackDepth, 3);

    // Back (-1): one page back.
    room.pendingTab = -1;
    LeaveMultiplayerToTabCallback(MESSAGE_BOX_OK, &room);
    EXPECT_TRUE(room.leaving);
    EXPECT_EQ(Control->stackDepth, 2);
    // Taking room off the stack uncovers arcade, which is entered again; home below it is not
    // touched.
    EXPECT_EQ(journal, std::vector<std::string>{"arcade:enter1"});

    // The flag is reset by hand so that the next call can be seen to set it again. Tab 0 then
    // takes arcade off as well, bringing the depth from 2 to 1 and home back into slot 0.
    room.leaving = false;
    room.pendingTab = 0;
    journal.clear();
    LeaveMultiplayerToTabCallback(MESSAGE_BOX_OK, &room);
    EXPECT_TRUE(room.leaving);
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_EQ(Control->displaySlots[0], &home);
    EXPECT_EQ(journal, std::vector<std::string>{"home:enter1"});
    // The probe is a local, so the global pointer is cleared before the test ends; this also sets
    // up the offline case.
    SetMenuNetwork(nullptr);

    // Offline: no session to shut down, the page still leaves.
    room.leaving = false;
    LeaveMultiplayerToTabCallback(MESSAGE_BOX_OK, &room);
    EXPECT_TRUE(room.leaving);
}

} // namespace
