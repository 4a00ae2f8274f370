/*
 * Builds the shared life of a menu page: base state, fade in and out, item allocation and the page
 * stack. A stack change puts the target page in the inactive display slot and calls Enter, while
 * the page on screen stays in the active one. That page's Unload flips activeSlot, which brings
 * the new page forward. TransitionStep calls Unload once a leave has run its time down.
 */
#include "game/menu/MenuPage.h"

#include "engine/kernel/Kernel.h"
#include "game/menu/MenuControl.h"

namespace
{

CMenuControl* AsMenuControl(VMRKERNEL::CEntity* entity)
{
    // The type id is checked first because static_cast does no check of its own.
    if (!entity || entity->GetTypeId() != MENU_CONTROL_TYPE_ID)
        return nullptr;
    return static_cast<CMenuControl*>(entity);
}

} // namespace

SMenuPage::SMenuPage()
{
    for (SMenuItem& item : items)
    {
        for (int i = 0; i < 4; ++i)
            item.downColour[i] = item.hoverColour[i] = item.normalColour[i] = item.textColour[i] = 0.0f;
        item.keepSpriteRect = true;
    }
}

void SMenuPage::Update(float, bool) {}

void SMenuPage::Unload() {}

void SMenuPage::Enter(int32_t) {}

void SMenuPage::InitBase()
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    owner = AsMenuControl(kernel->FindEntity(ENTITY_KEY_MENU));
    if (!owner)
        owner = AsMenuControl(kernel->FindEntity(ENTITY_KEY_RACEMENU));
    itemCount = 0;
    pageState = 0;
    pageSelection = 0;
    focusedItem = 0;
    pendingAction = 0;
    transitionTime = animTime = animTime2 = animTime3 = 0.0f;
    loaded = false;
    poppingIn = false;
    leaving = false;
    alpha = 0.0f;
    drawOffsetX = drawOffsetY = 0.0f;
    tabName = nullptr;
    pendingTab = 0;
    backdropLevel = 1.0f;
    // -1 lets the large car picture use its entry's own livery; ResetPreviewPage does not restore
    // this field.
    carPreviewLivery = -1;
}

bool SMenuPage::TransitionStep(float dt)
{
    if (poppingIn)
    {
        transitionTime += dt;
        if (transitionTime > MENU_TRANSITION_TIME)
        {
            transitionTime = MENU_TRANSITION_TIME;
            poppingIn = false;
        }
        // Scales 0 to 0.25 seconds to an alpha of 0 to 1; 0.125 gives 0.5.
        alpha = 4.0f * transitionTime;
        return true;
    }
    if (leaving)
    {
        transitionTime -= dt;
        alpha = 4.0f * transitionTime;
        if (transitionTime < 0.0f)
        {
            leaving = false;
            Unload();
        }
        return true;
    }
    return false;
}

SMenuItem* SMenuPage::AppendItem()
{
    if (itemCount >= MENU_PAGE_ITEMS)
        return nullptr;
    SMenuItem* item = &items[itemCount++];
    item->Reset();
    return item;
}

bool PushPage(CMenuControl* control, SMenuPage* page, int32_t mode)
{
    if (!control || !page || control->stackDepth >= MENU_STACK_SIZE)
        return false;
    // The depth was checked above, so the push below cannot write past the array.
    control->displaySlots[1 - control->activeSlot] = page;
    control->pageStack[control->stackDepth++] = page;
    page->Enter(mode);
    return true;
}

void PopPage(CMenuControl* control)
{
    if (!control || control->stackDepth <= 0)
        return;
    control->stackDepth -= 1;
    const int32_t inactive = 1 - control->activeSlot;
    if (control->stackDepth == 0)
    {
        // With no page left underneath, the inactive slot is emptied, so the next flip shows
        // nothing.
        control->displaySlots[inactive] = nullptr;
        return;
    }
    SMenuPage* top = control->pageStack[control->stackDepth - 1];
    control->displaySlots[inactive] = top;
    if (top->loaded)
        top->Unload();
    top->Enter(1);
}

bool PopToPage(CMenuControl* control, int32_t index)
{
    if (!control || index < 0 || index >= control->stackDepth || !control->pageStack[index])
        return false;
    SMenuPage* page = control->pageStack[index];
    // Index 1 of a depth of 4 leaves a depth of 2; the dropped pages are neither unloaded nor
    // deleted here.
    control->stackDepth = index + 1;
    control->displaySlots[1 - control->activeSlot] = page;
    if (page->loaded)
    {
        // The page on screen: it re-enters in place, ending in the active slot.
        control->displaySlots[control->activeSlot] = nullptr;
        page->Unload();
    }
    page->Enter(1);
    return true;
}
