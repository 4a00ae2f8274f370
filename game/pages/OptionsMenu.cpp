/*
 * Builds and runs the options page with its gameplay, controls, audio and credits tabs. Enter
 * appends the items of all tabs in one run and records where each tab begins; HandleTabs then
 * switches tabs by showing and hiding these index ranges, so the order of the build calls matters.
 * Update turns clicks into changes of the profile block itself, and the settings take effect from
 * there. OK therefore only has to leave, while Back compares the block with the snapshot Enter
 * took last and, once confirmed, CancelOptionsCallback copies the snapshot back. A language change
 * saves the profile, reloads the game data and builds the whole page anew.
 */
#include "game/pages/OptionsMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/Settings.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/PageMovie.h"
#include "game/menu/TabBar.h"
#include "game/pages/PageFrame.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "platform/os/CodePage.h"
#include "platform/os/UserFolder.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t SOUND_CHOICE = 0x12340009;
constexpr int32_t SOUND_ARROW = 0x12340000;
constexpr int32_t SOUND_ARROW_HOVER = 0x12340004;
constexpr int32_t SOUND_TAB = 0x12340007;
constexpr int32_t SOUND_TAB_CHANGE = 0x1234000D;
// A profile value of 0.8 reaches the sound manager as 0.6.
constexpr float EFFECTS_SHARE = 0.75f;
constexpr float MOVIE_CROSS_FADE = 0.25f; // the effects group plays below the music

// Sprites of the options texture.
enum EOptionsSprite : int32_t
{
    // These values index SPRITE_RECTS and optionSprites. The controls tab's source repeats some of
    // them as constants of its own, so inserting a value in the middle means changing the table
    // and those constants too.
    SPRITE_TAB_PANEL,
    SPRITE_TAB_HIGHLIGHT,
    SPRITE_FIELD,
    SPRITE_WIDE_PLATE,
    SPRITE_LABEL_PLATE,
    SPRITE_CHOICE,
    SPRITE_KEYBOARD_HEADER,
    SPRITE_CONTROLLER_HEADER,
    SPRITE_REFRESH,
    SPRITE_CHECK_BOX,
    SPRITE_SLIDER_FILL,
    SPRITE_SLIDER_TRACK,
};

// Where a sprite lies in the options texture, in pixels, and how many frames its animation has. A
// trimmed sprite gets the Trim flag when Enter creates it.
struct SSpriteRect
{
    float x, y, w, h;
    int32_t frames;
    bool trimmed;
};
constexpr SSpriteRect SPRITE_RECTS[OPTIONS_SPRITES] = {
    {0, 354, 189, 451, 2, true}, {618, 62, 170, 26, 2, false}, {254, 194, 508, 32, 1, false},
    {0, 0, 762, 30, 2, true},    {0, 92, 254, 26, 1, false},   {0, 127, 264, 27, 3, true},
    {0, 230, 264, 52, 2, false}, {0, 292, 264, 52, 3, false},  {634, 230, 24, 18, 3, false},
    {540, 62, 26, 18, 2, true},  {2, 62, 168, 12, 1, false},   {178, 62, 168, 12, 1, false},
};

// One two-way setting on the gameplay tab: its height on the page and the text ids of its label
// and its two choices.
struct SPairRow
{
    float y;
    const char *label, *left, *right;
};
// Ordered by the PAIR_ values and not by height: the camera comes first at 324, although graphics
// stands above it at 204.
constexpr SPairRow PAIR_ROWS[OPTIONS_PAIRS] = {
    {324, "OPT_GP_CAMERA", "OPT_GP_CAMERA_FIXED", "OPT_GP_CAMERA_ROTATING"},
    {354, "OPT_GP_RACINGLINE", "OPT_SHOW", "OPT_HIDE"},
    {384, "OPT_GP_BENDINDICATORS", "OPT_SHOW", "OPT_HIDE"},
    {414, "OPT_GP_CIRCLE", "OPT_SHOW", "OPT_HIDE"},
    {204, "OPT_GP_GRAPHICS", "OPT_GP_GRAPHICS_QUALITY", "OPT_GP_GRAPHICS_PERFORMANCE"},
    {294, "OPT_GP_SPEEDDISPLAY", "OPT_GP_SPEEDDISPLAY_KMH", "OPT_GP_SPEEDDISPLAY_MPH"},
    {264, "OPT_GP_EXTENDED", "OPT_GP_EXTENDED_OFF", "OPT_GP_EXTENDED_ON"},
    {234, "OPT_GP_WINDOWED", "OPT_GP_WINDOWED_OFF", "OPT_GP_WINDOWED_ON"},
};
constexpr float QUICK_CHAT_Y[OPTIONS_QUICK_CHATS] = {444, 474, 504, 534};
constexpr float VOLUME_Y[OPTIONS_VOLUMES] = {174, 204, 234};
constexpr const char* VOLUME_LABELS[OPTIONS_VOLUMES] = {"OPT_AU_MUSIC", "OPT_AU_SFX", "OPT_AU_BOOST"};
constexpr const char* TAB_TEXTS[OPTIONS_TABS] = {"OPT_GAMEPLAY", "OPT_CONTROLS", "OPT_AUDIO", "OPT_CREDITS"};

// Text colours of the tabs as fractions of 255. The current tab has its own red, green and blue;
// the two values below are greys used for all three channels.
constexpr float TAB_CURRENT[3] = {190.0f / 255.0f, 89.0f / 255.0f, 45.0f / 255.0f};
constexpr float TAB_HIGHLIGHTED = 221.0f / 255.0f;
constexpr float TAB_OTHER = 136.0f / 255.0f;

// Null when there is no such entity or it is of another type.
CGameControl* FindRace()
{
    return dynamic_cast<CGameControl*>(GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL));
}

// Whether the left choice of a pair holds for the block.
bool LeftHolds(const SProfileBlock& block, int32_t pair)
{
    // Must mirror WritePair case by case. WriteChoices writes every pair back on each ordinary
    // update, so a mismatch would change settings just by opening the page. The sense differs
    // between settings: the left choice means 0 for the camera but 1 for the racing line.
    switch (pair)
    {
    case PAIR_CAMERA:
        return block.cameraOption == 0;
    case PAIR_RACING_LINE:
        return block.racingLine == 1;
    case PAIR_BEND_INDICATORS:
        return block.bendIndicators == 1;
    case PAIR_CIRCLE:
        return block.circle == 1;
    case PAIR_GRAPHICS:
        // A set bit stands for the right choice, here performance.
        return (block.optionWord & OPTION_PERFORMANCE) == 0;
    case PAIR_SPEED:
        return (block.optionWord & OPTION_MILES) == 0;
    case PAIR_EXTENDED:
        return block.extendedView == 0;
    // Stands for PAIR_WINDOWED; a new pair without a case of its own would land here as well.
    default:
        return block.windowed == 0;
    }
}

// Changes one flag and leaves the rest of the word: clearing bit 1 in 5 gives 4.
void SetBit(uint32_t& word, uint32_t bit, bool on)
{
    word = on ? word | bit : word & ~bit;
}

// Writes a pair's setting from whether its left choice is pressed.
void WritePair(SProfileBlock& block, int32_t pair, bool leftDown)
{
    switch (pair)
    {
    case PAIR_CAMERA:
        block.cameraOption = leftDown ? 0 : 1;
        break;
    case PAIR_RACING_LINE:
        block.racingLine = leftDown ? 1 : 0;
        break;
    case PAIR_BEND_INDICATORS:
        block.bendIndicators = leftDown ? 1 : 0;
        break;
    case PAIR_CIRCLE:
        block.circle = leftDown ? 1 : 0;
        break;
    case PAIR_GRAPHICS:
        SetBit(block.optionWord, OPTION_PERFORMANCE, !leftDown);
        break;
    case PAIR_SPEED:
        SetBit(block.optionWord, OPTION_MILES, !leftDown);
        break;
    case PAIR_EXTENDED:
        block.extendedView = leftDown ? 0 : 1;
        break;
    default:
        block.windowed = leftDown ? 0 : 1;
        break;
    }
}

// Returns a reference into the block, so a caller can step the volume in place. Any value other
// than music or effects selects the boost volume.
float& VolumeOf(SProfileBlock& block, int32_t volume)
{
    return volume == VOLUME_MUSIC     ? block.musicVolume
           : volume == VOLUME_EFFECTS ? block.effectsVolume
                                      : block.boostVolume;
}

// Visibility and enabling go together, so an item of a hidden tab is also disabled.
void Show(SMenuItem& item, bool shown)
{
    item.visible = shown;
    item.enabled = shown;
}

// Takes back a click once it is being handled, so that it is acted on once.
void Release(SMenuItem& item)
{
    item.clicked = false;
    item.pressed = false;
}

// Copies a text into a bounded buffer, always terminated.
void CopyBounded(char* out, size_t size, const char* text, size_t textSize)
{
    // Reads at most textSize characters, so the source needs no terminator, and keeps one place
    // for the terminator of the copy: ten characters into a buffer of 8 give seven and a zero. The
    // size must be at least 1. A null text gives an empty string.
    const size_t length = text ? strnlen(text, std::min(size - 1, textSize)) : 0;
    if (length)
        std::memcpy(out, text, length);
    out[length] = '\0';
}

// Each use is paired with a Release of the returned interface.
HGE* OpenHge()
{
    return CreateHgeInterface(HGE_VERSION);
}

} // namespace

// Works in whole tenths so that repeated steps do not gather rounding errors: 0.3 becomes 3, then
// 4, then 0.4. A value between steps is rounded first, so 0.34 goes down to 0.2. Results stay
// within 0 and 1, and a value that is not finite counts as 0.
float StepVolume(float volume, int32_t direction)
{
    const float tenths = std::isfinite(volume) ? std::round(volume * 10.0f) : 0.0f;
    const float stepped = std::clamp(tenths + (direction < 0 ? -1.0f : 1.0f), 0.0f, 10.0f);
    return stepped / 10.0f;
}

// Wraps at both ends: left from 0 gives the last language, right from the last gives 0.
int32_t StepLanguage(int32_t language, int32_t direction)
{
    if (direction < 0)
        return language - 1 < 0 ? OPTIONS_LANGUAGES - 1 : language - 1;
    return (language + 1) % OPTIONS_LANGUAGES;
}

SOptionsMenu::SOptionsMenu()
{
    InitBase();
}

bool SOptionsMenu::InRace() const
{
    return owner && owner->inRace;
}

// Mode 0 only resets the page and sets its tab name; any other mode loads the graphics and builds
// the page. The numbered steps depend on each other, since the items take their sprites from step
// 1 and the links need the indices of every tab.
void SOptionsMenu::Enter(int32_t mode)
{
    InitBase();
    pageMode = 3;
    tabName = FindPageText("TAB_OPTIONS");
    if (mode == 0)
        return;
    CGameData* data = FindPageGameData();
    if (!data)
        return;

    // 1. The options texture and its sprites.
    if (HGE* hge = OpenHge())
    {
        const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
        char path[512];
        // A texture that is still held is kept, and a path too long for the buffer is not loaded,
        // since snprintf returns the length it would have needed.
        if (!optionsTexture && graphics &&
            std::snprintf(path, sizeof path, "%s\\Interface\\Menu_03.dds", graphics) < int(sizeof path))
            optionsTexture = hge->Texture_Load(path);
        hge->Release();
    }
    for (int32_t i = 0; i < OPTIONS_SPRITES; ++i)
    {
        // Entering again without Unload replaces the sprites instead of losing the old ones.
        if (optionSprites[i])
            optionSprites[i]->Delete();
        const SSpriteRect& r = SPRITE_RECTS[i];
        auto* sprite = new HGE_Animation(optionsTexture, r.frames, 0.0f, r.x, r.y, r.w, r.h);
        sprite->HotX = sprite->HotY = 0.0f;
        if (r.trimmed)
        {
            sprite->Trim = true;
            sprite->SetFrame(0);
        }
        optionSprites[i] = sprite;
    }

    // 2. The background movie of the front end.
    if (owner && !owner->inRace)
        OpenGraphicsMovie(owner, "movie_01.bik", MOVIE_CROSS_FADE);

    // 3. The frame.
    const SPageFrame frame = BuildPageFrame(*this, "OPTIONSBAR", true, data->Profile.block.money);
    okItem = frame.ok;

    // 4. to 6. The tabs' contents.
    firstGameplayItem = itemCount;
    // Every bookmark is the item count before its part is built, so a tab's range ends where the
    // next one begins. A new item must be appended inside its tab's own build call, or it will
    // show with the wrong tab.
    BuildGameplayTab(*data);
    firstControlsItem = itemCount;
    BuildControlsTab();
    // Runs after the headers exist, because it also sets the controller header's frame.
    UpdateBindingNames();
    firstControllerItem = itemCount;
    BuildControllerGroup();
    firstAudioItem = itemCount;
    BuildAudioTab();
    // Needs the fills and the music box just built; it brings them into line with the profile.
    ApplyAudioSettings();

    // 7. The tab column and the links.
    tabPanelItem = itemCount;
    BuildTabs();
    // Comes after all items are appended, since a link to an index not yet known could not be set.
    SetFocusLinks();

    // 8. The breadcrumb.
    itemsBeforeTabBar = itemCount;
    if (owner && !owner->inRace)
        BuildTabBar();

    // 9. The restore point.
    pendingAction = 0;
    // Agrees with the items as built: the gameplay tab's are visible, those of the other tabs
    // hidden.
    pageSelection = OPTIONS_TAB_GAMEPLAY;
    reboundRow = -1;
    cameraChanged = false;
    loaded = true;
    poppingIn = true;
    // The state Back returns to. ChangeLanguage also passes through here, so edits made before a
    // language change can no longer be cancelled.
    data->ProfileSnapshot.block = data->Profile.block;
}

// Appends the gameplay items and presses the choices as the profile holds. The items of the
// language row must stay next to each other, from languageLabel to languageRight, because
// HandleTabs treats them as one range that it keeps hidden in race.
void SOptionsMenu::BuildGameplayTab(CGameData& data)
{
    SProfileBlock& block = data.Profile.block;
    HGE_Font* thin = g_InterfaceFonts[FONT_PROXIMATHIN];
    auto label = [&](float y, const char* id) -> SMenuItem*
    {
        SMenuItem* item = AppendItem();
        if (!item)
            return nullptr;
        item->kind = MENU_ITEM_PICTURE;
        PlacePageItem(*item, 348, y, 250, 28);
        item->sprite = optionSprites[SPRITE_LABEL_PLATE];
        item->text = FindPageText(id);
        item->selectable = false;
        item->visible = true;
        return item;
    };
    // Appends a text field and returns its index, or -1 without an item. The text record must
    // outlive the page's items, which is why the callers pass members.
    auto field = [&](float y, float h, SStringEntry* text) -> int32_t
    {
        SMenuItem* item = AppendItem();
        if (!item)
            return -1;
        item->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*item, 602, y, 510, h);
        item->sprite = optionSprites[SPRITE_FIELD];
        item->normalFrame = item->hoverFrame = item->downFrame = 1;
        item->textOffsetX = 6.0f;
        item->text = text;
        item->visible = item->enabled = item->selectable = true;
        return int32_t(item - items);
    };
    auto choice = [&](float x, float y, const char* id, bool down) -> int32_t
    {
        const int32_t index = AppendChoice(x, y, FindPageText(id), true);
        if (index >= 0)
        {
            items[index].toggle = true;
            items[index].down = down;
        }
        return index;
    };
    // Presses one of the two choices and leaves the other up; HandlePairs keeps it that way
    // afterwards.
    auto pair = [&](int32_t p)
    {
        const SPairRow& row = PAIR_ROWS[p];
        const bool left = LeftHolds(block, p);
        pairLeft[p] = choice(602, row.y, row.left, left);
        pairRight[p] = choice(858, row.y, row.right, !left);
        label(row.y, row.label);
    };

    // A copy of the store's name, as a new profile takes it.
    plat::os::Utf8ToCodePage(plat::store::GetPersonaName() ? plat::store::GetPersonaName() : "", playerName,
                             sizeof playerName, plat::os::CodePageForLanguage(data.LanguageIndex));
    playerNameText = {playerName, thin, 0, 0.5f, 1.0f};
    // The name cannot be edited here: a click on it makes Update open the store's overlay.
    nameField = field(174, 26, &playerNameText);
    label(174, "OPT_GP_PROFILE");
    pair(PAIR_CAMERA);
    pair(PAIR_RACING_LINE);
    pair(PAIR_BEND_INDICATORS);
    for (int32_t q = 0; q < OPTIONS_QUICK_CHATS; ++q)
    {
        // The field shows a working copy. HandleQuickChats writes the profile's text only when the
        // entry ends.
        CopyBounded(quickChat[q], sizeof quickChat[q], block.quickChat[q], sizeof block.quickChat[q]);
        quickChatTexts[q] = {quickChat[q], thin, 0, 0.45f, 1.0f};
        quickFields[q] = field(QUICK_CHAT_Y[q], 24, &quickChatTexts[q]);
        if (quickFields[q] >= 0)
        {
            SMenuItem& item = items[quickFields[q]];
            // Text longer than the field is cut at this rectangle, which is given in page pixels.
            item.clip = true;
            const float rect[4] = {602, QUICK_CHAT_Y[q], 508, 26};
            std::copy(rect, rect + 4, item.clipRect);
        }
        char id[24];
        std::snprintf(id, sizeof id, "OPT_GP_QUICK%i", q + 1);
        label(QUICK_CHAT_Y[q], id);
    }

    // The language row; hidden for good in race.
    const bool frontEnd = !InRace();
    const SMenuSprites* sprites = owner ? &owner->sprites : nullptr;
    if (SMenuItem* item = label(564, "OPT_LANGUAGE"))
    {
        // Item widths are fractions of a page 1280 wide. This plate is 762 wide and not the 250
        // that label gave it, because it runs under the language box and the arrows too.
        item->width = 762.0f / 1280.0f;
        item->textOffsetX = -530.0f;
        Show(*item, frontEnd);
        languageLabel = int32_t(item - items);
    }
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_PICTURE;
        PlacePageItem(*item, 602, 564, 254, 26);
        item->sprite = optionSprites[SPRITE_CHOICE];
        item->selectable = false;
        Show(*item, frontEnd);
        languageBox = int32_t(item - items);
    }
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_TEXT;
        PlacePageItem(*item, 578, 564, 300, 28);
        // Points at a member that ShowLanguageName fills, so the name can change while the item
        // stays.
        item->text = &languageText;
        item->selectable = false;
        Show(*item, frontEnd);
        languageName = int32_t(item - items);
    }
    languageLeft = AppendPageArrow(*this, 606, 558, sprites ? sprites->leftArrowSprite : nullptr, frontEnd);
    languageRight = AppendPageArrow(*this, 814, 558, sprites ? sprites->rightArrowSprite : nullptr, frontEnd);
    // These pairs are appended after the language row although they stand above it on the page, so
    // they fall outside its index range.
    pair(PAIR_CIRCLE);
    pair(PAIR_GRAPHICS);
    pair(PAIR_SPEED);
    pair(PAIR_EXTENDED);
    pair(PAIR_WINDOWED);
}

// Shared by the two-way settings and the binding rows. It does not make the button a toggle: the
// pairs add that themselves, while a binding row only reports clicks. Returns -1 when there is no
// item to be had.
int32_t SOptionsMenu::AppendChoice(float x, float y, SStringEntry* text, bool shown)
{
    SMenuItem* item = AppendItem();
    if (!item)
        return -1;
    item->kind = MENU_ITEM_BUTTON;
    PlacePageItem(*item, x, y, 254, 26);
    item->sprite = optionSprites[SPRITE_CHOICE];
    item->hoverFrame = 1;
    item->downFrame = 2;
    item->stateColours = true;
    item->textOffsetY = 2.0f;
    item->pressSound = SOUND_CHOICE;
    item->text = text;
    item->selectable = true;
    Show(*item, shown);
    return int32_t(item - items);
}

// Appends the audio items hidden, in passes by kind, and records the indices of the fills, the
// music box and the arrows. ApplyAudioSettings has to follow, since the fills start at full length
// here.
void SOptionsMenu::BuildAudioTab()
{
    const SMenuSprites* sprites = owner ? &owner->sprites : nullptr;
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
        if (SMenuItem* item = AppendItem())
        {
            item->kind = MENU_ITEM_PICTURE;
            PlacePageItem(*item, 348, VOLUME_Y[v], 762, 28);
            item->sprite = optionSprites[SPRITE_WIDE_PLATE];
            item->text = FindPageText(VOLUME_LABELS[v]);
            item->textOffsetX = -530.0f;
            item->selectable = false;
            Show(*item, false);
        }
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
        if (SMenuItem* item = AppendItem())
        {
            item->kind = MENU_ITEM_PICTURE;
            PlacePageItem(*item, 641, VOLUME_Y[v] + 6, 0, 0);
            item->sprite = optionSprites[SPRITE_SLIDER_TRACK];
            item->selectable = false;
            Show(*item, false);
        }
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
    {
        volumeFill[v] = -1;
        if (SMenuItem* item = AppendItem())
        {
            item->kind = MENU_ITEM_PICTURE;
            PlacePageItem(*item, 641, VOLUME_Y[v] + 7, 0, 0);
            item->sprite = optionSprites[SPRITE_SLIDER_FILL];
            const SSpriteRect& r = SPRITE_RECTS[SPRITE_SLIDER_FILL];
            const float full[4] = {r.x, r.y, r.w, r.h};
            // The uncut rectangle is kept beside the one in use, so that each later cut can start
            // from the whole bar.
            std::copy(full, full + 4, item->fullRect);
            std::copy(full, full + 4, item->sourceRect);
            item->keepSpriteRect = false;
            item->selectable = false;
            Show(*item, false);
            volumeFill[v] = int32_t(item - items);
        }
    }
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*item, 1086, 178, 26, 26);
        item->sprite = optionSprites[SPRITE_CHECK_BOX];
        // The box flips its down state on a click, and HandleButtons reads the new state from it.
        item->toggle = true;
        item->downFrame = 1;
        item->text = FindPageText("OPT_AU_RACES");
        item->textOffsetX = -220.0f;
        item->textOffsetY = -2.0f;
        item->wrapText = false;
        // Pressed as the setting holds, so the first click turns it the other way.
        if (const CGameData* data = FindPageGameData())
            item->down = data->Profile.block.musicSwitch != 0;
        item->pressSound = SOUND_ARROW;
        item->hoverSound = SOUND_ARROW_HOVER;
        item->selectable = true;
        Show(*item, false);
        musicToggle = int32_t(item - items);
    }
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
    {
        volumeLeft[v] =
            AppendPageArrow(*this, 606, VOLUME_Y[v] - 4, sprites ? sprites->leftArrowSprite : nullptr, false);
        volumeRight[v] = AppendPageArrow(*this, 810, VOLUME_Y[v] - 4,
                                         sprites ? sprites->rightArrowSprite : nullptr, false);
    }
}

void SOptionsMenu::BuildTabs()
{
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_PICTURE;
        PlacePageItem(*item, 162, 172, 0, 0);
        item->sprite = optionSprites[SPRITE_TAB_PANEL];
        item->selectable = false;
        item->visible = true;
    }
    tabHighlightItem = -1;
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_PICTURE;
        PlacePageItem(*item, 168, 208, 0, 0);
        item->sprite = optionSprites[SPRITE_TAB_HIGHLIGHT];
        item->selectable = false;
        item->visible = true;
        tabHighlightItem = int32_t(item - items);
    }
    // The item about to be appended is the first tab, which thus gets the focus when the page
    // opens.
    focusedItem = itemCount;
    for (int32_t i = 0; i < OPTIONS_TABS; ++i)
    {
        tabs[i] = -1;
        SMenuItem* item = AppendItem();
        if (!item)
            continue;
        item->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*item, 168, 190.0f + 40.0f * i, 170, 26);
        item->textOffsetX = 8.0f;
        // A tab is text alone; the highlight behind the current one is a separate item that
        // HandleTabs moves.
        item->sprite = nullptr;
        item->text = FindPageText(TAB_TEXTS[i]);
        item->pressSound = SOUND_TAB;
        item->selectable = true;
        // The credits tab is left out in race, where the credits run cannot start.
        Show(*item, i != OPTIONS_TAB_CREDITS || !InRace());
        tabs[i] = int32_t(item - items);
    }
}

// Sets where the focus goes from an item for a menu command. Links run one way only, so a way back
// needs a link of its own.
void SOptionsMenu::SetFocusLinks()
{
    auto link = [&](int32_t from, int32_t command, int32_t to)
    {
        // An item that is missing has the index -1; skipping it here lets the calls below stand
        // without tests.
        if (from >= 0 && to >= 0)
            items[from].links[command] = to;
    };
    const int32_t gameplayTab = tabs[OPTIONS_TAB_GAMEPLAY];
    link(backItem, MENU_CMD_DOWN, gameplayTab);
    link(nameField, MENU_CMD_DOWN, pairLeft[PAIR_CAMERA]);
    link(nameField, MENU_CMD_LEFT, gameplayTab);
    for (int32_t p : {PAIR_CAMERA, PAIR_RACING_LINE, PAIR_BEND_INDICATORS})
    {
        link(pairLeft[p], MENU_CMD_LEFT, gameplayTab);
        link(pairLeft[p], MENU_CMD_RIGHT, pairRight[p]);
        link(pairRight[p], MENU_CMD_LEFT, pairLeft[p]);
    }
    for (int32_t q = 0; q < OPTIONS_QUICK_CHATS; ++q)
        link(quickFields[q], MENU_CMD_LEFT, gameplayTab);
    // Joins the circle row between the bend indicators above it (384) and the first quick chat
    // below it (444), since it was appended much later than its neighbours on the page.
    link(pairLeft[PAIR_BEND_INDICATORS], MENU_CMD_DOWN, pairLeft[PAIR_CIRCLE]);
    link(pairRight[PAIR_BEND_INDICATORS], MENU_CMD_DOWN, pairRight[PAIR_CIRCLE]);
    link(pairLeft[PAIR_CIRCLE], MENU_CMD_UP, pairLeft[PAIR_BEND_INDICATORS]);
    link(pairRight[PAIR_CIRCLE], MENU_CMD_UP, pairRight[PAIR_BEND_INDICATORS]);
    link(pairLeft[PAIR_CIRCLE], MENU_CMD_DOWN, quickFields[0]);
    link(pairRight[PAIR_CIRCLE], MENU_CMD_DOWN, quickFields[0]);
    link(quickFields[0], MENU_CMD_UP, pairLeft[PAIR_CIRCLE]);
    link(languageLeft, MENU_CMD_UP, quickFields[0]);
    link(languageRight, MENU_CMD_UP, quickFields[0]);
    link(languageRight, MENU_CMD_RIGHT, okItem);
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
        link(volumeLeft[v], MENU_CMD_LEFT, tabs[OPTIONS_TAB_AUDIO]);
    link(gameplayTab, MENU_CMD_RIGHT, nameField);
    link(tabs[OPTIONS_TAB_AUDIO], MENU_CMD_RIGHT, volumeLeft[VOLUME_MUSIC]);
    for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
    {
        link(keyboardBinding[r], MENU_CMD_LEFT, tabs[OPTIONS_TAB_CONTROLS]);
        link(keyboardBinding[r], MENU_CMD_RIGHT, joystickBinding[r]);
        link(joystickBinding[r], MENU_CMD_LEFT, keyboardBinding[r]);
        link(joystickBinding[r], MENU_CMD_RIGHT, okItem);
    }
    // From the controller group, down leads to the first row of the pad column beneath it.
    for (int32_t i : {refreshIcon, controllerLeft, controllerRight})
        link(i, MENU_CMD_DOWN, joystickBinding[0]);
    link(controllerLeft, MENU_CMD_RIGHT, controllerRight);
    link(controllerRight, MENU_CMD_LEFT, controllerLeft);
}

// Brings the page and the sound into line with the profile. It is called after the page is built,
// after each change of sound and after a cancel, so it must give the right result however often it
// runs.
void SOptionsMenu::ApplyAudioSettings()
{
    CGameData* data = FindPageGameData();
    if (!data)
        return;
    SProfileBlock& block = data->Profile.block;
    CSoundManagerPC* sound = GetSoundManager();
    if (musicToggle >= 0)
        items[musicToggle].normalFrame = block.musicSwitch ? 1 : 0;
    // The switch starts or stops music only in race; in the front end it just changes the setting.
    if (InRace() && sound)
    {
        if (block.musicSwitch)
            sound->PlayMusic(0);
        else
            sound->StopMusic(0);
    }
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
        if (volumeFill[v] >= 0)
        {
            SMenuItem& fill = items[volumeFill[v]];
            // Starts from the full rectangle each time, so repeated calls do not shorten the bar
            // further: at volume 0.5 a bar of 168 shows 84. A volume outside 0 to 1 is held to
            // that range for drawing.
            std::copy(fill.fullRect, fill.fullRect + 4, fill.sourceRect);
            fill.sourceRect[2] = fill.fullRect[2] * std::clamp(VolumeOf(block, v), 0.0f, 1.0f);
            fill.keepSpriteRect = false;
        }
    if (sound)
    {
        sound->MusicVolume = block.musicVolume;
        sound->EffectsVolume = block.effectsVolume * EFFECTS_SHARE;
    }
    // The cars of a running race work out their engine volume anew.
    if (InRace())
        if (CGameControl* race = FindRace())
        {
            CVehicle* cars = race->GetCars();
            for (int32_t i = 0; cars && i < race->GetCarCount(); ++i)
                cars[i].UpdateEngineVolume();
        }
}

// Frees the graphics and hands over to the owner's other display slot. Nulling the pointers and
// the texture handle makes a second call harmless for them, but the slot switches on each call,
// which ChangeLanguage has to undo.
void SOptionsMenu::Unload()
{
    for (HGE_Animation*& sprite : optionSprites)
    {
        if (sprite)
            sprite->Delete();
        sprite = nullptr;
    }
    if (optionsTexture)
        if (HGE* hge = OpenHge())
        {
            hge->Texture_Free(optionsTexture);
            hge->Release();
        }
    optionsTexture = 0;
    loaded = false;
    if (!owner)
        return;
    // Switches between slots 0 and 1.
    owner->activeSlot = 1 - owner->activeSlot;
    if (!owner->inRace && owner->raceRequested)
    {
        // The credits run takes over the screen: the page's movie is done.
        if (owner->currentMovie >= 0 && owner->currentMovie < MENU_MOVIE_SLOTS)
            owner->movieStarted[owner->currentMovie] = false;
        owner->currentMovie = -1;
    }
}

// One step of the page: the transition first, then buttons, tabs and fields, then the write-back
// into the profile. A step in which the page moves or leaves stops early.
void SOptionsMenu::Update(float dt, bool focused)
{
    // Kept from before the call, because the transition step can end the leave; the change from
    // leaving to not leaving is the only sign of it.
    const bool wasLeaving = leaving;
    const bool transition = PageTransitionStep(*this, leaveTime, dt);
    if (wasLeaving && !leaving)
    {
        // The leave ended and the page unloaded; into the credits run the
        // slot is given up.
        if (owner && owner->raceRequested)
            owner->displaySlots[owner->activeSlot] = nullptr;
        return;
    }
    CGameData* data = FindPageGameData();
    if (!data || !loaded)
        return;
    if (transition)
    {
        // No clicks are handled while the page moves, but a capture that has received its input is
        // still completed.
        ShowLanguageName(*data);
        CompleteCapture(*data);
        return;
    }
    if (focused && owner)
    {
        // The back command becomes a click on the back item, so both take the same way through
        // HandleButtons. During text entry it does not leave the page. The command is used up in
        // either case.
        if (owner->menuCommand == MENU_CMD_BACK && !owner->textEntryActive && backItem >= 0)
            items[backItem].clicked = true;
        owner->menuCommand = 0;
    }
    // True means that a language arrow was taken and the page may have been built anew, so the
    // rest of this step is dropped.
    if (HandleButtons(*data))
        return;
    HandleTabs();
    // HandleButtons returns false after OK and an unasked Back too; the flag stops the step here.
    if (leaving)
        return;
    if (nameField >= 0 && items[nameField].clicked)
    {
        Release(items[nameField]);
        plat::store::ActivateOverlay("stats");
    }
    HandlePairs();
    HandleQuickChats(*data);
    HandleBindingClicks();
    // Runs after HandlePairs, so a choice clicked in this step reaches the profile in the same
    // step, before the camera reset below is requested.
    WriteChoices(*data);
    if (owner && !owner->inRace)
        HandleTabBar();
    else if (cameraChanged)
        if (CGameControl* race = FindRace())
            race->CameraResetRequest = 1;
    cameraChanged = false;

    ShowLanguageName(*data);
    CompleteCapture(*data);
}

// Language ids count from 0, so index 2 looks up OPT_LANGUAGE2. A missing text leaves an empty
// record and not the name of the previous language.
void SOptionsMenu::ShowLanguageName(const CGameData& data)
{
    char id[24];
    std::snprintf(id, sizeof id, "OPT_LANGUAGE%i", data.LanguageIndex);
    if (const SStringEntry* name = FindPageText(id))
        languageText = *name;
    else
        languageText = {};
}

// Handles at most one click per call and returns true only for a language arrow, after which the
// caller must not go on with the items.
bool SOptionsMenu::HandleButtons(CGameData& data)
{
    SProfileBlock& block = data.Profile.block;
    auto take = [&](int32_t index)
    {
        if (index < 0 || !items[index].clicked)
            return false;
        Release(items[index]);
        return true;
    };
    if (take(backItem))
    {
        // With changes pending the page stays until the box is answered, and CancelOptionsCallback
        // does the leaving. Without changes it leaves at once.
        if (IsProfileChanged(block, data.ProfileSnapshot.block))
            ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_CANCELOPTIONS"),
                           PageTextOf("MSGBOX_BODY_CANCELOPTIONS"), BOX_OKCANCEL, nullptr,
                           CancelOptionsCallback, this, false);
        else
        {
            PopPage(owner);
            leaving = true;
        }
        return false;
    }
    if (take(okItem))
    {
        // Only tells the player: the box has no callback, and the page leaves below whatever the
        // answer.
        if (data.ProfileSnapshot.block.windowed != block.windowed)
            ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_RESTARTNEEDED"),
                           PageTextOf("MSGBOX_BODY_RESTARTNEEDED"), BOX_OK, nullptr, nullptr, this, false);
        // The renderer learns of the graphics choice only on OK, so a cancelled change needs no
        // undoing there.
        if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
            if (VELMOR::CRender* render = root->GetRootRenderer())
                render->SetHighQualityEffects((block.optionWord & OPTION_PERFORMANCE) == 0 ? 1 : 0);
        PopPage(owner);
        leaving = true;
        return false;
    }
    if (take(refreshIcon))
    {
        RefreshControllers();
        return false;
    }
    if (take(controllerLeft))
    {
        StepController(data, -1);
        return false;
    }
    if (take(controllerRight))
    {
        StepController(data, 1);
        return false;
    }
    if (take(musicToggle))
    {
        // The click has already flipped the box, so its state is the new setting.
        block.musicSwitch = items[musicToggle].down ? 1 : 0;
        ApplyAudioSettings();
        return false;
    }
    for (int32_t v = 0; v < OPTIONS_VOLUMES; ++v)
        for (int32_t side = 0; side < 2; ++side)
            if (take(side ? volumeRight[v] : volumeLeft[v]))
            {
                float& volume = VolumeOf(block, v);
                volume = StepVolume(volume, side ? 1 : -1);
                ApplyAudioSettings();
                return false;
            }
    for (int32_t side = 0; side < 2; ++side)
        if (take(side ? languageRight : languageLeft))
        {
            // The test guards the reload, which would replace the game's data in the middle of a
            // race.
            if (!InRace())
                ChangeLanguage(data, StepLanguage(data.LanguageIndex, side ? 1 : -1));
            return true;
        }
    return false;
}

// Handles clicks on the tabs, then colours them and places the highlight on every call, so that
// hovering shows at once. A click on the current tab changes nothing.
void SOptionsMenu::HandleTabs()
{
    for (int32_t i = 0; i < OPTIONS_TABS; ++i)
    {
        if (tabs[i] < 0 || !items[tabs[i]].clicked)
            continue;
        Release(items[tabs[i]]);
        if (i != pageSelection)
        {
            PlayMenuSound(SOUND_TAB_CHANGE);
            const bool race = InRace();
            for (int32_t k = firstGameplayItem; k < firstControlsItem; ++k)
            {
                // In race the language row stays hidden when the player comes back to the gameplay
                // tab.
                const bool languageRow = k >= languageLabel && k <= languageRight;
                Show(items[k], i == OPTIONS_TAB_GAMEPLAY && !(race && languageRow));
            }
            // This range takes in the controller group, which lies between the binding rows and
            // the audio items.
            for (int32_t k = firstControlsItem; k < firstAudioItem; ++k)
                Show(items[k], i == OPTIONS_TAB_CONTROLS);
            for (int32_t k = firstAudioItem; k < tabPanelItem; ++k)
                Show(items[k], i == OPTIONS_TAB_AUDIO);
            // The credits tab has no items of its own: the three ranges above are all hidden, and
            // the run is started directly with the OK answer.
            if (i == OPTIONS_TAB_CREDITS && !race)
                StartCreditsRun(MESSAGE_BOX_OK, this);
        }
        pageSelection = i;
    }
    for (int32_t i = 0; i < OPTIONS_TABS; ++i)
    {
        if (tabs[i] < 0)
            continue;
        SMenuItem& tab = items[tabs[i]];
        float* c = tab.textColour;
        if (i == pageSelection)
            std::copy(TAB_CURRENT, TAB_CURRENT + 3, c);
        else
            c[0] = c[1] = c[2] = tab.hovered ? TAB_HIGHLIGHTED : TAB_OTHER;
        c[3] = 1.0f;
    }
    if (tabHighlightItem >= 0)
    {
        SMenuItem& highlight = items[tabHighlightItem];
        // Tabs stand 40 apart, so the third one, index 2, puts the highlight at 208 + 80 = 288.
        PlacePageItem(highlight, 168, 208.0f + 40.0f * pageSelection, 0, 0);
        highlight.visible = true;
    }
}

// Makes two toggles behave as one choice. A click has already flipped the item: if it is now up,
// it was the holding one and is pressed again; if it is down, its partner is released.
void SOptionsMenu::HandlePairs()
{
    for (int32_t p = 0; p < OPTIONS_PAIRS; ++p)
        for (int32_t side = 0; side < 2; ++side)
        {
            const int32_t index = side ? pairRight[p] : pairLeft[p];
            const int32_t partner = side ? pairLeft[p] : pairRight[p];
            if (index < 0 || partner < 0 || !items[index].clicked)
                continue;
            Release(items[index]);
            SMenuItem& item = items[index];
            if (!item.down)
                item.down = true; // the holding choice stays
            else
                items[partner].down = false;
            if (p == PAIR_CAMERA)
            {
                cameraChanged = true;
                // The rotating camera and the extended view exclude each other. Choosing the
                // rotating camera presses the extended view's "off", and the matching branch below
                // sets the camera to fixed when the extended view is turned on.
                if (side == 1 && pairLeft[PAIR_EXTENDED] >= 0 && pairRight[PAIR_EXTENDED] >= 0)
                {
                    items[pairLeft[PAIR_EXTENDED]].down = true;
                    items[pairRight[PAIR_EXTENDED]].down = false;
                }
            }
            if (p == PAIR_EXTENDED && side == 1 && pairLeft[PAIR_CAMERA] >= 0 && pairRight[PAIR_CAMERA] >= 0)
            {
                items[pairLeft[PAIR_CAMERA]].down = true;
                items[pairRight[PAIR_CAMERA]].down = false;
            }
        }
}

// A click on a field starts text entry, and a click while entry is active ends it and stores the
// line. The owner's textEntryActive tells the two apart.
void SOptionsMenu::HandleQuickChats(CGameData& data)
{
    CInputManager* input = GetInputManager();
    for (int32_t q = 0; q < OPTIONS_QUICK_CHATS; ++q)
    {
        if (quickFields[q] < 0 || !items[quickFields[q]].clicked)
            continue;
        Release(items[quickFields[q]]);
        focusedItem = quickFields[q];
        if (!owner)
            continue;
        char* text = data.Profile.block.quickChat[q];
        if (!owner->textEntryActive)
        {
            owner->textEntryActive = true;
            // The owner gets the field's working copy and its size, while the input manager starts
            // from the profile's text.
            owner->textEntryBuffer = quickChat[q];
            owner->textEntrySize = sizeof quickChat[q];
            owner->caretCounter = 0;
            input->BeginTextEntry(OPTIONS_TEXT_LIMIT, text);
        }
        else
        {
            owner->textEntryActive = false;
            // Without a line to take, the text as it stands is used, so ending by a click keeps
            // what was typed.
            const char* line = input->TakeTextLine();
            if (!line)
                line = input->GetTextLine();
            // The line is copied before EndTextEntry, because it points to text the input manager
            // handed out. The field's copy is then refreshed from the profile, so both hold the
            // same, possibly shortened, text.
            CopyBounded(text, PROFILE_TEXT_SIZE, line, OPTIONS_TEXT_LIMIT - 1);
            CopyBounded(quickChat[q], sizeof quickChat[q], text, PROFILE_TEXT_SIZE);
            input->EndTextEntry();
        }
    }
}

// Reads only the left choices, as the right one is the opposite. A pair whose left item is missing
// keeps its setting.
void SOptionsMenu::WriteChoices(CGameData& data)
{
    for (int32_t p = 0; p < OPTIONS_PAIRS; ++p)
        if (pairLeft[p] >= 0)
            WritePair(data.Profile.block, p, items[pairLeft[p]].down);
}

void SOptionsMenu::ChangeLanguage(CGameData& data, int32_t language)
{
    // Saved first: a failed save keeps the language, "config.ini" and what
    // the profile holds in memory, since reading it back would lose them.
    if (!data.SaveProfile())
        return;
    if (!WriteSettingsLanguage(plat::os::GetUserFolder(), language))
        return;
    // Set only once both saves have succeeded, and before the loads that follow.
    data.LanguageIndex = language;
    data.LoadGameData();
    data.LoadProfile();
    InitMenuTextEntries();

    // Unload switches the slot and Enter moves the focus to the first tab; both are remembered
    // here and put back, so the player stays on the arrow just used. The items are built in the
    // same order, so the index still fits.
    const int32_t slot = owner ? owner->activeSlot : 0;
    const int32_t focus = focusedItem;
    Unload();
    if (owner)
    {
        owner->activeSlot = slot;
        // The page at the bottom of the stack is not entered again, so its tab name has to be
        // looked up anew after the reload.
        if (owner->stackDepth > 0 && owner->pageStack[0])
            owner->pageStack[0]->tabName = FindPageText("TAB_HOME");
    }
    Enter(1);
    focusedItem = focus;
    // The language's name is a copy holding its font, which the reload freed.
    ShowLanguageName(data);
}

// The answer to the question Back asks. Anything but OK leaves the page open with the edits in
// place. On OK the page leaves, and the profile is put back if there is game data.
void CancelOptionsCallback(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    auto* page = static_cast<SOptionsMenu*>(arg);
    CGameData* data = FindPageGameData();
    page->leaving = true;
    PopPage(page->owner);
    if (!data)
        return;
    // Restoring the block alone is not enough, since edits took effect at once: the calls below
    // apply the old sound settings and reopen the input, which StepController may have restarted
    // for another joystick.
    data->Profile.block = data->ProfileSnapshot.block;
    page->ApplyAudioSettings();
    if (CInputManager* input = GetInputManager())
    {
        input->Shutdown(true);
        input->Init(reinterpret_cast<size_t>(GetKernel()->GetWindowHandle()));
    }
    data->SetDefaultBindings(data->Profile.block);
    data->BindMenuActions();
    page->UpdateBindingNames();
}
