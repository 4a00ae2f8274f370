/*
 * Starts race sessions, collects their money and results, hands out opponent drivers and carries
 * the session over a reload. The three start methods share StartSession and differ in their flags
 * and in how they treat the event. Before records are freed, RememberSessionIds swaps pointers for
 * ids; the relink methods look them up again afterwards.
 */
#include "game/data/RaceSession.h"

#include <algorithm>
#include <cstdio>

#include "engine/kernel/BRand.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/Profile.h"
#include "platform/os/Clock.h"

void SRaceSession::ClearRaceStatistics()
{
    Statistics = SRaceStatistics{};
    MoneyWon = 0;
    ChallengeMoneyWon = 0;
}

void SRaceSession::SetEventTitle(const char* number)
{
    // The text is cut to the field and stays terminated; "7" gives "Event 7".
    std::snprintf(EventTitle, sizeof EventTitle, "Event %s", number ? number : "");
}

void SRaceSession::ClearResults()
{
    // Only the count is reset, not the UnlockedEvents array, so entries beyond the count mean
    // nothing. CardWon is empty at 0, the won and unlocked indices at -1.
    UnlockedEventCount = 0;
    CarWon = -1;
    LiveryWon = -1;
    GroupUnlocked = -1;
    TrackWonCity = -1;
    TrackWonArcade = -1;
    SecondarySetMarker = -1;
    NewOnlineRank = -1;
    LeaderboardRank = -1;
    Experience = 0;
    CardWon = 0;
}

void CGameData::CountSelectedCarRace()
{
    // Counted at the start, so a race that is left early counts too.
    if (Session.SelectedCar)
        ++Session.SelectedCar->raced;
}

void CGameData::TakeEventSnapshot(const SEventProgress& event)
{
    // A copy by value: later progress does not change it, but its event pointer still leads into
    // the catalogue and needs relinking after a reload.
    Session.EventSnapshot = event;
}

void CGameData::StartSession(int32_t raceType, bool single, bool online, bool event)
{
    RaceSeed = plat::os::QueryMilliseconds();
    Session.RaceType = raceType;
    Session.SingleRace = single;
    Session.Online = online;
    Session.Event = event;
    Session.ClearRaceStatistics();
}

void CGameData::StartRaceSession(int32_t raceType)
{
    StartSession(raceType, true, false, false);
    CountSelectedCarRace();
    Session.CurrentEvent = nullptr;
    Session.ClearResults();
    RaceLeft = false;
}

void CGameData::StartCareerSession(SEventProgress* event, int32_t raceType)
{
    StartSession(raceType, false, false, true);
    CountSelectedCarRace();
    // Without an event the previous snapshot stays.
    if (event)
        TakeEventSnapshot(*event);
    Session.ClearResults();
    Session.CareerEndState = -1;
    RaceLeft = false;
}

bool CGameData::StartEventSession(SEventProgress* event, int32_t raceType)
{
    // An online race needs the player's car; without one nothing starts.
    if (!Session.SelectedCar)
        return false;
    // The event flag follows the pointer. Together with the online flag it makes AddSessionMoney
    // book to ChallengeMoneyWon.
    StartSession(raceType, false, true, event != nullptr);
    CountSelectedCarRace();
    if (event)
        TakeEventSnapshot(*event);
    Session.CurrentEvent = event;
    Session.ClearResults();
    Session.CareerEndState = -1;
    RaceLeft = false;
    return true;
}

SRaceInfo* CGameData::SetCurrentRace(const char* name)
{
    return Catalogue.SetCurrentRace(name, Session.CurrentRace);
}

void CGameData::AddSessionMoney(int32_t amount)
{
    if (Session.Online && Session.Event)
        Session.ChallengeMoneyWon += amount;
    else
        Session.MoneyWon += amount;
}

// Taken marks outlast a race, so they have to be cleared before a new field is picked.
void CGameData::ClearDriversTaken()
{
    for (uint32_t i = 0; i < Catalogue.Drivers.GetCount(); ++i)
        Catalogue.Drivers.ValueAtAs<SDriverInfo>(i)->Taken = false;
}

SDriverInfo* CGameData::PickOpponentDriver(int32_t carIndex, int32_t livery)
{
    const CSortedMap& drivers = Catalogue.Drivers;
    const int32_t count = static_cast<int32_t>(drivers.GetCount());
    const int32_t favourites = std::min(Catalogue.FavouriteDriverCount, count);

    for (int32_t i = 0; i < favourites; ++i)
    {
        SDriverInfo* driver = drivers.ValueAtAs<SDriverInfo>(static_cast<uint32_t>(i));
        if (driver->Taken)
            continue;
        const int32_t cars = std::min(driver->FavCarCount, DRIVER_FAV_CAR_MAX);
        for (int32_t j = 0; j < cars; ++j)
        {
            // Car and livery must match in the same slot j; a car from one slot and a livery from
            // another do not count.
            if (driver->FavCars[j] == carIndex && driver->FavLiveries[j] == livery)
            {
                driver->Taken = true;
                return driver;
            }
        }
    }

    // A generic driver, from a random place in the middle of the list
    // outwards: s, s + 1, s - 1, s + 2, s - 2 ...
    const float r = BRand::NextFloat();
    // With 20 drivers, 4 favourites and r = 0.5 the start is 4 + 6 = 10.
    const int32_t start = favourites + static_cast<int32_t>(r * static_cast<float>(count - 2 * favourites));
    for (int32_t step = 0;; ++step)
    {
        // From start 10, step 3 has offset 2 and tries 12, and step 4 has offset 2 and tries 8.
        // Favourites left over can be reached as well.
        const int32_t offset = (step + 1) / 2;
        const int32_t index = step % 2 ? start + offset : start - offset;
        // Both directions out of the list: every driver is taken.
        if (start + offset >= count && start - offset < 0)
            return nullptr;
        // One side may run out first. With 20 drivers and start 10, step 19 skips index 20, step
        // 20 still tries 0, and step 21 ends the search.
        if (index < 0 || index >= count)
            continue;
        SDriverInfo* driver = drivers.ValueAtAs<SDriverInfo>(static_cast<uint32_t>(index));
        if (!driver->Taken)
        {
            driver->Taken = true;
            return driver;
        }
    }
}

SDriverInfo* CGameData::GetTakenDriver(int32_t n) const
{
    for (uint32_t i = 0; i < Catalogue.Drivers.GetCount(); ++i)
    {
        SDriverInfo* driver = Catalogue.Drivers.ValueAtAs<SDriverInfo>(i);
        // n counts from 0 in list order, not in the order of picking. It drops only at taken
        // drivers, because && stops early: with 2, 5 and 9 taken, n = 1 gives 5.
        if (driver->Taken && n-- == 0)
            return driver;
    }
    return nullptr;
}

// Flags are set but not cleared here, so a second call before relinking keeps the ids of the
// first.
void CGameData::RememberSessionIds()
{
    SRaceSession& s = Session;
    if (s.CurrentRace)
    {
        SessionIds.HasRace = true;
        SessionIds.RaceId = s.CurrentRace->Id;
    }
    if (s.SelectedCar)
    {
        SessionIds.HasCar = true;
        SessionIds.CarFileId = s.SelectedCar->carFileId;
    }
    if (s.CurrentEvent)
    {
        SessionIds.HasEvent = true;
        SessionIds.EventId = s.CurrentEvent->eventId;
    }
    if (s.UnlockedEventCount > 0)
    {
        SessionIds.UnlockedCount = std::min(s.UnlockedEventCount, SESSION_UNLOCKED_EVENTS_MAX);
        for (int32_t i = 0; i < SessionIds.UnlockedCount; ++i)
            SessionIds.UnlockedIds[i] = s.UnlockedEvents[i] ? s.UnlockedEvents[i]->eventId : 0;
    }
    s.CurrentRace = nullptr;
    s.SelectedCar = nullptr;
    s.CurrentEvent = nullptr;
    s.UnlockedEventCount = 0;
    std::fill(std::begin(s.UnlockedEvents), std::end(s.UnlockedEvents), nullptr);
    // The snapshot keeps its event's id itself.
    s.EventSnapshot.event = nullptr;
}

void CGameData::RelinkCatalogueRecords()
{
    if (SessionIds.HasRace)
        Session.CurrentRace = Catalogue.Races.FindAs<SRaceInfo>(SessionIds.RaceId);
    SessionIds.HasRace = false;
    // Only a snapshot that lost its pointer is relinked; id 0 stands for no event.
    SEventProgress& snapshot = Session.EventSnapshot;
    if (!snapshot.event && snapshot.eventId != 0)
        snapshot.event = Catalogue.Events.FindAs<SEventInfo>(snapshot.eventId);
}

void CGameData::RelinkProfileRecords()
{
    // A profile reload cleared the catalogue's pointers too: the race a
    // running or pending race finishes with, and the snapshot's event.
    RelinkCatalogueRecords();
    if (SessionIds.HasCar)
    {
        // The garage is keyed by Index, so the file id needs a walk. A car already selected is
        // kept.
        for (uint32_t i = 0; i < Profile.garage.GetCount() && !Session.SelectedCar; ++i)
        {
            SGarageEntry* entry = Profile.garage.ValueAtAs<SGarageEntry>(i);
            if (entry->carFileId == SessionIds.CarFileId)
                Session.SelectedCar = entry;
        }
    }
    if (SessionIds.HasEvent)
        Session.CurrentEvent = Profile.eventProgress.FindAs<SEventProgress>(SessionIds.EventId);
    // Events that are gone drop out of the list.
    for (int32_t i = 0; i < SessionIds.UnlockedCount; ++i)
    {
        // Packs the list: of ids 5, 8 and 9 with 8 gone, 5 and 9 remain and the count is 2.
        if (auto* event = Profile.eventProgress.FindAs<SEventProgress>(SessionIds.UnlockedIds[i]))
            Session.UnlockedEvents[Session.UnlockedEventCount++] = event;
    }
    // The ids are used once, so a later relink cannot bring back an old selection.
    SessionIds.HasCar = false;
    SessionIds.HasEvent = false;
    SessionIds.UnlockedCount = 0;
}
