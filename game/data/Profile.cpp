/*
 * Gives a player's profile its defaults, releases its records, repairs its settings and detects
 * changes. A profile joins one flat block of settings with sorted maps that hold records by
 * pointer. The counts in the block are copies of the maps' sizes and are right only after
 * SyncCounts. Defaults, repair and comparison work on the block alone and leave the maps
 * untouched.
 */
#include "game/data/Profile.h"

#include "platform/os/CodePage.h"

#include <cstring>

namespace
{
// T must be the type the map's records were created as, since delete goes through that pointer
// type. The map is cleared afterwards so it keeps no pointers to deleted records.
template <class T> void DeleteAll(CSortedMap& map)
{
    for (uint32_t i = 0; i < map.GetCount(); ++i)
        delete map.ValueAtAs<T>(i);
    map.Clear();
}

// One key per row of DRIVING_ACTION_NAMES: row 0, UP, is 200 and row 6, HANDBRAKE, is 29.
constexpr int32_t KEYBOARD_CODES[PROFILE_BINDING_ROWS] = {200, 208, 203, 205, 30, 44, 29,
                                                          14,  59,  25,  2,   3,  4,  5};

constexpr const char* QUICK_CHAT_EN[4] = {"Good luck", "Gotcha!", "See you next lap bro!",
                                          "Sorry, got to go"};
// UTF-8 here; stored in ISO 8859-2.
constexpr const char* QUICK_CHAT_PL[4] = {"Powodzenia", "Mam ci\u0119!",
                                          "Do zobaczenia na kolejnym okr\u0105\u017ceniu!",
                                          "Wybacz, musz\u0119 lecie\u0107"};
constexpr int32_t LANGUAGE_POLISH = 5;
} // namespace

SProfile::SProfile() : block{} {}

SProfile::~SProfile()
{
    FreeProfileRecords(*this);
}

// Call after adding or removing records and before the block's counts are used. FreeProfileRecords
// does so itself; FreeProfileArrays leaves the counts as they were.
void SProfile::SyncCounts()
{
    block.garageCount = int32_t(garage.GetCount());
    block.groupCount = int32_t(groupProgress.GetCount());
    block.eventCount = int32_t(eventProgress.GetCount());
    block.raceCount = int32_t(raceProgress.GetCount());
    block.pendingLiveryCount = int32_t(pendingLiveries.GetCount());
    block.cardCount = int32_t(cards.GetCount());
    block.achievementCount = int32_t(achievements.GetCount());
}

void InitProfileArrays(SProfile& profile)
{
    FreeProfileArrays(profile);
}

// Clears the maps without deleting what they point to; records the profile still owns go through
// FreeProfileRecords instead.
void FreeProfileArrays(SProfile& profile)
{
    profile.garage.Clear();
    profile.eventProgress.Clear();
    profile.groupProgress.Clear();
    profile.raceProgress.Clear();
    profile.pendingLiveries.Clear();
    profile.cards.Clear();
    profile.achievements.Clear();
}

void FreeProfileRecords(SProfile& profile)
{
    DeleteAll<SGarageEntry>(profile.garage);
    DeleteAll<SEventProgress>(profile.eventProgress);
    DeleteAll<SGroupProgress>(profile.groupProgress);
    DeleteAll<SRaceProgress>(profile.raceProgress);
    DeleteAll<SCardEntry>(profile.cards);
    DeleteAll<SAchievementState>(profile.achievements);
    profile.SyncCounts();
}

void SetDefaultProfileBlock(SProfileBlock& block, int32_t language)
{
    // Fields not set below rely on this zero. It also gives padding bytes a fixed value, which
    // matters because IsProfileChanged compares raw memory.
    std::memset(&block, 0, sizeof block);
    block.version = PROFILE_VERSION;
    block.money = 10000;
    block.automaticGearbox = 1;
    block.cardListSortColumn = 1;
    block.challengeListSortColumn = 3;
    block.effectsVolume = 0.6f;
    block.musicVolume = 0.8f;
    block.boostVolume = 0.8f;
    block.musicSwitch = 1;
    block.racingLine = 1;
    block.bendIndicators = 1;
    block.circle = 1;

    // Languages other than Polish get the English phrases, converted to the code page of the
    // language passed in.
    const bool polish = language == LANGUAGE_POLISH;
    const plat::os::CodePage page = plat::os::CodePageForLanguage(language);
    for (int i = 0; i < 4; ++i)
        plat::os::Utf8ToCodePage(polish ? QUICK_CHAT_PL[i] : QUICK_CHAT_EN[i], block.quickChat[i],
                                 PROFILE_TEXT_SIZE, page);

    // Only the keyboard set is filled. Set 1 stays all zero, so unbound, until
    // CGameData::SetDefaultBindings writes the gamepad rows.
    SBindingSet& keys = block.bindings[0];
    for (int row = 0; row < PROFILE_BINDING_ROWS; ++row)
    {
        keys.device[row] = 1;
        keys.kind[row] = 1;
        keys.code[row] = KEYBOARD_CODES[row];
    }

    block.selection[0] = {5, 0, 1, 1, DEFAULT_CAR_INDEX, 4};
    block.selection[1] = {5, 0, 0, 0, DEFAULT_CAR_INDEX, 4};
    block.selection[2] = {5, 0, 0, 0, DEFAULT_CAR_INDEX, 4};
    block.selection[3] = {0, 0, 0, 0, DEFAULT_CAR_INDEX, 4};
    block.selection[4] = {0, 0, 0, 0, DEFAULT_CAR_INDEX, 4};
    block.selection[5] = {0, 0, 0, 0, -1, 4};
}

// Repairs field by field, so one bad value does not cost the player the other settings: a music
// volume of 1.5 becomes 0.8 and the rest stays. Returns true when something was altered.
bool RepairProfileSettings(SProfileBlock& block)
{
    bool changed = false;
    auto volume = [&](float& value, float fallback)
    {
        if (!(value >= 0.0f && value <= 1.0f)) // NaN fails both
        {
            value = fallback;
            changed = true;
        }
    };
    volume(block.musicVolume, 0.8f);
    volume(block.effectsVolume, 0.6f);
    volume(block.boostVolume, 0.8f);
    auto flag = [&](uint8_t& value, uint8_t fallback)
    {
        if (value > 1)
        {
            value = fallback;
            changed = true;
        }
    };
    flag(block.musicSwitch, 1);
    flag(block.cameraOption, 0);
    flag(block.racingLine, 1);
    flag(block.bendIndicators, 1);
    flag(block.circle, 1);
    flag(block.extendedView, 0);
    flag(block.windowed, 0);
    for (SBindingSet& set : block.bindings)
        for (int row = 0; row < PROFILE_BINDING_ROWS; ++row)
        {
            const int32_t device = set.device[row], kind = set.kind[row];
            // The mouse, device 2, is not accepted in a profile's set. An unbound row passes with
            // any kind, as the gamepad defaults leave kinds in rows without a device.
            const bool knownDevice = device == 0 || device == 1 || device == 3;
            const bool knownKind = kind == 1 || kind == 2 || kind == 4;
            if (knownDevice && (knownKind || device == 0))
                continue;
            changed = changed || device != 0 || kind != 0 || set.code[row] != 0;
            // The whole row is unbound, not partly corrected: device 3 with kind 5 becomes 0, 0,
            // 0, and BindSet then skips it.
            set.device[row] = set.kind[row] = set.code[row] = 0;
        }
    auto terminate = [&](char* text, size_t size)
    {
        // A text with a terminator anywhere in its array is kept as it is; a full one gives up its
        // last byte so that string reads end inside the array.
        if (std::memchr(text, 0, size))
            return;
        text[size - 1] = '\0';
        changed = true;
    };
    for (char* text : block.quickChat)
        terminate(text, PROFILE_TEXT_SIZE);
    terminate(block.preferredJoystick, sizeof block.preferredJoystick);
    return changed;
}

// Compares bytes, not values, so 0.0 and -0.0 count as a change and so do differing padding bytes.
// The snapshot should therefore be a bytewise copy of the block.
bool IsProfileChanged(const SProfileBlock& live, const SProfileBlock& snapshot)
{
    // The loop compares four bytes at a time; a size that is no multiple of four would make the
    // last step read past the block.
    static_assert(sizeof(SProfileBlock) % 4 == 0);
    const auto* a = reinterpret_cast<const unsigned char*>(&live);
    const auto* b = reinterpret_cast<const unsigned char*>(&snapshot);
    for (size_t i = 0; i < sizeof(SProfileBlock); i += 4)
        if (std::memcmp(a + i, b + i, 4) != 0)
            return true;
    return false;
}
