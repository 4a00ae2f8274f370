/*
 * Loads track and car pictures on worker threads and hands the finished sprites to the pages. A
 * loader method runs twice: the first call, on the main thread, takes the layer's Busy flag, sets
 * the loading flag and starts a thread; that thread calls the same method again and does the
 * loading. Busy lets one worker run at a time, across both sets, and the worker clears it last.
 * Unloading waits for Busy and joins the threads before it frees anything. FollowCarPreview marks
 * slots for loading, and ShowCarPreview picks up the results.
 */
#include "game/menu/MenuPreviews.h"

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeImpl.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"

#include <cstdio>

namespace
{

// The layer for the length of a call; a worker holds it while it runs.
class CLayerRef
{
public:
    CLayerRef() : Hge(HGE_Impl::GetInstance()) {}
    ~CLayerRef() { Hge->Release(); }
    CLayerRef(const CLayerRef&) = delete;
    CLayerRef& operator=(const CLayerRef&) = delete;
    HGE_Impl* const Hge;
};

// Waits until no picture worker runs, then takes the flag for a new one.
void AcquireBusy(HGE_Impl* hge)
{
    bool expected = false;
    // The weak exchange may fail even when the flag is free, and a failure overwrites expected
    // with the value it saw, so expected is reset before each retry. Acquire pairs with the
    // release store that ends a worker, making its writes visible here.
    while (!hge->Busy.compare_exchange_weak(expected, true, std::memory_order_acquire))
    {
        expected = false;
        std::this_thread::yield();
    }
}

void WaitUntilIdle(HGE_Impl* hge)
{
    while (hge->Busy.load(std::memory_order_acquire))
        std::this_thread::yield();
}

void Join(std::thread& worker)
{
    // Joining a thread that was never started, or was already joined, is an error, hence the test.
    if (worker.joinable())
        worker.join();
}

void FreeTexture(HGE* hge, HTEXTURE& tex)
{
    if (tex)
        hge->Texture_Free(tex);
    tex = 0;
}

void DeleteSprite(HGE_Animation*& sprite)
{
    if (sprite)
        sprite->Delete();
    sprite = nullptr;
}

// "<PATH_GRAPHICS>\Interface\<name>"; 0 when the path does not fit or the
// picture cannot be made.
template <class... Args> HTEXTURE LoadPicture(HGE* hge, const char* format, Args... args)
{
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[512];
    // A result of at least the buffer size means the path was cut short, so no load is tried with
    // it.
    if (!graphics || std::snprintf(path, sizeof path, format, graphics, args...) >= int(sizeof path))
        return 0;
    return hge->Texture_Load(path);
}

HGE_Animation* MakePicture(HTEXTURE tex, float w, float h)
{
    return new HGE_Animation(tex, 1, 0.0f, 0.0f, 0.0f, w, h); // hot spot (0, 0)
}

const char* MiniatureName(const SGarageEntry* entry)
{
    // Null for an empty slot or an entry without a car; the caller then loads no texture.
    return entry && entry->car ? entry->car->MiniatureName : nullptr;
}

} // namespace

void TrackPreviewThreadProc(SMenuPage* page)
{
    page->LoadTrackPreviews();
}

void CarPreviewThreadProc(SMenuPage* page)
{
    page->LoadCarPreviews();
}

SMenuPage::~SMenuPage()
{
    // A worker may still be writing this page's pictures: free them after it.
    Join(trackWorker);
    Join(carWorker);
    bool held = false;
    for (int i = 0; i < 3; ++i)
        held |= previewSprites[i] || previewTextures[i];
    for (const SCarPreviewSlot& s : carPreviews)
        held |= s.sprite || s.texture;
    // A page that holds no pictures skips the unload and its wait for the layer.
    if (held)
        UnloadPreviews();
}

void SMenuPage::LoadTrackPreviews()
{
    CLayerRef layer;
    HGE_Impl* hge = layer.Hge;
    if (!previewsLoading.load(std::memory_order_acquire))
    {
        // Assigning to a std::thread that is still joinable would terminate the program, so the
        // old one is joined first.
        Join(trackWorker); // the last one has ended: it cleared its running flag
        AcquireBusy(hge);
        previewsLoaded.store(false);
        // Set before the thread starts: the worker tests this same flag to reach the loading part
        // below.
        previewsLoading.store(true);
        trackWorker = std::thread(TrackPreviewThreadProc, this);
        return;
    }
    // Read once, so the texture and sprite steps for the icon agree on whether it is wanted.
    const bool icon = previewIconRequested.load();
    if (icon)
    {
        FreeTexture(hge, previewTextures[2]);
        previewTextures[2] = LoadPicture(hge, "%s\\Interface\\%s", previewNames[2]);
    }
    for (int i = 0; i < 2; ++i)
    {
        FreeTexture(hge, previewTextures[i]);
        previewTextures[i] = LoadPicture(hge, "%s\\Interface\\%s", previewNames[i]);
    }
    for (int i = 0; i < 2; ++i)
    {
        DeleteSprite(previewSprites[i]);
        previewSprites[i] = MakePicture(previewTextures[i], TRACK_PREVIEW_WIDTH, TRACK_PREVIEW_HEIGHT);
    }
    if (icon)
    {
        DeleteSprite(previewSprites[2]);
        previewSprites[2] = MakePicture(previewTextures[2], TRACK_ICON_SIDE, TRACK_ICON_SIDE);
    }
    previewsLoading.store(false);
    previewIconRequested.store(false);
    // Published after the sprites are in place, so a reader that sees it set with acquire also
    // sees them.
    previewsLoaded.store(true, std::memory_order_release);
    hge->Busy.store(false, std::memory_order_release); // the worker's last write
}

void SMenuPage::LoadCarPreviews()
{
    CLayerRef layer;
    HGE_Impl* hge = layer.Hge;
    if (!carPreviewsLoading.load(std::memory_order_acquire))
    {
        Join(carWorker);
        AcquireBusy(hge);
        carPreviewsLoading.store(true);
        carWorker = std::thread(CarPreviewThreadProc, this);
        return;
    }
    for (int32_t slot = 0; slot < MENU_CAR_PREVIEW_SLOTS; ++slot)
    {
        SCarPreviewSlot& s = carPreviews[slot];
        // Slots nobody asked for keep the picture they have.
        if (!s.requested.load(std::memory_order_acquire))
            continue;
        const bool large = slot == MENU_CAR_PREVIEW_LARGE;
        // The variant flag forces livery 0, otherwise the entry's selection counts, but an
        // explicit carPreviewLivery overrides both for the large slot. With livery 3 and a
        // miniature name of "x", slot 2 loads x_3.png and slot 8 loads x_3_B.png.
        int32_t livery = carPreviewVariant ? 0 : s.entry ? s.entry->selectedLivery : 0;
        if (large && carPreviewLivery != -1)
            livery = carPreviewLivery;
        // This also zeroes the handle, so a slot without a name gets a sprite with no texture.
        FreeTexture(hge, s.texture);
        if (const char* name = MiniatureName(s.entry))
            s.texture = LoadPicture(
                hge, large ? "%s\\Interface\\Garage\\%s_%i_B.png" : "%s\\Interface\\Garage\\%s_%i.png", name,
                livery);
        DeleteSprite(s.sprite);
        s.sprite = large ? MakePicture(s.texture, CAR_PREVIEW_LARGE_WIDTH, CAR_PREVIEW_LARGE_HEIGHT)
                         : MakePicture(s.texture, CAR_PREVIEW_WIDTH, CAR_PREVIEW_HEIGHT);
        s.requested.store(false);
        // Set slot by slot, so a finished picture can be shown while the rest still load.
        s.loaded.store(true, std::memory_order_release);
    }
    carPreviewsLoading.store(false);
    hge->Busy.store(false, std::memory_order_release);
}

void SMenuPage::UnloadPreviews()
{
    CLayerRef layer;
    HGE_Impl* hge = layer.Hge;
    // Busy belongs to the layer, not the page, so this also waits for a worker started by another
    // page.
    WaitUntilIdle(hge);
    Join(trackWorker);
    Join(carWorker);
    for (int i = 0; i < 3; ++i)
    {
        // The sprite goes before the texture it draws from.
        DeleteSprite(previewSprites[i]);
        FreeTexture(hge, previewTextures[i]);
    }
    for (SCarPreviewSlot& s : carPreviews)
    {
        DeleteSprite(s.sprite);
        FreeTexture(hge, s.texture);
    }
}

void UnloadPreviewPage(SMenuPage& page)
{
    page.UnloadPreviews();
    page.loaded = false;
    if (page.owner)
        page.owner->activeSlot = 1 - page.owner->activeSlot;
}

bool EndPreviewPageLeave(SMenuPage& page, float dt)
{
    // Looks one step ahead: with 0.01 left and a step of 0.016 the leave ends here, while with
    // 0.02 left TransitionStep continues the fade.
    if (!(page.leaving && !page.poppingIn && page.transitionTime - dt < 0.0f))
        return false;
    page.leaving = false;
    page.alpha = 0.0f;
    page.transitionTime = 0.0f;
    page.Unload();
    // Done after Unload, because Unload flips activeSlot and the slot to empty is the one that is
    // active afterwards.
    if (page.owner && page.owner->raceRequested)
        page.owner->displaySlots[page.owner->activeSlot] = nullptr;
    return true;
}

void ResetPreviewPage(SMenuPage& page)
{
    // Comes first because a running worker still reads the names and writes the flags reset below.
    page.UnloadPreviews();
    for (auto& name : page.previewNames)
        name[0] = 0;
    page.previewsLoaded = false;
    page.previewsLoading = false;
    page.previewIconRequested = false;
    page.previewRace = nullptr;
    for (SCarPreviewSlot& slot : page.carPreviews)
    {
        slot.entry = nullptr;
        slot.loaded = false;
        slot.requested = false;
    }
    page.carPreviewsLoading = false;
    page.carPreviewVariant = false;
}

bool FollowCarPreview(SCarPreviewSlot& slot, SGarageEntry* entry, bool loading, bool& requested)
{
    // Returns true even while a load blocks the change; the slot is left untouched, so a later
    // call tries again.
    if (slot.entry == entry)
        return false;
    if (!loading)
    {
        slot.loaded = false;
        slot.entry = entry;
        slot.requested = entry != nullptr;
        // Or-ed in, so one flag can gather the answers of several slots. A null entry empties the
        // slot without asking for a load.
        requested |= entry != nullptr;
    }
    return true;
}

void ShowCarPreview(SMenuItem& item, const SCarPreviewSlot& slot)
{
    // Acquire pairs with the worker's release store, so the sprite read below is the finished one.
    if (!slot.loaded.load(std::memory_order_acquire))
        return;
    item.sprite = slot.sprite;
    item.visible = true;
    // Covers 3% of the remaining distance to 1 per call: 0, 0.03, 0.0591 and so on. The speed
    // therefore depends on how often this is called.
    item.downColour[3] += (1.0f - item.downColour[3]) * 0.03f;
}
