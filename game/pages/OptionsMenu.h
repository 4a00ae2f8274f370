#pragma once
#include <cstdint>

#include "engine/render/Hge.h"
#include "game/data/Profile.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

class CGameData;
class HGE_Animation;

constexpr int32_t OPTIONS_SPRITES = 12;
constexpr int32_t OPTIONS_TABS = 4;
constexpr int32_t OPTIONS_LANGUAGES = 7;
constexpr int32_t OPTIONS_QUICK_CHATS = 4;
constexpr int32_t OPTIONS_TEXT_LIMIT = 96; // the text entry's limit: 95 characters
constexpr int32_t BINDING_NAME_SIZE = 128; // each half of a row's name record
constexpr int32_t JOYSTICK_NAME_SHOWN = 20;

// The tabs, by the selection word.
enum EOptionsTab : int32_t
{
    OPTIONS_TAB_GAMEPLAY,
    OPTIONS_TAB_CONTROLS,
    OPTIONS_TAB_AUDIO,
    OPTIONS_TAB_CREDITS,
};

// The gameplay tab's choice pairs in the order clicks are handled.
enum EOptionsPair : int32_t
{
    PAIR_CAMERA,
    PAIR_RACING_LINE,
    PAIR_BEND_INDICATORS,
    PAIR_CIRCLE,
    PAIR_GRAPHICS,
    PAIR_SPEED,
    PAIR_EXTENDED,
    PAIR_WINDOWED,
    OPTIONS_PAIRS,
};

enum EOptionsVolume : int32_t
{
    VOLUME_MUSIC,
    VOLUME_EFFECTS,
    VOLUME_BOOST,
    OPTIONS_VOLUMES,
};

// Option word bits the page owns; the others belong to other pages.
constexpr uint32_t OPTION_PERFORMANCE = 0x80000000u;
constexpr uint32_t OPTION_MILES = 0x40000000u;

// A volume one step of a tenth lower (direction < 0) or higher, kept within
// 0 to 1. The value is first brought to the nearest tenth, so repeated steps
// never drift and a step and its undo give back the very same float.
float StepVolume(float volume, int32_t direction);
// The language one lower (6 below 0) or one higher (0 past 6).
int32_t StepLanguage(int32_t language, int32_t direction);

// The capture rules of the binding table: what an input captured for a row
// does to the block. True when the table changed.
bool ApplyCapturedInput(SProfileBlock& block, int32_t row, uint32_t device, uint32_t kind, uint32_t code);

// The settings page of both menus: gameplay, controls, audio and (front end
// only) credits tabs over the profile's settings block, with a restore
// point taken at each Enter (CGameData::ProfileSnapshot).
struct SOptionsMenu : SMenuPage
{
    SOptionsMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // The audio settings into effect and into the audio tab's items.
    void ApplyAudioSettings();
    // The 28 binding names, the controller header's frame (OptionsBindings.cpp).
    void UpdateBindingNames();

    // Item indices Enter records; -1 for an item the page does not have.
    int32_t okItem = -1;
    int32_t firstGameplayItem = 0, firstControlsItem = 0, firstAudioItem = 0, firstControllerItem = 0;
    int32_t tabPanelItem = 0, tabHighlightItem = 0, itemsBeforeTabBar = 0;
    int32_t nameField = -1;
    int32_t quickFields[OPTIONS_QUICK_CHATS] = {};
    int32_t pairLeft[OPTIONS_PAIRS] = {}, pairRight[OPTIONS_PAIRS] = {};
    int32_t languageLabel = -1, languageBox = -1, languageName = -1, languageLeft = -1, languageRight = -1;
    int32_t volumeFill[OPTIONS_VOLUMES] = {};
    int32_t volumeLeft[OPTIONS_VOLUMES] = {}, volumeRight[OPTIONS_VOLUMES] = {};
    int32_t musicToggle = -1;
    int32_t tabs[OPTIONS_TABS] = {};
    // Controls tab.
    int32_t keyboardBinding[PROFILE_BINDING_ROWS] = {}, joystickBinding[PROFILE_BINDING_ROWS] = {};
    int32_t keyboardHeader = -1, controllerHeader = -1;
    int32_t refreshIcon = -1, controllerLeft = -1, controllerRight = -1, joystickNameItem = -1;
    int32_t reboundRow = -1; // the row waiting for an input

    HTEXTURE optionsTexture = 0;
    HGE_Animation* optionSprites[OPTIONS_SPRITES] = {};

    // The page's bounded copies of what its fields show.
    char playerName[PROFILE_TEXT_SIZE] = {};
    char quickChat[OPTIONS_QUICK_CHATS][PROFILE_TEXT_SIZE] = {};
    char bindingNames[PROFILE_BINDING_ROWS][2 * BINDING_NAME_SIZE] = {};
    char joystickName[JOYSTICK_NAME_SHOWN + 1] = {};
    SStringEntry playerNameText = {};
    SStringEntry quickChatTexts[OPTIONS_QUICK_CHATS] = {};
    SStringEntry bindingTexts[PROFILE_BINDING_ROWS][2] = {};
    SStringEntry joystickNameText = {};
    SStringEntry languageText = {}; // the current language's name record, copied each step

private:
    // A choice button of the options texture, 254 by 26, not yet a toggle.
    int32_t AppendChoice(float x, float y, SStringEntry* text, bool shown);
    void BuildGameplayTab(CGameData& data);
    void BuildControlsTab();
    void BuildControllerGroup();
    void BuildAudioTab();
    void BuildTabs();
    void SetFocusLinks();
    // Update's parts.
    bool HandleButtons(CGameData& data);
    void HandleTabs();
    void HandlePairs();
    void HandleQuickChats(CGameData& data);
    void HandleBindingClicks();
    void WriteChoices(CGameData& data);
    void ShowLanguageName(const CGameData& data);
    void CompleteCapture(CGameData& data);
    // Controller selection: the refresh icon, the arrows.
    void RestartInput();
    void RefreshControllers();
    void StepController(CGameData& data, int32_t direction);
    void ShowJoystickName();
    void ChangeLanguage(CGameData& data, int32_t language);
    bool InRace() const;
    bool cameraChanged = false;
    float leaveTime = 0.0f;
};

// The "CANCELOPTIONS" box's callback: on OK the block goes back to the
// restore point (the pad's bindings to their defaults) and the page leaves.
void CancelOptionsCallback(int32_t button, void* page);
