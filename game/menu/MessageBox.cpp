/*
 * Runs the box that the menus put above their pages for notices and questions. ShowMessageBox
 * stores the request in the control and calls Enter, which builds the items from it; Update then
 * waits for a button or the back command, closes the box through Unload and only then runs the
 * callback. The request's pictures and textures are recorded twice, in the control and in the
 * box's shown arrays. That lets a replacement tell what the old box held from what the new request
 * brings, and both release paths depend on it.
 */
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"

#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"

// The control's title and body entries point at these buffers, so the caller's strings need not
// outlive the call.
char g_MessageBoxTitle[MESSAGE_BOX_TITLE_SIZE];
char g_MessageBoxBody[MESSAGE_BOX_BODY_SIZE];

namespace
{

constexpr int32_t BOX_BUTTON_SOUND = 0x1234000A;
// Added once per Update without regard to dt, so the turning speed follows the step rate.
constexpr float WAIT_TURN_PER_STEP = 0.015f;

// Layouts by the type's text-layout column; a type outside 0 to 7 is large.
enum class EBoxLayout
{
    Large,
    Small,
    Picture,
};

// BOX_CANCEL and BOX_NOBUTTONS have no case of their own and get the large layout too.
EBoxLayout LayoutOf(int32_t type)
{
    switch (type)
    {
    case BOX_SMALL_OK:
    case BOX_SMALL_OKCANCEL:
    case BOX_SMALL_CANCEL:
        return EBoxLayout::Small;
    case BOX_PICTURE:
        return EBoxLayout::Picture;
    default:
        return EBoxLayout::Large;
    }
}

bool HasCancel(int32_t type)
{
    return type == BOX_OKCANCEL || type == BOX_SMALL_OKCANCEL || type == BOX_CANCEL ||
           type == BOX_SMALL_CANCEL;
}

// Decides only whether OK can be seen and used; Enter adds the item for every type.
bool HasOk(int32_t type)
{
    return type != BOX_CANCEL && type != BOX_SMALL_CANCEL && type != BOX_NOBUTTONS;
}

// The size must be at least 1, because size - 1 would wrap around at zero. A null text gives an
// empty string.
void CopyBounded(char* out, size_t size, const char* text)
{
    if (!text)
        text = "";
    // Looks at no more than size - 1 bytes, so a longer text is cut: a title keeps at most 127
    // bytes and its terminator.
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Virtual pixels to the item's screen fractions.
void Place(SMenuItem* item, float px, float py)
{
    item->x = px / 1280.0f;
    item->y = py / 720.0f;
}

void Size(SMenuItem* item, float w, float h)
{
    item->width = w / 1280.0f;
    item->height = h / 720.0f;
}

void SetWhite(float* colour)
{
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
}

void FreeTexture(HTEXTURE texture)
{
    if (!texture)
        return;
    // The interface is obtained for this one call, and Release gives the reference back.
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    hge->Texture_Free(texture);
    hge->Release();
}

// Null when the page has no item left to give. The position is in virtual pixels, and the label is
// looked up in the text table by its id.
SMenuItem* AddButton(SMenuPage* page, float px, float py, HGE_Animation* sprite, const char* textId)
{
    SMenuItem* item = page->AppendItem();
    if (!item)
        return nullptr;
    item->kind = MENU_ITEM_BUTTON;
    Place(item, px, py);
    Size(item, 206.0f, 32.0f);
    item->anchorX = item->anchorY = 0.0f;
    item->scaleX = item->scaleY = 1.0f;
    item->sprite = sprite;
    item->hoverFrame = 1;
    item->downFrame = 2;
    SetWhite(item->textColour);
    item->text = FindMenuText(textId);
    item->textOffsetX = 0.0f;
    item->textOffsetY = 2.0f;
    item->pressSound = BOX_BUTTON_SOUND;
    item->visible = true;
    item->enabled = true;
    return item;
}

// The item keeps the pointer, so the entry must live as long as the item; Enter passes entries
// that belong to the control.
SMenuItem* AddText(SMenuPage* page, float px, float py, float w, float h, SStringEntry* text)
{
    SMenuItem* item = page->AppendItem();
    if (!item)
        return nullptr;
    item->kind = MENU_ITEM_TEXT;
    item->visible = true;
    item->wrapText = true;
    item->anchorX = item->anchorY = 0.0f;
    item->scaleX = item->scaleY = 1.0f;
    SetWhite(item->textColour);
    Place(item, px, py);
    Size(item, w, h);
    item->text = text;
    return item;
}

// A picture fitted into the 484 by 238 area at (398, 180), centred, never
// enlarged. A picture with a zero side has no place and is left out.
void AddPicture(SMenuPage* page, HGE_Animation* picture)
{
    // Written as a negated comparison so that a NaN side is turned away as well, before the
    // divisions below.
    if (!picture || !(picture->Width > 0.0f) || !(picture->Height > 0.0f))
        return;
    float scale = 1.0f;
    // The smaller of the two ratios wins. A picture of 968 by 238 gets 0.5 from its width, while
    // its height would allow 1; it is shown 484 by 119 at (398, 239.5).
    if (484.0f / picture->Width < scale)
        scale = 484.0f / picture->Width;
    if (238.0f / picture->Height < scale)
        scale = 238.0f / picture->Height;
    SMenuItem* item = page->AppendItem();
    if (!item)
        return;
    item->kind = MENU_ITEM_PICTURE;
    Place(item, (484.0f - picture->Width * scale) / 2.0f + 398.0f,
          (238.0f - picture->Height * scale) / 2.0f + 180.0f);
    item->anchorX = item->anchorY = 0.0f;
    item->scaleX = item->scaleY = scale;
    item->visible = true;
    item->sprite = picture;
}

// Sets no anchor or scale, so both stay as AppendItem leaves them.
void AddWaitSprite(SMenuPage* page, float py, HGE_Animation* sprite)
{
    SMenuItem* item = page->AppendItem();
    if (!item)
        return;
    item->kind = MENU_ITEM_PICTURE;
    item->visible = true;
    Place(item, 787.0f, py);
    item->sprite = sprite;
}

} // namespace

void ShowMessageBox(CMenuControl* control, const char* title, const char* body, EMessageBoxType type,
                    HGE_Animation* picture, MessageBoxCallback callback, void* callbackArg, bool waiting)
{
    if (!control || !control->messageBox)
        return;
    SMessageBox* box = control->messageBox;
    if (control->messageBoxOpen && box->loaded)
    {
        // The replaced request's pictures would be lost; the new one's stay.
        control->messageBoxPicture = picture;
        // Has to run before Enter, which overwrites the record of what the old box showed. The
        // caller must have stored the second picture and the textures in the control by now, as
        // they are compared too.
        box->ReleaseReplacedPictures();
    }
    control->messageBoxOpen = true;
    control->messageBoxType = type;

    CopyBounded(g_MessageBoxTitle, sizeof g_MessageBoxTitle, title);
    control->messageBoxTitle = {g_MessageBoxTitle, g_InterfaceFonts[FONT_PROXIMABOLD], 0, 0.9f, 1.0f};
    CopyBounded(g_MessageBoxBody, sizeof g_MessageBoxBody, body);
    const bool smallBody = type == BOX_SMALL_OK || type == BOX_PICTURE || type == BOX_SMALL_CANCEL;
    control->messageBoxBody = {g_MessageBoxBody, g_InterfaceFonts[FONT_PROXIMATHIN], 4,
                               smallBody ? 0.5f : 0.6f, 1.0f};

    control->messageBoxWaiting = waiting;
    control->messageBoxPicture = picture;
    control->messageBoxCallback = callback;
    control->messageBoxCallbackArg = callbackArg;
    control->displaySlots[MENU_BOX_SLOT] = box;
    // Comes last, since Enter reads the type, the waiting flag and the pictures from the control.
    box->Enter(1);
}

// Only marks the page. Outside a race, CMenuControl::Update ends the game once no page is running
// and no race was requested.
void QuitGameCallback(int32_t button, void* page)
{
    if (button == MESSAGE_BOX_OK && page)
        static_cast<SMenuPage*>(page)->leaving = true;
}

void LeaveMultiplayerToTabCallback(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    SMenuPage* page = static_cast<SMenuPage*>(arg);
    // Comes before the tab is looked at, so online play ends on OK even when the page then stays.
    if (IMenuNetwork* network = GetMenuNetwork())
        network->ShutdownNetwork();
    CMenuControl* control = page->owner;
    if (!control)
        return;
    // The pending tab is an index into the page stack, with -1 for a plain step back. At a stack
    // depth of 3 the valid tabs are 0 to 2.
    if (page->pendingTab == -1)
    {
        // Asked by the back button: one page back, as the other leave callbacks do.
        PopPage(control);
        page->leaving = true;
        return;
    }
    // A stale tab has no page to go to: the page stays.
    if (page->pendingTab < 0 || page->pendingTab >= control->stackDepth)
        return;
    page->leaving = true;
    PopToPage(control, page->pendingTab);
}

void SMessageBox::Enter(int32_t)
{
    InitBase();
    // The same box object is entered again for each request, so indices of the previous type must
    // not survive.
    okItem = cancelItem = -1;
    if (!owner)
        return;
    const int32_t type = owner->messageBoxType;
    const EBoxLayout layout = LayoutOf(type);
    const SMenuSprites& sprites = owner->sprites;

    SMenuItem* panel = AppendItem();
    panel->kind = MENU_ITEM_PICTURE;
    panel->visible = true;
    Place(panel, 640.0f, 360.0f);
    // A type outside the known range still gets the large layout, but its panel has no sprite.
    if (type >= BOX_OK && type <= BOX_NOBUTTONS)
        panel->sprite = layout == EBoxLayout::Picture ? sprites.boxPanelPictureSprite
                        : layout == EBoxLayout::Small ? sprites.boxPanelSmallSprite
                                                      : sprites.boxPanelLargeSprite;

    const float buttonY = layout == EBoxLayout::Small ? 494.0f : 439.0f;
    SMenuItem* ok = layout == EBoxLayout::Picture
                        ? AddButton(this, 677.0f, 531.0f, sprites.boxOkSprite, "OK")
                        : AddButton(this, 646.0f, buttonY, sprites.boxOkSprite, "OK");
    // AppendItem adds at the end, so the button just added is the last item.
    okItem = itemCount - 1;
    if (!HasOk(type))
    {
        // Still the back item and the first focus, but never drawn or hit.
        ok->visible = false;
        ok->enabled = false;
    }
    backItem = okItem;
    focusedItem = okItem;

    if (HasCancel(type))
    {
        AddButton(this, 428.0f, buttonY, sprites.boxCancelSprite, "CANCEL");
        cancelItem = itemCount - 1;
    }

    switch (layout)
    {
    case EBoxLayout::Picture:
        // The items point at the control's own entries, which ShowMessageBox has filled before
        // calling Enter.
        AddText(this, 405.0f, 154.0f, 398.0f, 20.0f, &owner->messageBoxTitle);
        AddText(this, 408.0f, 422.0f, 464.0f, 236.0f, &owner->messageBoxBody);
        // Both pictures are fitted into the same area, the second added after the first.
        AddPicture(this, owner->messageBoxPicture);
        AddPicture(this, owner->messageBoxPicture2);
        break;
    case EBoxLayout::Small:
        AddText(this, 444.0f, 190.0f, 398.0f, 20.0f, &owner->messageBoxTitle);
        AddText(this, 448.0f, 224.0f, 384.0f, 236.0f, &owner->messageBoxBody);
        break;
    case EBoxLayout::Large:
        AddText(this, 444.0f, 244.0f, 398.0f, 20.0f, &owner->messageBoxTitle);
        AddText(this, 448.0f, 284.0f, 384.0f, 236.0f, &owner->messageBoxBody);
        break;
    }

    if (owner->messageBoxWaiting)
    {
        // The back sprite takes this index and the front one the next; Update turns only the front
        // one.
        waitingItem = itemCount;
        const float waitY = type == BOX_SMALL_CANCEL ? 427.0f : 377.0f;
        AddWaitSprite(this, waitY, sprites.waitBackSprite);
        AddWaitSprite(this, waitY, sprites.waitFrontSprite);
    }

    // Remembers what this box now has to free, because the next request overwrites the control's
    // fields before the old contents are released.
    shownPictures[0] = owner->messageBoxPicture;
    shownPictures[1] = owner->messageBoxPicture2;
    shownTextures[0] = owner->rewardTexture;
    shownTextures[1] = owner->rewardTexture2;
    loaded = true;
    poppingIn = true;
}

// Ignores the focus argument, since the box handles its buttons whenever it is loaded.
void SMessageBox::Update(float dt, bool)
{
    if (!owner || !loaded)
        return;
    // Buttons and the back command are left alone while the transition is running.
    if (!TransitionStep(dt))
    {
        const int32_t type = owner->messageBoxType;
        bool backOk = false, backCancel = false;
        if (owner->menuCommand != MENU_CMD_NONE)
        {
            // Back means cancel where the type has a cancel button, and OK otherwise.
            if (owner->menuCommand == MENU_CMD_BACK)
                (HasCancel(type) ? backCancel : backOk) = true;
            owner->menuCommand = MENU_CMD_NONE; // the pages below never see it
        }
        int32_t button = -1;
        // OK is tested first, so it wins when both buttons were clicked in the same step.
        if (okItem >= 0 && (items[okItem].clicked || backOk))
        {
            items[okItem].clicked = false;
            button = MESSAGE_BOX_OK;
        }
        else if (cancelItem >= 0 && (items[cancelItem].clicked || backCancel))
        {
            items[cancelItem].clicked = false;
            button = MESSAGE_BOX_CANCEL;
        }
        if (button >= 0)
        {
            // Unload first: the callback may open the next box at once.
            const MessageBoxCallback callback = owner->messageBoxCallback;
            void* arg = owner->messageBoxCallbackArg;
            Unload();
            if (callback)
                callback(button, arg);
            // The callback may have rebuilt the items for another box, so nothing below may touch
            // them.
            return;
        }
    }
    // Outside the transition check, so the sprite also turns while the box is moving in. The
    // bounds keep the index inside the current items.
    if (owner->messageBoxWaiting && waitingItem + 1 < itemCount && waitingItem > 0)
        items[waitingItem + 1].rotation += WAIT_TURN_PER_STEP;
}

void SMessageBox::ReleaseReplacedPictures()
{
    if (!owner)
        return;
    for (int i = 0; i < 2; ++i)
    {
        HGE_Animation* picture = shownPictures[i];
        // A picture the new request uses again stays alive: if the box showed A and B and the
        // control now holds only A, B alone is deleted.
        if (picture && picture != owner->messageBoxPicture && picture != owner->messageBoxPicture2)
            picture->Delete();
        const HTEXTURE texture = shownTextures[i];
        if (texture && texture != owner->rewardTexture && texture != owner->rewardTexture2)
            FreeTexture(texture);
        // Cleared even for a kept picture, which the control still holds and Unload will free from
        // there.
        shownPictures[i] = nullptr;
        shownTextures[i] = 0;
    }
}

void SMessageBox::Unload()
{
    // CMenuControl::Update skips pages that are not loaded, so the box can stay in its display
    // slot after closing.
    loaded = false;
    if (!owner)
        return;
    owner->messageBoxOpen = false;
    // What the box took over at Enter and what the request holds now: each freed once.
    HGE_Animation* pictures[4] = {owner->messageBoxPicture, owner->messageBoxPicture2, shownPictures[0],
                                  shownPictures[1]};
    HTEXTURE textures[4] = {owner->rewardTexture, owner->rewardTexture2, shownTextures[0], shownTextures[1]};
    // Normally the control and the box hold the same pointers. With P in places 0 and 2, P is
    // deleted at 0 and found as seen at 2, which prevents a double free.
    for (int i = 0; i < 4; ++i)
    {
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || (pictures[j] == pictures[i]);
        if (pictures[i] && !seen)
            pictures[i]->Delete();
        seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || (textures[j] == textures[i]);
        if (textures[i] && !seen)
            FreeTexture(textures[i]);
    }
    // With all the records cleared, a second Unload finds nothing to free.
    owner->messageBoxPicture = owner->messageBoxPicture2 = nullptr;
    owner->rewardTexture = owner->rewardTexture2 = 0;
    shownPictures[0] = shownPictures[1] = nullptr;
    shownTextures[0] = shownTextures[1] = 0;
}
