/*
 * Keeps the order of a race up to date and settles what a finish brings. UpdateStandings derives
 * race, finish and track order from the distances of the cars along the racing line, and tracks
 * places won and lost by the player. FinishVehicle marks a car finished, reruns the standings so
 * that its place is final, and only then books the player's statistics, sends the order to guests
 * and pays out results. A guest feeds the host's message through ApplyNetRaceOrder, which finishes
 * remote cars by the same path. The Level order arrays and PlayerPosition are the shared state, so
 * standings must be fresh before anything reads them.
 */
#include "game/race/GameControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceMenus.h"
#include "game/race/RaceMessages.h"
#include "game/race/RaceNetwork.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float BONUS_WINDOW = 0.25f;       // s after a place gained
constexpr float SLIPSTREAM_OVERTAKE = 0.5f; // slipstream amount that makes a gain a slipstream overtake
constexpr float CHAT_LINE_TIME = 4.0f;      // s a new chat line shows
constexpr float QUICK_WIN_AFTER_OVERTAKE = 5.0f;
constexpr int32_t HARDEST_DIFFICULTY = 2;
constexpr int32_t ARCADE_SELECTION = 0; // the arcade page's selection record
constexpr uint32_t CITY_BITS = 32;      // the progress word's width
constexpr uint32_t ALL_CITIES = 0x3FF;  // the ten cities of the city achievement
constexpr int32_t ONLINE_RANK_WORD = 8;
constexpr int32_t MONEY_ACHIEVEMENT_TOTAL = 1000000;
constexpr uint32_t SOUND_RACE_LOST = 30; // of the effects bank
constexpr uint32_t SOUND_RACE_DONE = 34;
constexpr uint8_t ORDER_CHANNEL = 1;

// Achievements the finish gives.
constexpr int32_t ACHIEVEMENT_ALL_CITIES = 20;
constexpr int32_t ACHIEVEMENT_QUICK_WIN = 22;
constexpr int32_t ACHIEVEMENT_STREAK = 28;
constexpr int32_t ACHIEVEMENT_MILLION = 30;
constexpr int32_t ACHIEVEMENT_HARDEST_WIN = 36;
constexpr int32_t ACHIEVEMENT_ONLINE_EVENT = 42;
constexpr int32_t ACHIEVEMENT_BEAT_HIGHER_HOST = 50;
constexpr int32_t ACHIEVEMENT_CHALLENGE_WON = 52;
// Challenges won that give achievements 53 onwards.
constexpr int32_t CHALLENGE_THRESHOLDS[] = {5, 10, 20, 30, 40, 50, 100};

// The loops of UpdateStandings dereference each slot and its car without further tests, so one
// empty entry among the first count makes the whole order unusable.
bool HasCars(SGridSlot* const* order, int32_t count)
{
    if (!order)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!order[i] || !order[i]->Car)
            return false;
    return true;
}

// Distance raced since the start, which puts cars on different laps on one scale. With a lap of
// 1000, a car on LineLaps 2 at 150 gives 2150 and beats one on LineLaps 1 at 900, which gives
// 1900.
float Progress(const CVehicle& car, float lapLength)
{
    return float(car.LineLaps) * lapLength + car.LineDistance;
}

} // namespace

// Brings a difference of two line distances into the range above minus half a lap up to and
// including half a lap, so its sign tells which car is ahead by the shorter way round. With a lap
// of 1000, 700 becomes -300, 1600 becomes -400 and -500 becomes 500.
float WrapLapDistance(float distance, float lapLength)
{
    // A remainder, not a loop: a huge distance wraps in one step, and a lap
    // without length (a track without a racing line) has no interval at all.
    if (!(lapLength > 0.0f))
        return distance;
    // fmod keeps the sign of the distance and leaves less than one lap either way, so a single
    // addition or subtraction below is enough.
    distance = std::fmod(distance, lapLength);
    const float half = 0.5f * lapLength;
    if (distance > half)
        distance -= lapLength;
    else if (distance <= -half)
        distance += lapLength;
    return distance;
}

// The steps build on each other: lap counts feed the race order, the race order feeds finish order
// and positions, and the player's new position is compared with the old one. If any slot of either
// order lacks a car, it returns before changing anything.
void CGameControl::UpdateStandings()
{
    const int32_t count = std::min(CarCount, Level.GridSlotCount);
    if (!Vehicles || count <= 0 || !HasCars(Level.RaceOrder, count) || !HasCars(Level.TrackOrder, count))
        return;
    const float lap = Level.RacingLineLength;
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;

    for (int32_t i = 0; i < CarCount; ++i)
    {
        CVehicle& car = Vehicles[i];
        // A jump from the second half of the lap to its first tenth is a forward crossing of the
        // line, the opposite jump a backward one. With a lap of 1000, going from 990 to 5 adds a
        // lap and rolling back from 5 to 990 takes it off again, so reversing over the line gains
        // nothing.
        if (car.LineDistance < 0.1f * lap && car.PreviousLineDistance > 0.5f * lap)
            ++car.LineLaps;
        else if (car.LineDistance > 0.5f * lap && car.PreviousLineDistance < 0.1f * lap)
            --car.LineLaps;
    }

    // Sorted in place, furthest first. A swap needs two unfinished cars, so a finished car keeps
    // its index however far the others drive on, and cars with equal progress stay as they were.
    SGridSlot** race = Level.RaceOrder;
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
        {
            const CVehicle& a = *race[i]->Car;
            const CVehicle& b = *race[j]->Car;
            if (!a.Finished && !b.Finished && Progress(a, lap) < Progress(b, lap))
                std::swap(race[i], race[j]);
        }

    if (Level.FinishOrder)
    {
        // Survival and one on one list every car here, finished or not, so in those races the
        // finish order is the whole race order. Otherwise it holds finished cars only, in race
        // order.
        const bool everyCar = (raceType & (RACE_SURVIVAL | RACE_ONEONONE)) != 0;
        int32_t finished = 0;
        for (int32_t i = 0; i < count; ++i)
            if (everyCar || race[i]->Car->Finished)
                Level.FinishOrder[finished++] = race[i];
        Level.FinishOrderCount = finished;
    }

    // Runs from back to front: a pair is swapped when the later entry is behind the earlier one by
    // the shorter way round. With a lap of 1000, cars at 950 and 20 differ by -930, which wraps to
    // 70, so the car at 20 counts as ahead.
    SGridSlot** track = Level.TrackOrder;
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (WrapLapDistance(track[j]->Car->LineDistance - track[i]->Car->LineDistance, lap) < 0.0f)
                std::swap(track[i], track[j]);

    // Positions start at 1 and must be written before the player's part below, which reads its new
    // place from them.
    for (int32_t i = 0; i < count; ++i)
        race[i]->Car->Position = i + 1;
    if (PlayerIndex >= 0 && PlayerIndex < CarCount)
    {
        const CVehicle& player = Vehicles[PlayerIndex];
        const int32_t old = PlayerPosition;
        const int32_t now = player.Position;
        // Read before either branch changes the timer, so that a place lost shortly after a gain
        // can be told from a plain loss.
        const bool window = BonusWindowTimer > 0.0f;
        // Before the first update there is no old place to gain or lose.
        if (old != 0 && now < old)
        {
            // Counts updates with a gain, not places: going from fifth to third in one update adds
            // one. Losing a place resets the count.
            ++BonusOvertakes;
            BonusWindowTimer = BONUS_WINDOW;
            if (!ReplayPlayback)
            {
                LastOvertakeTime = ElapsedRaceTime;
                // The old place equals the number of cars, so the player was last before this
                // gain.
                if (old == count)
                    LastOvertakeFromLastTime = ElapsedRaceTime;
            }
            if (player.SlipstreamAmount > SLIPSTREAM_OVERTAKE)
                Slipstreaming = 1;
        }
        else if (old != 0 && now > old)
        {
            if (!window)
                Overtaken = 1;
            BonusOvertakes = 0;
            BonusWindowTimer = 0.0f;
        }
        PlayerPosition = now;
        if (now == 1 && player.LapsDone == 0)
            HasLed = 1;
        // Once the player has led on the opening lap, this sets Overtaken on each update in which
        // the player isn't first and no bonus window is open, not just on the update that lost the
        // place.
        if (HasLed && now != 1 && BonusWindowTimer <= 0.0f)
            Overtaken = 1;
    }

    for (int32_t i = 0; i < count; ++i)
    {
        CVehicle* car = track[i]->Car;
        // The neighbours close into a ring: the front car has the rearmost as CarAhead, and the
        // rearmost has the front car as CarBehind. A car alone on the track is its own neighbour
        // on both sides.
        car->CarAhead = track[(i + 1) % count]->Car;
        car->CarBehind = track[i == 0 ? count - 1 : i - 1]->Car;
    }
}

// The index counts from 0, unlike Position. It is -1 when there is no finish order or the car
// isn't in it, so callers must test before using it.
int32_t CGameControl::FinishIndexOf(const CVehicle* car) const
{
    if (!Level.FinishOrder)
        return -1;
    const int32_t count = std::min(Level.FinishOrderCount, Level.GridSlotCount);
    for (int32_t i = 0; i < count; ++i)
        if (Level.FinishOrder[i] && Level.FinishOrder[i]->Car == car)
            return i;
    return -1;
}

// Looks the car up through its grid slot. A null car, an index out of range or a slot without a
// record falls back to the car selected in the session, and the result is null if there is none,
// so callers check it.
const SCarInfo* CGameControl::CarInfoOf(const CVehicle* car) const
{
    const int32_t slot = car ? car->GridIndex : -1;
    if (Level.GridSlots && slot >= 0 && slot < Level.GridSlotCount && Level.GridSlots[slot].CarInfo)
        return Level.GridSlots[slot].CarInfo;
    const SGarageEntry* selected = GameData ? GameData->Session.SelectedCar : nullptr;
    return selected ? selected->car : nullptr;
}

// Order matters here: the standings come first because the statistics and payouts read
// PlayerPosition and the finish order, and the statistics come before the results, which may
// replace the class best time.
void CGameControl::FinishVehicle(CVehicle* car)
{
    if (!car)
        return;
    SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const bool online = session && session->Online;
    const bool host = online && Network && Network->IsMeshHost();
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    // A guest hears of a finish twice: from its own line and from the host.
    // Any other second finish of a car is repeated too: its results and
    // payouts were made the first time.
    const bool repeated = car->Finished != 0;

    // Set before the standings are updated, so that the sort leaves the car where it is and the
    // finish order takes it in.
    car->Finished = 1;
    car->FinishTime = ElapsedRaceTime;
    UpdateStandings();
    if (repeated)
        return;
    if (!ReplayPlayback)
    {
        // Stored before the host sends the race order, which carries this time for each listed
        // car.
        car->RaceTime = ElapsedRaceTime;
        if (Level.ResultsOrder && Level.FinishOrder)
        {
            const int32_t count = std::clamp(Level.FinishOrderCount, 0, Level.GridSlotCount);
            std::copy(Level.FinishOrder, Level.FinishOrder + count, Level.ResultsOrder);
            Level.ResultsOrderCount = count;
        }
    }

    const bool player = car->DriverKind == DRIVER_LOCAL;
    if (player)
    {
        PlayerFinished = 1;
        if (!ReplayPlayback && GameData)
            FinishPlayerStatistics(car);
    }
    if (host && !(raceType & RACE_SURVIVAL))
        SendRaceOrder();
    if (player && !ReplayPlayback && GameData)
        FinishPlayerResults(car);

    // One on one: the race is over for both once either finishes.
    if ((raceType & RACE_ONEONONE) && !player && PlayerIndex >= 0 && PlayerIndex < CarCount &&
        !Vehicles[PlayerIndex].Finished)
    {
        // Set before the nested call, because FinishPlayerResults picks the lost or done outcome
        // from it. The nested call marks the player finished, so the condition above can't hold
        // again and the recursion ends after one level.
        PlayerLost = online ? 1 : 0;
        FinishVehicle(&Vehicles[PlayerIndex]);
    }
}

// Needs a current PlayerPosition and a non-null GameData, both of which FinishVehicle sees to.
// Offline finishes stop halfway, since the last part concerns online races only.
void CGameControl::FinishPlayerStatistics(CVehicle* car)
{
    SRaceSession& session = GameData->Session;
    SProfileBlock& block = GameData->Profile.block;
    const bool first = PlayerPosition == 1;
    // Has to be taken before KeepTimeRecords, later in the same finish, can lower ClassBestTime.
    SavedClassBestTime = ClassBestTime;
    FinalPosition = PlayerPosition;

    if (first && !session.Online && session.SingleRace && (session.RaceType & RACE_STANDARD))
        ++block.totalArcadeWins;
    // The city comes from the track script: only the progress word's 32 bits
    // can hold one.
    const STrackInfo* track = session.CurrentRace ? session.CurrentRace->Track : nullptr;
    auto* cities = GameData->Profile.achievements.FindAs<SAchievementState>(uint32_t(ACHIEVEMENT_ALL_CITIES));
    if (track && cities && track->CityIndex >= 0 && uint32_t(track->CityIndex) < CITY_BITS)
    {
        // One bit for each city: index 3 sets the value 8. The range test above matters because
        // shifting by 32 or more, or by a negative count, is undefined. Any finishing place marks
        // the city, not just a win.
        cities->progress |= 1u << track->CityIndex;
        if ((cities->progress & ALL_CITIES) == ALL_CITIES)
            GameData->UnlockAchievement(ACHIEVEMENT_ALL_CITIES);
    }
    // Zero stands for no overtake yet. A last overtake at 61.0 s and a win at 65.5 s are 4.5 s
    // apart, which is within the limit of 5.
    if (first && LastOvertakeTime != 0.0f && ElapsedRaceTime - LastOvertakeTime < QUICK_WIN_AFTER_OVERTAKE)
        GameData->UnlockAchievement(ACHIEVEMENT_QUICK_WIN);
    const SCarInfo* info = CarInfoOf(car);
    if (first && session.SingleRace && !(session.RaceType & RACE_TIMETRIAL) &&
        block.selection[ARCADE_SELECTION].difficulty == HARDEST_DIFFICULTY && info && info->Class == 0)
        GameData->UnlockAchievement(ACHIEVEMENT_HARDEST_WIN);

    if (!session.Online)
        return;
    if (session.Event)
        GameData->UnlockAchievement(ACHIEVEMENT_ONLINE_EVENT);
    if (first && !session.Event)
        ++block.onlineArcadeWins;
    if (first && session.Event && Network &&
        Network->GetMeshHostUserWord(ONLINE_RANK_WORD) > Network->GetLocalUserWord(ONLINE_RANK_WORD))
        GameData->UnlockAchievement(ACHIEVEMENT_BEAT_HIGHER_HOST);
}

// The caller must have checked Network, which is used here without a test. Slots travel as grid
// indices, since pointers mean nothing on another machine.
void CGameControl::SendRaceOrder()
{
    SRaceOrderMessage message;
    message.RaceClock = RaceClock;
    message.Count = Level.FinishOrder ? std::clamp(Level.FinishOrderCount, 0, RACE_ORDER_ENTRIES) : 0;
    for (int32_t i = 0; i < message.Count; ++i)
    {
        const SGridSlot* slot = Level.FinishOrder[i];
        int32_t index = 0;
        while (index < CarCount && index < Level.GridSlotCount && &Level.GridSlots[index] != slot)
            ++index;
        // A slot that isn't found is sent as CarCount, one past the last valid index.
        // ApplyNetRaceOrder skips indices that aren't below its own car count.
        message.Slots[i] = index < Level.GridSlotCount && index < CarCount ? index : CarCount;
        message.Times[i] = slot && slot->Car ? slot->Car->RaceTime : 0.0f;
    }
    uint8_t bytes[RACE_ORDER_MESSAGE_SIZE];
    WriteRaceOrderMessage(message, bytes);
    Network->Send(bytes, sizeof bytes, ERacePacketPriority::Medium, ERacePacketReliability::ReliableOrdered,
                  ORDER_CHANNEL);
}

// The steps that can set PlayerLost come first, because the event awards and the money below
// depend on it. The end page is pushed once the awards and money are settled.
void CGameControl::FinishPlayerResults(CVehicle* car)
{
    SRaceSession& session = GameData->Session;
    SProfileBlock& block = GameData->Profile.block;
    const SEventInfo* event = session.CurrentEvent ? session.CurrentEvent->event : nullptr;
    const bool streak = event && event->EventType == RACE_STREAK;

    if (streak)
    {
        const int32_t index = FinishIndexOf(car);
        // The index counts from 0, so a condition of 3 lets the first three finishers through. A
        // car missing from the finish order has index -1 and loses as well.
        if (index < 0 || index >= event->ObjectiveConditions[0])
            PlayerLost = 1;
        else if (StreakRaceIndex >= 0 && StreakRaceIndex < RACE_STREAK_RESULTS)
        {
            StreakResults[StreakRaceIndex].FinishIndex = index;
            StreakResults[StreakRaceIndex].Time = ElapsedRaceTime;
        }
    }
    // A streak pays only after its last race: with a RaceCount of 5 that is StreakRaceIndex 4.
    // Other events pay after each race that isn't lost.
    if (session.Event && !session.Online && event && !PlayerLost &&
        (!streak || StreakRaceIndex >= event->RaceCount - 1))
    {
        CheckEventObjectives(car);
        // The second objective is tried only when the call for the first returns true.
        if (GameData->AwardEventObjective(0))
            GameData->AwardEventObjective(1);
        if ((event->EventType & RACE_STREAK) && !GameData->RaceLeft)
            GameData->UnlockAchievement(ACHIEVEMENT_STREAK);
        // What the results page shows, and what a later finish in this
        // session counts as done before.
        session.EventSnapshot = *session.CurrentEvent;
    }
    // Done before the total is tested below, so room card money counts towards the money
    // achievement in the same finish.
    if (session.Online && session.Event)
        PayRoomCard();

    CSoundManagerPC* sounds = GetSoundManager();
    if (PlayerLost)
    {
        // A lost race still pays MoneyWon into the balance, but leaves the earned total and its
        // achievement alone.
        block.money += session.MoneyWon;
        sounds->PlaySound(SOUND_RACE_LOST, false, false, EffectsBank);
    }
    else
    {
        sounds->PlaySound(SOUND_RACE_DONE, false, false, EffectsBank);
        block.money += session.MoneyWon;
        block.totalMoneyEarned += session.MoneyWon;
        if (block.totalMoneyEarned >= MONEY_ACHIEVEMENT_TOTAL)
            GameData->UnlockAchievement(ACHIEVEMENT_MILLION);
    }
    std::copy(std::begin(SectorTimes), std::end(SectorTimes), ResultSectorTimes);

    if (session.Online && Paused && Menus)
    {
        // The pause page is closed before the end page is pushed, so the new page doesn't go on
        // top of it.
        Menus->ClosePausePage();
        Paused = 0;
    }
    if (Menus)
        Menus->PushEndOfRacePage();
    if ((session.RaceType & (RACE_TIMETRIAL | RACE_CHECKPOINT)) && !(session.Event && event))
        KeepTimeRecords();
    GameData->BindMenuActions();
}

// Last place earns nothing, and neither does a race without a known card. First place also takes
// the card's own prize and counts as a challenge won.
void CGameControl::PayRoomCard()
{
    const uint32_t id = Network ? Network->GetRoomCardId() : 0;
    const SCardInfo* card = id ? GameData->Catalogue.Cards.FindAs<SCardInfo>(id) : nullptr;
    const int32_t place = PlayerPosition;
    const int32_t cars = CarCount;
    if (!card || place < 1 || place >= cars)
        return;
    SProfileBlock& block = GameData->Profile.block;
    const int32_t factor = place == 1 ? 2 : 1;
    // The share shrinks with the place and the winner's is doubled. With four cars and a prize of
    // 100, first gets 2 * 4 * 100 = 800, second 300, third 200 and fourth nothing.
    const int32_t share = cars - place + 1;
    GameData->Session.Experience += factor * card->ExperiencePrize * share;
    block.money += factor * share * card->MoneyPrize;
    block.totalMoneyEarned += factor * share * card->MoneyPrize;
    if (place != 1)
        return;
    GameData->AwardCardPrize();
    ++block.challengesWon;
    GameData->UnlockAchievement(ACHIEVEMENT_CHALLENGE_WON);
    // The number advances for each threshold, reached or not, so that every threshold keeps its
    // own achievement. With 20 challenges won, 53, 54 and 55 are unlocked, and lower ones are
    // requested again on later wins.
    int32_t number = ACHIEVEMENT_CHALLENGE_WON + 1;
    for (int32_t threshold : CHALLENGE_THRESHOLDS)
    {
        if (block.challengesWon >= threshold)
            GameData->UnlockAchievement(number);
        ++number;
    }
}

// Keeps two kinds of best: one for the car's class and one for the race whatever the class. A
// stored time of 0 means none yet, so any time replaces it.
void CGameControl::KeepTimeRecords()
{
    const SRaceSession& session = GameData->Session;
    const SRaceInfo* race = session.CurrentRace;
    if (!race)
        return;
    const bool timeTrial = (session.RaceType & RACE_TIMETRIAL) != 0;
    const SCarInfo* info =
        PlayerIndex >= 0 && PlayerIndex < CarCount ? CarInfoOf(&Vehicles[PlayerIndex]) : nullptr;
    // A car without a record counts as class 0. The range test that follows protects the per-class
    // arrays indexed below.
    const int32_t carClass = info ? info->Class : 0;
    if (carClass < 0 || carClass >= CAR_CLASSES)
        return;
    // This race's time counts for the class; the saved copy keeps the old best.
    if (ClassBestTime == 0.0f || ElapsedRaceTime < ClassBestTime)
        ClassBestTime = ElapsedRaceTime;

    auto* record = GameData->Profile.raceProgress.FindAs<SRaceProgress>(race->Id);
    auto keepSectors = [&](float* recordTimes)
    {
        std::copy(std::begin(SectorTimes), std::end(SectorTimes), TargetSectorTimes);
        std::copy(std::begin(SectorTimes), std::end(SectorTimes), recordTimes);
    };
    if (record && (record->bestTimes[carClass] == 0.0f || record->bestTimes[carClass] > ClassBestTime))
    {
        record->bestTimes[carClass] = ClassBestTime;
        if (timeTrial)
            keepSectors(record->sectionTimes[carClass]);
    }
    // Sends the class best, not necessarily this race's time: with a best of 80 s and a race of 85
    // s, 80 is sent. It doesn't need a progress record.
    if (timeTrial && ClassBestTime != 0.0f)
        GameData->UploadRaceTime(carClass, race->Id, ClassBestTime, info ? info->Index : DEFAULT_CAR_INDEX);
    if (record && (record->bestTime == 0.0f || record->bestTime > ElapsedRaceTime))
    {
        record->bestTime = ElapsedRaceTime;
        if (timeTrial)
            keepSectors(record->sectionTimes[carClass]);
        else
            keepSectors(record->bestLapSections); // the checkpoint splits
    }
}

// Returns false, with nothing changed, for an unreadable message, one listing more cars than this
// race has, or a race that isn't set up. Single bad entries are skipped and the rest still
// applied, with true returned.
bool CGameControl::ApplyNetRaceOrder(const uint8_t* bytes, size_t size)
{
    SRaceOrderMessage message;
    if (!ReadRaceOrderMessage(bytes, size, message) || message.Count > CarCount || !Vehicles ||
        !Level.GridSlots)
        return false;
    SGridSlot* order[RACE_ORDER_ENTRIES] = {};
    int32_t kept = 0;
    for (int32_t i = 0; i < message.Count; ++i)
    {
        const int32_t index = message.Slots[i];
        if (index < 0 || index >= CarCount || index >= Level.GridSlotCount)
            continue;
        SGridSlot* slot = &Level.GridSlots[index];
        // A slot named twice would list its car twice on the results page.
        if (std::find(order, order + kept, slot) != order + kept)
            continue;
        order[kept++] = slot;
        CVehicle* car = slot->Car;
        // Only remote cars are finished from the message. Other cars keep their own state and
        // time, yet their slots stay in the order shown.
        if (!car || car->DriverKind != DRIVER_REMOTE)
            continue;
        if (!car->Finished)
        {
            // Has to come before the time is stored below, because a first finish writes the local
            // clock into RaceTime and would overwrite the host's value. If the host's time isn't
            // finite, the car keeps the one it has.
            FinishVehicle(car);
            car->Finished = 1;
        }
        if (std::isfinite(message.Times[i]))
            car->RaceTime = message.Times[i];
    }
    // The host's order is the one shown, whatever the finishes above copied.
    if (Level.ResultsOrder)
    {
        kept = std::min(kept, Level.GridSlotCount);
        std::copy(order, order + kept, Level.ResultsOrder);
        Level.ResultsOrderCount = kept;
    }
    return true;
}

// The newest line sits at the last index and the oldest, at index 0, drops out. Text, timer and
// kind move together, so each line keeps its remaining time and its kind.
void CGameControl::PushChatLine(const char* text, int32_t kind)
{
    for (int32_t i = 0; i + 1 < RACE_CHAT_LINES; ++i)
    {
        std::memcpy(ChatLines[i], ChatLines[i + 1], RACE_CHAT_LINE_SIZE);
        ChatTimers[i] = ChatTimers[i + 1];
        ChatKinds[i] = ChatKinds[i + 1];
    }
    char* last = ChatLines[RACE_CHAT_LINES - 1];
    // At most RACE_CHAT_LINE_SIZE - 1 bytes are taken, so longer text is cut and the fill below
    // always leaves a terminating zero. Null text gives a blank line that still starts its timer.
    const size_t length = text ? strnlen(text, RACE_CHAT_LINE_SIZE - 1) : 0;
    if (length)
        std::memcpy(last, text, length);
    std::memset(last + length, 0, RACE_CHAT_LINE_SIZE - length);
    ChatTimers[RACE_CHAT_LINES - 1] = CHAT_LINE_TIME;
    ChatKinds[RACE_CHAT_LINES - 1] = kind;
}
