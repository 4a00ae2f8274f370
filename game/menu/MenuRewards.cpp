/*
 * Turns the rewards noted in the race session into message boxes, one per call. ShowPendingReward
 * tests the session's markers in a fixed order and passes the first pending one to its function,
 * which changes the marker, composes the text, loads any picture and opens the box. A marker that
 * names nothing is used up without a box, and the search goes on within the same call. Further
 * rewards wait for later calls. Picture textures are stored in the menu control, since they must
 * outlast the function that loads them.
 */
#include "game/menu/MenuRewards.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Hge.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/TabBar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

constexpr int32_t SOUND_TRACK = 0x12340014;
constexpr int32_t SOUND_CAR = 0x12340015;
constexpr int32_t SOUND_SECONDARY = 0x12340016;
constexpr int32_t SOUND_NEWS = 0x12340018;

// A shown group keeps its value, raised by this much.
constexpr int32_t GROUP_SHOWN = 100;

// Names of the race progress records that BonusRaces unlocks; they are hashed to form the lookup
// keys.
constexpr const char* BONUS_RACES[] = {"BONUS_ARCADE_QUICK_RACE_1", "BONUS_ARCADE_QUICK_RACE_2",
                                       "BONUS_ARCADE_QUICK_RACE_3", "BONUS_ARCADE_QUICK_RACE_4",
                                       "BONUS_ARCADE_QUICK_RACE_5"};

// One body buffer per kind that composes its body.
char s_CardBody[REWARD_BODY_SIZE];
// Static storage keeps a text valid after its function returns; the next box of the same kind
// overwrites it.
char s_CarBody[REWARD_BODY_SIZE];
char s_LiveryBody[REWARD_BODY_SIZE];
char s_TrackBody[REWARD_BODY_SIZE];
char s_SecondaryBody[REWARD_BODY_SIZE];
char s_GroupBody[REWARD_BODY_SIZE];

// The text of an id; the id itself when the table lacks it.
const char* Text(const char* id)
{
    // Falling back to the id means callers get a printable string even for a missing entry.
    const SStringEntry* entry = g_StringTable.FindAs<SStringEntry>(HashName(id));
    return entry && entry->Text ? entry->Text : id;
}

// The 2D layer for one call: the pictures hold their own reference.
class CHge
{
public:
    CHge() : Hge(CreateHgeInterface(HGE_VERSION)) {}
    ~CHge()
    {
        if (Hge)
            Hge->Release();
    }
    CHge(const CHge&) = delete;
    CHge& operator=(const CHge&) = delete;

    // "<PATH_GRAPHICS>\Interface\<name>"; 0 when it does not fit or load.
    template <class... Args> HTEXTURE Load(const char* format, Args... args) const
    {
        const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
        char name[256];
        char path[512];
        // Composed in two steps: the caller's format fills the name, then the name is put under
        // the graphics folder. Either text being cut short gives 0, as does a missing layer or
        // path.
        if (!Hge || !graphics || std::snprintf(name, sizeof name, format, args...) >= int(sizeof name) ||
            std::snprintf(path, sizeof path, "%s\\Interface\\%s", graphics, name) >= int(sizeof path))
            return 0;
        return Hge->Texture_Load(path);
    }

private:
    HGE* const Hge;
};

// A one-frame picture with its hot spot at the top left.
HGE_Animation* Picture(HTEXTURE texture, float width, float height)
{
    return new HGE_Animation(texture, 1, 0.0f, 0.0f, 0.0f, width, height);
}

void Open(CMenuControl* control, const char* titleId, const char* body, EMessageBoxType type,
          HGE_Animation* picture, MessageBoxCallback callback, void* argument, int32_t sound)
{
    ShowMessageBox(control, Text(titleId), body, type, picture, callback, argument, false);
    PlayMenuSound(sound);
}

// The picture of the box on the first reward texture.
HGE_Animation* PictureOnRewardTexture(CMenuControl* control, HTEXTURE texture, float width, float height)
{
    // Kept in the control because the sprite goes on drawing from this texture after the local
    // layer reference is gone.
    control->rewardTexture = texture;
    return Picture(texture, width, height);
}

const SGroupInfo* CurrentGroup(const CGameData& data)
{
    const CSortedMap& groups = data.Profile.groupProgress;
    const int32_t position = data.Profile.block.currentGroup;
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned one.
    if (position < 0 || uint32_t(position) >= groups.GetCount())
        return nullptr;
    const SGroupProgress* progress = groups.ValueAtAs<SGroupProgress>(uint32_t(position));
    return progress ? progress->group : nullptr;
}

// The kinds in their order: each opens its box (true) or, when its value
// names nothing, clears it; false when no box opened.
bool Card(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const SCardInfo* card = data.Catalogue.Cards.FindAs<SCardInfo>(s.CardWon);
    // Cleared before the result is checked, so a card missing from the catalogue is not looked up
    // again on each call.
    s.CardWon = 0;
    if (!card)
        return false;
    std::snprintf(s_CardBody, sizeof s_CardBody, "%s %s!", card->CardName, Text("MSGBOX_BODY_NEWCARD"));
    const CHge hge;
    HGE_Animation* picture =
        PictureOnRewardTexture(control, hge.Load("%s", "Cards\\card_unlocked.png"), 205.0f, 205.0f);
    Open(control, "MSGBOX_TITLE_NEWCARD", s_CardBody, BOX_PICTURE, picture, nullptr, nullptr, SOUND_NEWS);
    return true;
}

bool Rank(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const int32_t rank = s.NewOnlineRank;
    s.NewOnlineRank = -1;
    // Only the upper bound is tested here; ShowPendingReward calls this with a rank of 0 or more,
    // which keeps the index valid.
    const HGE_Animation* badge = rank < MENU_RANK_SPRITES ? control->sprites.rankSprites[rank] : nullptr;
    if (!badge)
        return false;
    // A copy on the sprite set's atlas: the box has no texture to free.
    Open(control, "MSGBOX_TITLE_NEWRANK", Text("MSGBOX_BODY_NEWRANK"), BOX_PICTURE, badge->Copy(), nullptr,
         nullptr, SOUND_NEWS);
    return true;
}

// The large garage picture of a car and livery.
HGE_Animation* CarPicture(CMenuControl* control, const SCarInfo& car, int32_t livery)
{
    const CHge hge;
    // The _B name is the large version of the garage picture: livery 2 of a car with miniature
    // name "x" gives Garage\x_2_B.png.
    return PictureOnRewardTexture(control, hge.Load("Garage\\%s_%i_B.png", car.MiniatureName, livery), 592.0f,
                                  296.0f);
}

bool Car(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const SCarInfo* car = data.ProfileManager.FindCarByIndex(s.CarWon);
    s.CarWon = -1;
    if (!car)
        return false;
    std::snprintf(s_CarBody, sizeof s_CarBody, "%s %s!", Text("MSGBOX_BODY_CARWON"), car->CarName);
    // A car that was won is pictured in livery 0.
    Open(control, "MSGBOX_TITLE_CARWON", s_CarBody, BOX_PICTURE, CarPicture(control, *car, 0), nullptr,
         nullptr, SOUND_CAR);
    return true;
}

bool Livery(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const int32_t livery = s.LiveryWon;
    const SCarInfo* car = data.ProfileManager.FindCarByIndex(s.LiveryCar);
    // LiveryWon alone marks the reward as pending, so it is copied above before being reset, and
    // LiveryCar can keep its value.
    s.LiveryWon = -1;
    if (!car)
        return false;
    // The format puts no space between the text and the car name, so any gap has to come from the
    // text itself.
    std::snprintf(s_LiveryBody, sizeof s_LiveryBody, "%s%s!", Text("MSGBOX_BODY_LIVERYWON"), car->CarName);
    Open(control, "MSGBOX_TITLE_LIVERYWON", s_LiveryBody, BOX_PICTURE, CarPicture(control, *car, livery),
         nullptr, nullptr, SOUND_CAR);
    return true;
}

bool Track(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    // The city map is keyed by city index + 1, its arcade list by ArcadeIndex.
    const SCityInfo* city = data.Catalogue.Cities.FindAs<SCityInfo>(uint32_t(s.TrackWonCity) + 1u);
    const SRaceInfo* race = city && s.TrackWonArcade >= 0
                                ? city->ArcadeRaces.FindAs<SRaceInfo>(uint32_t(s.TrackWonArcade))
                                : nullptr;
    // Both halves are reset together, after the lookups have used them. City 0 with arcade index
    // 2, for example, is looked up as key 1 and then key 2.
    s.TrackWonCity = s.TrackWonArcade = -1;
    if (!race)
        return false;
    std::snprintf(s_TrackBody, sizeof s_TrackBody, "%s%s!", race->RaceName, Text("MSGBOX_BODY_TRACKWON"));
    const CHge hge;
    HGE_Animation* map = PictureOnRewardTexture(control, hge.Load("%s", race->MiniatureName), 570.0f, 328.0f);
    control->rewardTexture2 = hge.Load("%s", race->MiniatureOverlay);
    // The overlay is a second picture of the same size as the map, with its own texture; both are
    // set before the box opens.
    control->messageBoxPicture2 = Picture(control->rewardTexture2, 570.0f, 328.0f);
    Open(control, "MSGBOX_TITLE_TRACKWON", s_TrackBody, BOX_PICTURE, map, nullptr, nullptr, SOUND_TRACK);
    return true;
}

bool Secondary(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const SGroupInfo* group = CurrentGroup(data);
    // The marker's value is not used beyond being 0 or more: the group comes from the profile's
    // current position.
    s.SecondarySetMarker = -1;
    if (!group)
        return false;
    char money[MONEY_TEXT_SIZE];
    FormatMoney(money, sizeof money, group->CompletionBonus);
    std::snprintf(s_SecondaryBody, sizeof s_SecondaryBody, "%s %s.", Text("MSGBOX_BODY_SECONDARYCOMPLETE"),
                  money);
    Open(control, "MSGBOX_TITLE_SECONDARYCOMPLETE", s_SecondaryBody, BOX_OK, nullptr, nullptr,
         control->careerEventMenu, SOUND_SECONDARY);
    // The bonus is paid as the box opens, not when the player closes it. The marker is already
    // reset, so it is paid once.
    PaySecondaryReward(control, data, group->CompletionBonus);
    return true;
}

bool Group(CMenuControl* control, CGameData& data)
{
    SRaceSession& s = data.Session;
    const SGroupInfo* group = CurrentGroup(data);
    // Group 3 becomes 103, which fails the check below GROUP_SHOWN in ShowPendingReward, so the
    // box does not repeat while the group number can still be recovered. This happens even when no
    // current group is found.
    s.GroupUnlocked += GROUP_SHOWN;
    if (!group)
        return false;
    std::snprintf(
        s_GroupBody, sizeof s_GroupBody, "%s %s %s", Text("MSGBOX_BODY_GROUPCOMPLETE1"), group->GroupName,
        Text(group->GroupIndex != 0 ? "MSGBOX_BODY_GROUPCOMPLETE2" : "MSGBOX_BODY_GROUPCOMPLETE2_BIS"));
    Open(control, "MSGBOX_TITLE_GROUPCOMPLETE", s_GroupBody, BOX_OK, nullptr, &GroupCompleteCallback,
         control->careerEventMenu, SOUND_TRACK);
    return true;
}

void EndGame(CMenuControl* control, CGameData& data)
{
    // State 2 matches neither career check in ShowPendingReward, so this box opens once; closing
    // it runs the credits callback with the main menu as its argument.
    data.Session.CareerEndState = 2;
    Open(control, "MSGBOX_TITLE_ENDGAME", Text("MSGBOX_BODY_ENDGAME"), BOX_OK, nullptr, &StartCreditsRun,
         control->mainMenu, SOUND_NEWS);
}

void BonusRaces(CMenuControl* control, CGameData& data)
{
    // Leaves state 3 at once, so the races are unlocked and announced a single time.
    data.Session.CareerEndState = -1;
    for (const char* name : BONUS_RACES)
        if (auto* progress = data.Profile.raceProgress.FindAs<SRaceProgress>(HashName(name)))
            progress->unlocked = 1;
    const CHge hge;
    HGE_Animation* picture =
        PictureOnRewardTexture(control, hge.Load("%s", "Maps\\8bit_map3_map.png"), 570.0f, 328.0f);
    Open(control, "MSGBOX_TITLE_8BITWON", Text("MSGBOX_BODY_8BITWON"), BOX_PICTURE, picture, nullptr, nullptr,
         SOUND_TRACK);
}

} // namespace

bool ShowPendingReward(CMenuControl* control, CGameData& data)
{
    // Returning before any marker is touched keeps the rewards pending until there is a box to
    // show them in.
    if (!control || !control->messageBox)
        return false;
    const SRaceSession& s = data.Session;
    // The same pattern repeats below: the function runs only when its marker is set, and false
    // moves on to the next kind. If the card is unknown and CarWon is 4, the card is dropped and
    // the car's box opens in this call.
    if (s.CardWon != 0 && Card(control, data))
        return true;
    // While the rank sprites are not loaded the rank stays pending, and later kinds may be shown
    // ahead of it.
    if (s.NewOnlineRank >= 0 && control->sprites.mpSpritesLoaded && Rank(control, data))
        return true;
    if (s.CarWon >= 0 && Car(control, data))
        return true;
    if (s.LiveryWon >= 0 && Livery(control, data))
        return true;
    if (s.TrackWonCity >= 0 && Track(control, data))
        return true;
    if (s.SecondarySetMarker >= 0 && Secondary(control, data))
        return true;
    // Both bounds matter: negative means no group, and GROUP_SHOWN or more means one already
    // announced.
    if (s.GroupUnlocked >= 0 && s.GroupUnlocked < GROUP_SHOWN && Group(control, data))
        return true;
    if (s.CareerEndState == 1)
    {
        EndGame(control, data);
        return true;
    }
    if (s.CareerEndState == 3)
    {
        BonusRaces(control, data);
        return true;
    }
    return false;
}

void PaySecondaryReward(CMenuControl* control, CGameData& data, int32_t bonus)
{
    // Saves the displayed amount as the previous one, before SetMoneyText is called with the new
    // total.
    if (g_MoneyText.Text && g_PreviousMoneyText.Text)
    {
        // The length is capped one below the buffer size to leave room for the terminator written
        // after the copy.
        const size_t length = strnlen(g_MoneyText.Text, MONEY_TEXT_SIZE - 1);
        std::memmove(g_PreviousMoneyText.Text, g_MoneyText.Text, length);
        g_PreviousMoneyText.Text[length] = 0;
    }
    int32_t& money = data.Profile.block.money;
    // Added in 64 bits and then clamped, because a 32-bit sum could overflow: 2147483000 plus 1000
    // ends at 2147483647 instead of wrapping to a negative amount.
    money = int32_t(std::clamp<int64_t>(int64_t(money) + bonus, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
    // The control and its timer are both optional here; without them the money is still paid and
    // its text updated.
    if (control && control->moneyCountUpTimer)
        *control->moneyCountUpTimer = 1.0f;
    SetMoneyText(money);
}
