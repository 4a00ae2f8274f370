#pragma once
#include <cstdint>

#include "engine/render/Hge.h"
#include "game/menu/MenuPage.h"

class HGE_Animation;

enum EMessageBoxType : int32_t
{
    BOX_OK = 0,
    BOX_OKCANCEL = 1,
    BOX_SMALL_OK = 2,
    BOX_SMALL_OKCANCEL = 3,
    BOX_PICTURE = 4, // pictures fitted into 484 by 238
    BOX_CANCEL = 5,
    BOX_SMALL_CANCEL = 6,
    BOX_NOBUTTONS = 7, // closed by its opener
};

constexpr int32_t MESSAGE_BOX_OK = 0;
constexpr int32_t MESSAGE_BOX_CANCEL = 1;

// Called after the box has closed, so it may open the next box.
using MessageBoxCallback = void (*)(int32_t button, void* arg);

constexpr int32_t MESSAGE_BOX_TITLE_SIZE = 128;
constexpr int32_t MESSAGE_BOX_BODY_SIZE = 1024;
// Shared by every menu entity: only one shows boxes at a time.
extern char g_MessageBoxTitle[MESSAGE_BOX_TITLE_SIZE];
extern char g_MessageBoxBody[MESSAGE_BOX_BODY_SIZE];

// Opens (or replaces) the control's box. The picture and the textures the
// caller recorded for it (rewardTexture, and messageBoxPicture2 with
// rewardTexture2) belong to the box from now on. Nothing happens when the
// control has no box page.
void ShowMessageBox(CMenuControl* control, const char* title, const char* body, EMessageBoxType type,
                    HGE_Animation* picture, MessageBoxCallback callback, void* callbackArg, bool waiting);

// On OK the page (the argument) starts leaving.
void QuitGameCallback(int32_t button, void* page);
// On OK online play is shut down and the page leaves to its pending tab.
void LeaveMultiplayerToTabCallback(int32_t button, void* page);

// The box page, in the control's third display slot.
struct SMessageBox : SMenuPage
{
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // Frees what an open box showed before a replacement, keeping anything
    // the new request hands over again.
    void ReleaseReplacedPictures();

    int32_t okItem = -1;
    int32_t cancelItem = -1; // -1 when the type has none
    // What the box took over at its last Enter: freed on Unload or replacement.
    HGE_Animation* shownPictures[2] = {};
    HTEXTURE shownTextures[2] = {};
};
