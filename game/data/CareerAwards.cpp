/*
 * Pays out career rewards and measures career progress. AwardEventObjective handles a finished
 * event objective and AwardCardPrize a won card; both pay through PayCar, UnlockArcadeTrack and
 * PayLivery, which change the profile's maps and note the gain in the session. The common
 * achievements are tested after the prizes, on counts taken afresh from profile and catalogue, so
 * they include what was just paid. The same counts feed the completion percentage, while the
 * global score is summed from best times. The done flags and counters of events and groups are
 * read here but not raised, so they must be up to date before an award is requested.
 */
#include "game/data/CareerAwards.h"

#include "engine/kernel/BRand.h"
#include "game/data/Catalogue.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/data/ProfileManager.h"

#include <algorithm>
#include <cstdint>

// Filled by CurrentGroup and usable only when that returned true. The position also serves to work
// out achievement numbers and to find the next group.
struct CCareerAwards::SGroupAt
{
    int32_t Position = -1; // in the group-progress map
    SGroupProgress* Progress = nullptr;
    const SGroupInfo* Info = nullptr;
};

namespace
{

// Achievement 11 collects the eight event types of bits 1 to 128.
constexpr uint32_t ALL_EVENT_TYPES = 0xFF;
constexpr int32_t CARD_THRESHOLDS = 5; // 10, 20 ... 50 cards
constexpr float CARD_DEAL_STEP = 0.1f;

// A part of the completion; a kind with nothing in it is complete.
float Ratio(int32_t done, int32_t total)
{
    if (total <= 0)
        return 1.0f;
    return float(done) / float(total);
}

} // namespace

CCareerAwards::CCareerAwards(CProfileManager& profile, const SAwardSession& session, SAwardHooks hooks)
    : Manager(profile), Session(session), Hooks(std::move(hooks))
{
}

// Keeps no record of what was unlocked before. Callers report an achievement whenever its
// condition holds, so the hook can receive the same number many times.
void CCareerAwards::Unlock(int32_t number) const
{
    if (Hooks.unlockAchievement)
        Hooks.unlockAchievement(number);
}

bool CCareerAwards::CurrentGroup(SGroupAt& out) const
{
    // The position comes from the profile file: it must name a record.
    const CSortedMap& groups = Manager.Profile.groupProgress;
    const int32_t position = Manager.Profile.block.currentGroup;
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned one.
    if (position < 0 || uint32_t(position) >= groups.GetCount())
        return false;
    out.Position = position;
    out.Progress = groups.ValueAtAs<SGroupProgress>(uint32_t(position));
    out.Info = out.Progress ? out.Progress->group : nullptr;
    return out.Progress && out.Info;
}

// Objective 0 is the primary and 1 the secondary, and the same number indexes the prize arrays.
// The result says whether the objective is done, not whether something was paid by this call.
bool CCareerAwards::AwardEventObjective(int32_t objective)
{
    SEventProgress* current = Session.CurrentEvent;
    if (!current || !current->event || (objective != 0 && objective != 1))
        return false;
    const bool primary = objective == 0;
    if (!(primary ? current->primaryDone : current->secondaryDone))
        return false;
    // The snapshot holds the flags from before the race. Without this test, repeating an event
    // would pay its prizes again.
    if (primary ? Session.EventSnapshot.primaryDone : Session.EventSnapshot.secondaryDone)
        return true; // paid when it was first done
    const SEventInfo& event = *current->event;

    if (Hooks.addSessionMoney)
        Hooks.addSessionMoney(event.MoneyPrizes[objective]);
    // Car and livery prizes are car indices, where 0 is a real car and a negative number means no
    // prize. For the arcade track it is 0 that means none.
    if (event.CarPrizes[objective] >= 0)
        PayCar(event.CarPrizes[objective], true);
    // Both objectives come through here with the same track; the second finds it unlocked and
    // changes nothing.
    if (event.ArcadeTrackToUnlock != 0)
        UnlockArcadeTrack(event.ArcadeTrackToUnlock);
    if (event.LiveryPrizes[objective] >= 0)
        PayLivery(event.LiveryPrizes[objective]);

    SGroupAt group;
    const bool haveGroup = CurrentGroup(group);
    if (primary)
    {
        if (haveGroup && event.EventsToUnlock > 0)
            UnlockGroupEvents(group, event.EventsToUnlock);
        auto* types =
            Manager.Profile.achievements.FindAs<SAchievementState>(uint32_t(ACHIEVEMENT_EVENT_TYPES));
        if (types)
        {
            // Each event type is one bit, gathered over the whole career. With 0x7F stored, an
            // event of type 0x80 completes the set; bits above the mask are ignored.
            types->progress |= uint32_t(event.EventType);
            if ((types->progress & ALL_EVENT_TYPES) == ALL_EVENT_TYPES)
                Unlock(ACHIEVEMENT_EVENT_TYPES);
        }
        if (haveGroup && event.MasterEvent)
            PayMasterEvent(group);
    }
    else if (haveGroup)
        UnlockSpecialEvents(group);

    // A group of 12 events needs 12 primary and 12 secondary objectives, 24 together. The group at
    // position 2 then unlocks achievement 7.
    if (haveGroup &&
        group.Progress->primaryDone + group.Progress->secondaryDone == 2 * group.Info->EventCount)
        Unlock(group.Position + 5);
    AwardCommonAchievements();
    return true;
}

// With evenWhenTemporary set, a car held only temporarily is still handed to AddCarToGarage;
// without it, any entry in the garage ends the call. Event prizes set it, card prizes do not.
void CCareerAwards::PayCar(int32_t carIndex, bool evenWhenTemporary)
{
    const SGarageEntry* owned = Manager.Profile.garage.FindAs<SGarageEntry>(uint32_t(carIndex));
    if (owned && (!owned->temporary || !evenWhenTemporary))
        return; // owned for good already: nothing to give
    Manager.AddCarToGarage(carIndex, false, false);
    // The entry is looked up again because the earlier result may be null or out of date. The win
    // is noted only if the car is now in the garage for good.
    const SGarageEntry* entry = Manager.Profile.garage.FindAs<SGarageEntry>(uint32_t(carIndex));
    if (entry && !entry->temporary)
        Session.CarWon = carIndex;
}

// A race that is unknown, has no progress record, is already unlocked or has no arcade index is
// passed over, so the session announces only real gains.
void CCareerAwards::UnlockArcadeTrack(uint32_t raceId)
{
    const SRaceInfo* race = Manager.Catalogue.Races.FindAs<SRaceInfo>(raceId);
    SRaceProgress* progress = Manager.Profile.raceProgress.FindAs<SRaceProgress>(raceId);
    if (!race || !progress || progress->unlocked || race->ArcadeIndex < 0)
        return;
    progress->unlocked = 1;
    Session.TrackWonCity = race->Track ? race->Track->CityIndex : -1;
    Session.TrackWonArcade = race->ArcadeIndex;
}

// A car in the garage gets its first missing livery at once. For a car not yet there, the prize is
// added to a count under the car's file id, and the session notes no livery.
void CCareerAwards::PayLivery(int32_t carIndex)
{
    if (SGarageEntry* entry = Manager.Profile.garage.FindAs<SGarageEntry>(uint32_t(carIndex)))
    {
        // The clamp keeps the slot within the entry's livery array whatever the catalogue says; an
        // entry without a car has no slots.
        const int32_t slots = entry->car ? std::clamp(entry->car->TextureCount, 0, PROFILE_LIVERIES) : 0;
        for (int32_t slot = 0; slot < slots; ++slot)
        {
            if (entry->liveries[slot])
                continue;
            // With slots 0 and 2 owned, slot 1 is given. The flag and the count must change
            // together.
            entry->liveries[slot] = 1;
            ++entry->liveryCount;
            entry->newLivery = 1;
            Session.LiveryWon = slot;
            Session.LiveryCar = carIndex;
            return;
        }
        return; // every livery of the car is owned already
    }
    uint32_t fileId = 0;
    if (!Manager.FindCarByIndex(carIndex, &fileId))
        return;
    CSortedMap& pending = Manager.Profile.pendingLiveries;
    int32_t count = 0;
    // The old count is read before its record is removed, then stored again one higher: 2 waiting
    // liveries become 3.
    if (pending.Contains(fileId))
    {
        count = PendingLiveryCount(pending.Find(fileId));
        pending.Remove(fileId);
    }
    pending.Insert(fileId, PendingLiveryValue(count + 1));
    Manager.Profile.SyncCounts();
}

void CCareerAwards::NoteUnlocked(SEventProgress* event)
{
    // The list is for the end-of-race page; an event past its end is still
    // unlocked, only not listed.
    if (Session.NewlyUnlockedCount >= 0 && Session.NewlyUnlockedCount < SESSION_UNLOCKED_EVENTS_MAX)
        Session.NewlyUnlocked[Session.NewlyUnlockedCount++] = event;
}

// Opens up to count locked events in the group's order. Events already open, base events and
// special events are skipped without using up the count: with a count of 2 and the events open,
// locked, special, locked, the second and fourth are opened.
void CCareerAwards::UnlockGroupEvents(const SGroupAt& group, int32_t count)
{
    // Keeps the index within the group's EventIds array.
    const int32_t events = std::clamp(group.Info->EventCount, 0, GROUP_EVENT_MAX);
    int32_t unlocked = 0;
    for (int32_t i = 0; i < events && unlocked < count; ++i)
    {
        auto* progress = Manager.Profile.eventProgress.FindAs<SEventProgress>(group.Info->EventIds[i]);
        if (!progress || !progress->event || !progress->locked || progress->event->BaseEvent ||
            progress->event->SpecialEvent)
            continue;
        progress->locked = 0;
        NoteUnlocked(progress);
        ++group.Progress->unlockedEvents;
        ++unlocked;
    }
}

// Works in two passes, since the number of secondary objectives done must be final before it is
// compared. With 3 done, a special event requiring 3 opens and one requiring 4 stays locked.
void CCareerAwards::UnlockSpecialEvents(const SGroupAt& group)
{
    const int32_t events = std::clamp(group.Info->EventCount, 0, GROUP_EVENT_MAX);
    const CSortedMap& progressMap = Manager.Profile.eventProgress;
    int32_t secondaryDone = 0;
    for (int32_t i = 0; i < events; ++i)
    {
        const auto* progress = progressMap.FindAs<SEventProgress>(group.Info->EventIds[i]);
        if (progress && progress->secondaryDone)
            ++secondaryDone;
    }
    if (secondaryDone == group.Info->EventCount)
        Session.SecondarySet = 0;
    for (int32_t i = 0; i < events; ++i)
    {
        auto* progress = progressMap.FindAs<SEventProgress>(group.Info->EventIds[i]);
        if (!progress || !progress->event || !progress->locked || !progress->event->SpecialEvent ||
            progress->event->SecondaryRequiredToUnlock > secondaryDone)
            continue;
        progress->locked = 0;
        NoteUnlocked(progress);
        ++group.Progress->unlockedEvents;
    }
}

// Opens the group after the current one. Finishing position 1 unlocks achievement 0, position 2
// achievement 1 and so on; position 0 has no achievement of this kind.
void CCareerAwards::PayMasterEvent(const SGroupAt& group)
{
    const CSortedMap& groups = Manager.Profile.groupProgress;
    const uint32_t nextPosition = uint32_t(group.Position) + 1;
    if (nextPosition < groups.GetCount())
    {
        auto* next = groups.ValueAtAs<SGroupProgress>(nextPosition);
        // Must be read before the lock is cleared below, or a newly opened group would never be
        // reported.
        if (next->locked)
            Session.GroupUnlocked = int32_t(nextPosition);
        if (group.Position > 0)
            Unlock(group.Position - 1);
        next->locked = 0;
    }
    else if (group.Position == LAST_GROUP_POSITION)
    {
        Unlock(ACHIEVEMENT_CAREER_END);
        Session.CareerEnd = 1;
    }
}

void CCareerAwards::AwardCommonAchievements()
{
    int32_t primaryDone, primaryTotal, secondaryDone, secondaryTotal;
    CountPrimaryObjectives(primaryDone, primaryTotal);
    CountSecondaryObjectives(secondaryDone, secondaryTotal);
    // The test for a positive total keeps an empty catalogue from earning the achievement with 0
    // of 0.
    if (primaryTotal > 0 && primaryDone >= primaryTotal && secondaryDone >= secondaryTotal)
        Unlock(ACHIEVEMENT_ALL_OBJECTIVES);
    int32_t tracksOpen, tracks;
    CountUnlockedTracks(tracksOpen, tracks);
    if (tracksOpen >= ARCADE_TRACKS_FOR_ACHIEVEMENT)
        Unlock(ACHIEVEMENT_ARCADE_TRACKS);
    int32_t cars, complete;
    CountCompleteLiveries(cars, complete);
    if (cars > 0 && complete >= cars)
        Unlock(ACHIEVEMENT_ALL_LIVERIES);
}

// Pays for the profile's selected card. The prizes come first, then the card joins the collection,
// and the achievements follow because they depend on both.
void CCareerAwards::AwardCardPrize()
{
    SProfile& profile = Manager.Profile;
    const SCardInfo* card = Manager.Catalogue.Cards.FindAs<SCardInfo>(profile.block.selectedCardId);
    if (!card)
        return;
    if (card->CarPrize >= 0)
        PayCar(card->CarPrize, false);
    if (card->ArcadeTrackToUnlock != 0)
        UnlockArcadeTrack(card->ArcadeTrackToUnlock);
    if (card->LiveryPrize >= 0)
        PayLivery(card->LiveryPrize);

    if (auto* held = profile.cards.FindAs<SCardEntry>(card->Id))
    {
        // A held card that was dealt rather than won brings one further card on its first win. The
        // won flag is set only afterwards, so winning it again deals nothing.
        if (profile.cards.GetCount() < Manager.Catalogue.Cards.GetCount() && !held->won)
            DealCard();
        held->won = 1;
    }
    else
    {
        profile.cards.Insert(card->Id, new SCardEntry{card->Id, 1});
        profile.SyncCounts();
        Session.CardWon = card->Id;
    }

    const int32_t collected = int32_t(profile.cards.GetCount());
    // Every threshold reached is reported, not just the latest: 27 cards unlock the achievements
    // for 10 and for 20.
    for (int32_t i = 0; i < CARD_THRESHOLDS; ++i)
        if (collected >= 10 * (i + 1))
            Unlock(ACHIEVEMENT_FIRST_CARDS + i);
    int32_t tracksOpen, tracks;
    CountUnlockedTracks(tracksOpen, tracks);
    if (tracksOpen >= ARCADE_TRACKS_FOR_ACHIEVEMENT)
        Unlock(ACHIEVEMENT_ARCADE_TRACKS);
    int32_t cars, complete;
    CountCompleteLiveries(cars, complete);
    if (cars > 0 && complete >= cars)
        Unlock(ACHIEVEMENT_ALL_LIVERIES);
}

// Picks a random card the player lacks and adds it as not won, which lets a later win of that card
// deal another.
void CCareerAwards::DealCard()
{
    SProfile& profile = Manager.Profile;
    const CSortedMap& cards = Manager.Catalogue.Cards;
    const float r = BRand::NextFloat();
    bool anyMissing = false;
    for (uint32_t i = 0; i < cards.GetCount() && !anyMissing; ++i)
        anyMissing = !profile.cards.Contains(cards.KeyAt(i));
    // The loop below ends only by dealing a card, so it would run forever with none missing. This
    // also covers an empty catalogue, where the remainder would divide by zero.
    if (!anyMissing)
        return; // nothing left to deal
    // Each card not yet collected moves the counter on by a tenth, round
    // and round the catalogue, so at most ten of them are passed.
    float counter = 0.0f;
    for (uint32_t i = 0;; i = (i + 1) % cards.GetCount())
    {
        const uint32_t id = cards.KeyAt(i);
        if (profile.cards.Contains(id))
            continue;
        // With r at 0.25 the counter passes 0.1 and 0.2 and stops at 0.3, the third missing card.
        // If just two are missing, the third step comes round to the first of them again.
        counter += CARD_DEAL_STEP;
        if (counter < r)
            continue;
        profile.cards.Insert(id, new SCardEntry{id, 0});
        profile.SyncCounts();
        Session.CardWon = id;
        return;
    }
}

// The member pointer selects which counter is summed. Totals come from the catalogue, so a group
// without a progress record still adds its events as not done.
void CCareerAwards::CountObjectives(int32_t SGroupProgress::*doneField, int32_t& done, int32_t& total) const
{
    done = total = 0;
    const CSortedMap& groups = Manager.Catalogue.Groups;
    for (uint32_t i = 0; i < groups.GetCount(); ++i)
    {
        const SGroupInfo* info = groups.ValueAtAs<SGroupInfo>(i);
        total += info->EventCount;
        if (const auto* progress = Manager.Profile.groupProgress.FindAs<SGroupProgress>(groups.KeyAt(i)))
            done += progress->*doneField;
    }
}

void CCareerAwards::CountPrimaryObjectives(int32_t& done, int32_t& total) const
{
    CountObjectives(&SGroupProgress::primaryDone, done, total);
}

void CCareerAwards::CountSecondaryObjectives(int32_t& done, int32_t& total) const
{
    CountObjectives(&SGroupProgress::secondaryDone, done, total);
}

// Only races with both a progress record and an arcade index are counted. Base tracks count as
// open whatever their own flag says.
void CCareerAwards::CountUnlockedTracks(int32_t& unlocked, int32_t& total) const
{
    unlocked = total = 0;
    const CSortedMap& progressMap = Manager.Profile.raceProgress;
    for (uint32_t i = 0; i < progressMap.GetCount(); ++i)
    {
        const SRaceProgress* progress = progressMap.ValueAtAs<SRaceProgress>(i);
        const SRaceInfo* race = Manager.Catalogue.Races.FindAs<SRaceInfo>(progressMap.KeyAt(i));
        if (!race || race->ArcadeIndex < 0)
            continue;
        ++total;
        if (race->BaseTrack || progress->unlocked)
            ++unlocked;
    }
}

void CCareerAwards::CountCompleteLiveries(int32_t& cars, int32_t& complete) const
{
    // The total is the whole catalogue while the loop sees only the garage, so reaching it takes
    // owning every car as well as its liveries.
    cars = int32_t(Manager.Catalogue.Cars.GetCount());
    complete = 0;
    const CSortedMap& garage = Manager.Profile.garage;
    for (uint32_t i = 0; i < garage.GetCount(); ++i)
    {
        // Complete: every livery the car comes in is owned.
        const SGarageEntry* entry = garage.ValueAtAs<SGarageEntry>(i);
        if (!entry->car)
            continue;
        // A car with no liveries has no slot to fail on and counts as complete.
        const int32_t slots = std::clamp(entry->car->TextureCount, 0, PROFILE_LIVERIES);
        bool all = true;
        for (int32_t slot = 0; slot < slots; ++slot)
            all = all && entry->liveries[slot];
        if (all)
            ++complete;
    }
}

int32_t CCareerAwards::GetCompletionPercent() const
{
    int32_t primaryDone, primaryTotal, secondaryDone, secondaryTotal, tracksOpen, tracks, cars, complete;
    CountPrimaryObjectives(primaryDone, primaryTotal);
    CountSecondaryObjectives(secondaryDone, secondaryTotal);
    CountUnlockedTracks(tracksOpen, tracks);
    CountCompleteLiveries(cars, complete);
    const int32_t collected = int32_t(Manager.Profile.cards.GetCount());
    const int32_t catalogueCards = int32_t(Manager.Catalogue.Cards.GetCount());
    const int32_t garage = int32_t(Manager.Profile.garage.GetCount());
    // The weights add up to 1, with both kinds of objective sharing the first 0.3. All primary and
    // half the secondary objectives, half the cards, all tracks, a quarter of the cars and no
    // complete liveries give 0.225 + 0.15 + 0.15 + 0.0375 = 0.5625, shown as 56.
    const float fraction =
        0.3f * (Ratio(primaryDone, primaryTotal) + Ratio(secondaryDone, secondaryTotal)) / 2.0f +
        0.3f * Ratio(collected, catalogueCards) + 0.15f * Ratio(tracksOpen, tracks) +
        0.15f * Ratio(garage, cars) + 0.1f * Ratio(complete, cars);
    const int32_t percent = int32_t(100.0f * fraction);
    // A ratio can exceed 1 when the profile holds more than the catalogue lists, so the result is
    // held to 100.
    return std::clamp(percent, 0, 100);
}

int32_t CCareerAwards::GetGlobalScore() const
{
    float score = 0.0f;
    const CSortedMap& progressMap = Manager.Profile.raceProgress;
    for (uint32_t i = 0; i < progressMap.GetCount(); ++i)
    {
        const SRaceProgress* progress = progressMap.ValueAtAs<SRaceProgress>(i);
        const SRaceInfo* race = Manager.Catalogue.Races.FindAs<SRaceInfo>(progressMap.KeyAt(i));
        // A best time that is not positive is no time (0 is none).
        if (!race || race->ArcadeIndex < 0 || !(race->BaseTrack || progress->unlocked) ||
            !(progress->bestTime > 0.0f))
            continue;
        // Shorter times score more: best times of 50 and 80 give 200 and 125, together 325.
        score += 10000.0f / progress->bestTime;
    }
    // The limit is the largest float below 2 to the power 31. Converting a float beyond the
    // int32_t range is undefined, so larger sums, even an infinite one, become INT32_MAX.
    return score < 2147483520.0f ? int32_t(score) : INT32_MAX;
}
