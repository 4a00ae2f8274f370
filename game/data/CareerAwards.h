#pragma once
#include <cstdint>
#include <functional>

class CProfileManager;
struct SEventProgress;
struct SGroupProgress;

constexpr int32_t SESSION_UNLOCKED_EVENTS_MAX = 8;

// The race-session fields the awards read and write, as references into
// the game data's session.
struct SAwardSession
{
    // The current event's progress record as it was when the session
    // started: an objective already done there was paid before.
    const SEventProgress& EventSnapshot;
    SEventProgress* const& CurrentEvent; // null for single races
    SEventProgress* (&NewlyUnlocked)[SESSION_UNLOCKED_EVENTS_MAX];
    int32_t& NewlyUnlockedCount;
    int32_t& CarWon;         // car Index, -1 none
    int32_t& LiveryWon;      // livery slot, -1 none
    int32_t& LiveryCar;      // car Index of LiveryWon
    int32_t& GroupUnlocked;  // group position, -1 none
    int32_t& TrackWonCity;   // city index, -1 none
    int32_t& TrackWonArcade; // arcade index, -1 none
    int32_t& SecondarySet;   // 0 once every secondary objective of the group is done
    int32_t& CareerEnd;      // 1 when the career was just completed
    uint32_t& CardWon;       // card id, 0 none
};

// What the awards call on the rest of the game data.
struct SAwardHooks
{
    std::function<void(int32_t amount)> addSessionMoney;   // AddSessionMoney
    std::function<void(int32_t number)> unlockAchievement; // UnlockAchievement
};

// The payouts of a finished race: a career event's primary or secondary
// objective, or the challenge card just played; and the completion figures
// that the statistics page and the achievements use. Works on the profile
// and catalogue of the profile manager. Main thread.
class CCareerAwards
{
public:
    CCareerAwards(CProfileManager& profile, const SAwardSession& session, SAwardHooks hooks);
    CCareerAwards(const CCareerAwards&) = delete;
    CCareerAwards& operator=(const CCareerAwards&) = delete;

    // Pays objective 0 (primary) or 1 (secondary) of the current event once
    // the race has marked it done. False when there is no current event or
    // the objective is not done; true when it is paid, now or before.
    bool AwardEventObjective(int32_t objective);
    // Pays the challenge card of the block's current-card field and, for a
    // card already held but not yet won, deals a new card (a BRand draw).
    void AwardCardPrize();

    // Counters over the catalogue and the profile.
    void CountPrimaryObjectives(int32_t& done, int32_t& total) const;
    void CountSecondaryObjectives(int32_t& done, int32_t& total) const;
    // Arcade races (with an arcade index) and those of them open.
    void CountUnlockedTracks(int32_t& unlocked, int32_t& total) const;
    // Catalogue cars, and owned cars with every livery of the car owned.
    void CountCompleteLiveries(int32_t& cars, int32_t& complete) const;
    // 0 to 100; a kind the catalogue has none of counts as complete.
    int32_t GetCompletionPercent() const;
    // The "Global" board's score: 10000 / best time summed over the open
    // arcade races that have a best time.
    int32_t GetGlobalScore() const;

    // Achievements these payouts give.
    static constexpr int32_t ACHIEVEMENT_CAREER_END = 4;
    static constexpr int32_t ACHIEVEMENT_EVENT_TYPES = 11;
    static constexpr int32_t ACHIEVEMENT_ALL_OBJECTIVES = 12;
    static constexpr int32_t ACHIEVEMENT_ARCADE_TRACKS = 21;
    static constexpr int32_t ACHIEVEMENT_ALL_LIVERIES = 33;
    static constexpr int32_t ACHIEVEMENT_FIRST_CARDS = 60; // 60 to 64 for 10 to 50 cards
    static constexpr int32_t ARCADE_TRACKS_FOR_ACHIEVEMENT = 50;
    static constexpr int32_t LAST_GROUP_POSITION = 5;

private:
    // Done and total objectives over every group, for one kind of objective.
    void CountObjectives(int32_t SGroupProgress::*doneField, int32_t& done, int32_t& total) const;
    struct SGroupAt; // the current group's records, when the position is valid
    bool CurrentGroup(SGroupAt& out) const;
    void PayCar(int32_t carIndex, bool evenWhenTemporary);
    void UnlockArcadeTrack(uint32_t raceId);
    void PayLivery(int32_t carIndex);
    void NoteUnlocked(SEventProgress* event);
    void UnlockGroupEvents(const SGroupAt& group, int32_t count);
    void UnlockSpecialEvents(const SGroupAt& group);
    void PayMasterEvent(const SGroupAt& group);
    void AwardCommonAchievements();
    void DealCard();
    void Unlock(int32_t number) const;

    CProfileManager& Manager;
    SAwardSession Session;
    SAwardHooks Hooks;
};
