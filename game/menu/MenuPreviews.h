#pragma once

struct SCarPreviewSlot;
struct SGarageEntry;
struct SMenuItem;
struct SMenuPage;

// Thread entries of the picture workers: each runs the page's loader body.
void TrackPreviewThreadProc(SMenuPage* page);
void CarPreviewThreadProc(SMenuPage* page);

// The unload shared by the pages that show previews: waits for their
// pictures, frees them, clears loaded and flips the owner's active slot.
void UnloadPreviewPage(SMenuPage& page);

// The end of a preview page's leave, checked before its transition step:
// once this step would fade it past nothing the page is hidden and unloaded,
// and while a race is handed over the owner's active slot shows nothing
// either. True when the leave ended (the step is then over).
bool EndPreviewPageLeave(SMenuPage& page, float dt);

// Both preview sets freed and emptied (names, flags, slots), as a page's
// Enter starts them.
void ResetPreviewPage(SMenuPage& page);

// Sprite sizes of the preview pictures.
constexpr float TRACK_PREVIEW_WIDTH = 570.0f, TRACK_PREVIEW_HEIGHT = 328.0f;
constexpr float TRACK_ICON_SIDE = 64.0f;
constexpr float CAR_PREVIEW_WIDTH = 160.0f, CAR_PREVIEW_HEIGHT = 80.0f;
constexpr float CAR_PREVIEW_LARGE_WIDTH = 592.0f, CAR_PREVIEW_LARGE_HEIGHT = 296.0f;

// Points a car picture slot at the entry its cell now shows; while a car
// load runs (loading) the change waits. True when the slot did not hold the
// entry yet; requested is set when the change wants a load.
bool FollowCarPreview(SCarPreviewSlot& slot, SGarageEntry* entry, bool loading, bool& requested);
// Once the slot's picture is loaded: into the item, shown, fading in.
void ShowCarPreview(SMenuItem& item, const SCarPreviewSlot& slot);
