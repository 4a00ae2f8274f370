/*
 * Reads, repairs and writes the player's profile, kept as one image in the user folder and, when
 * the store's cloud is on, in its remote storage. A load picks one source, decodes the main block,
 * then the records through hooks that tie them to catalogue entries, fills the gaps from the
 * catalogue and saves the result back. The catalogue has to be filled before that, since records
 * it does not know are refused or removed. Records are replaced on a load, so pointers to them
 * must not be kept across it.
 */
#include "game/data/ProfileStorage.h"

#include "engine/kernel/FatalError.h"
#include "game/data/ProfileFile.h"
#include "platform/os/Path.h"
#include "platform/os/UserFolder.h"
#include "platform/store/RemoteStorage.h"
#include "platform/store/Store.h"
#include "platform/store/UserStats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

const char* const PROFILE_NEWER_VERSION_TEXT = "Your profile data has been created with a newer version of "
                                               "Zorvane.\nPlease install the latest version and try "
                                               "again";

namespace
{
constexpr const char* PROFILE_FILE_NAME = "profile.dat";
// Larger than any real profile: what lies beyond is not read.
constexpr long PROFILE_READ_MAX = 64L << 20;

// False means only that the file could not be opened. An empty file, or one whose size cannot be
// found, gives true with no bytes, so the caller treats it as present but not as a usable profile.
bool ReadLocalFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::FILE* f = plat::os::OpenFile(path, "rb");
    if (!f)
        return false;
    long size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // ftell reports failure as -1, which would become a huge size in the resize below.
    if (size < 0)
        size = 0;
    if (size > PROFILE_READ_MAX)
        size = PROFILE_READ_MAX;
    out.resize(size_t(size));
    const size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
    // A short read must not leave the zeros of the resize at the end, where they would pass for
    // file data.
    out.resize(got);
    std::fclose(f);
    return true;
}

void ResetStoreStats()
{
    plat::store::ResetAllStats(true);
    plat::store::StoreStats();
}

// The stream replaces the remote file only when it is closed. A failed chunk cancels it, so the
// old copy stays.
bool WriteCloudCopy(const std::vector<uint8_t>& image)
{
    const plat::store::WriteStreamHandle stream = plat::store::FileWriteStreamOpen(PROFILE_FILE_NAME);
    if (!stream)
        return false;
    if (!plat::store::FileWriteStreamWriteChunk(stream, image.data(), int32_t(image.size())))
    {
        plat::store::FileWriteStreamCancel(stream);
        return false;
    }
    return plat::store::FileWriteStreamClose(stream);
}
} // namespace

std::string CProfileStorage::GetLocalProfilePath()
{
    const std::string folder = plat::os::GetUserFolder();
    // Without the test an empty folder would give "/profile.dat", a path at the root of the file
    // system.
    return folder.empty() ? std::string() : folder + "/" + PROFILE_FILE_NAME;
}

std::string CProfileStorage::KeepUnreadableCopy(const std::vector<uint8_t>& bytes)
{
    const std::string base = GetLocalProfilePath();
    if (base.empty())
        return {};
    std::string path;
    // Tries "profile.dat.unreadable", then ".unreadable.2" and so on. The path is declared outside
    // the loop, so when all nine names exist it still holds the ninth, which is then overwritten.
    for (int n = 1; n <= 9; ++n)
    {
        path = base + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
        // With an error code exists() does not throw. On an error it returns false, so the name
        // counts as free and the save decides.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            break;
    }
    return plat::os::SaveFileAtomically(path, bytes) ? path : std::string();
}

CProfileStorage::SSource CProfileStorage::ReadSource()
{
    SSource source;
    if (plat::store::IsCloudEnabledForApp() && plat::store::FileExists(PROFILE_FILE_NAME))
    {
        const int32_t size = plat::store::GetFileSize(PROFILE_FILE_NAME);
        source.bytes.resize(size > 0 ? size_t(size) : 0);
        const int32_t got =
            size > 0 ? plat::store::FileRead(PROFILE_FILE_NAME, source.bytes.data(), size) : 0;
        // A remote copy that exists but cannot be read now falls back to the
        // local file rather than being taken as a damaged profile.
        if (got > 0)
        {
            source.bytes.resize(size_t(got));
            source.found = source.cloud = true;
            return source;
        }
        // Drops the buffer sized for the failed remote read. ReadLocalFile leaves its output alone
        // when the file cannot be opened, so the zeros would otherwise remain.
        source.bytes.clear();
    }
    const std::string local = GetLocalProfilePath();
    source.found = !local.empty() && ReadLocalFile(local, source.bytes);
    return source;
}

void CProfileStorage::StopForNewerVersion()
{
    FatalError("Savegame Error", PROFILE_NEWER_VERSION_TEXT);
}

void CProfileStorage::ReadProfileHeader()
{
    SProfileBlock& block = Manager.Profile.block;
    // The zero block is the answer for a missing and for an unreadable profile, so it is set
    // before either is known.
    std::memset(&block, 0, sizeof block);
    const SSource source = ReadSource();
    if (!source.found)
        return;
    // Decoded into a block of its own, so a read that fails half way leaves nothing in the
    // profile.
    SProfileBlock read{};
    switch (ReadProfileBlock(source.bytes.data(), source.bytes.size(), read))
    {
    case EProfileRead::Newer:
        StopForNewerVersion();
    case EProfileRead::Ok:
    // A file that is cut short is good enough here, because no records are wanted yet. The case
    // above does not fall through, as its call never returns.
    case EProfileRead::Truncated:
        block = read;
        break;
    case EProfileRead::Unreadable:
        break;
    }
}

void CProfileStorage::MakeNewProfile(bool& resetProfileFlag)
{
    // Frees the records again although LoadProfile has done so, because a failed record read may
    // have left some behind. Only the main block and the starter cards are made here;
    // RepairProfile, run next by LoadProfile, adds the base cars and the progress records.
    resetProfileFlag = false;
    FreeProfileRecords(Manager.Profile);
    Manager.ClearCarViews();
    Manager.SetDefaultProfile(Manager.Profile.block);
    Manager.GiveStarterCards();
}

bool CProfileStorage::LoadProfile(bool& resetProfileFlag)
{
    SProfile& profile = Manager.Profile;
    CCatalogue& catalogue = Manager.Catalogue;
    // The profile is replaced whole, pending liveries too.
    FreeProfileRecords(profile);
    profile.pendingLiveries.Clear();
    // The views point at the garage entries just freed, so they have to be emptied with them.
    Manager.ClearCarViews();

    const SSource source = ReadSource();
    bool keepAsideFailed = false;
    if (!source.found || resetProfileFlag)
    {
        // Comes before MakeNewProfile, which clears the flag.
        if (resetProfileFlag)
            ResetStoreStats();
        MakeNewProfile(resetProfileFlag);
    }
    else
    {
        // Defaults go in first, so a field the read leaves untouched holds a default and not the
        // previous profile's value.
        SetDefaultProfileBlock(profile.block, Manager.GetLanguage());
        SProfileLayout layout;
        EProfileRead state =
            ReadProfileBlock(source.bytes.data(), source.bytes.size(), profile.block, &layout);
        if (state == EProfileRead::Newer)
            StopForNewerVersion();
        if (state == EProfileRead::Ok)
        {
            SProfileRecordHooks hooks;
            // A car is looked up by its file id but entered under the catalogue's present Index,
            // so a changed Index does not lose it. Temporary cars and cars the catalogue lacks are
            // refused; the loop over the garage below relies on that, as it uses e->car without a
            // test.
            hooks.garage = [&](SGarageEntry& e, uint32_t& key)
            {
                const SCarInfo* car = catalogue.Cars.FindAs<SCarInfo>(e.carFileId);
                if (!car || e.temporary)
                    return false;
                // The pages index the livery arrays with these.
                const int32_t liveries = std::clamp(car->TextureCount, 1, PROFILE_LIVERIES);
                // With 4 textures a stored selection of 6 becomes 3. A TextureCount of 0 was
                // raised to 1 above, so the upper bound here is never below 0 and the selection
                // becomes 0.
                e.selectedLivery = std::clamp(e.selectedLivery, 0, liveries - 1);
                e.liveryCount = std::clamp(e.liveryCount, 0, PROFILE_LIVERIES);
                e.car = car;
                key = uint32_t(car->Index);
                return true;
            };
            // This hook and the next refuse records whose catalogue entry is gone and give the
            // others their catalogue pointer.
            hooks.group = [&](SGroupProgress& g)
            {
                g.group = catalogue.Groups.FindAs<SGroupInfo>(uint32_t(g.groupIndex));
                return g.group != nullptr;
            };
            hooks.event = [&](SEventProgress& e)
            {
                e.event = catalogue.Events.FindAs<SEventInfo>(e.eventId);
                return e.event != nullptr;
            };
            // Overwrites the state of the block: a good block followed by damaged records still
            // leads to the copy kept aside below.
            state = ReadProfileRecords(source.bytes.data(), source.bytes.size(), layout, profile, hooks);
            for (uint32_t i = 0; i < profile.garage.GetCount(); ++i)
            {
                SGarageEntry* e = profile.garage.ValueAtAs<SGarageEntry>(i);
                // Class is used as an array index, so a value out of range must not reach the
                // views. They share the entries with the garage.
                if (e->car->Class >= 0 && e->car->Class < CAR_CLASS_COUNT)
                    catalogue.OwnedCarsByClass[e->car->Class].Insert(profile.garage.KeyAt(i), e);
            }
        }
        // What cannot be read whole is kept beside the profile before the
        // save below replaces it.
        if (state != EProfileRead::Ok)
            keepAsideFailed = KeepUnreadableCopy(source.bytes).empty();
        // Only an unreadable profile is started afresh. A truncated one keeps what was read, and
        // RepairProfile fills in the rest.
        if (state == EProfileRead::Unreadable)
            MakeNewProfile(resetProfileFlag);
    }

    RepairProfile();
    if (plat::store::IsLoggedOn())
        plat::store::RequestCurrentStats();
    // The stored profile is then the only copy of the damaged data, so it is not overwritten. The
    // repaired profile is still usable in memory.
    if (keepAsideFailed)
        return false;
    return SaveProfile();
}

// Brings a loaded or new profile in line with the catalogue. The order matters: event records have
// to exist before the groups count them, and the counts are synchronised after the last insertion
// and removal.
void CProfileStorage::RepairProfile()
{
    SProfile& profile = Manager.Profile;
    CCatalogue& catalogue = Manager.Catalogue;

    Manager.AddBaseCarsToGarage();
    // Follows the base cars, so that those just added count as owned when the on-sale list is
    // made.
    Manager.RebuildCarsForSale();

    Manager.SetPlayerNameFromStore(profile.block);
    RepairProfileSettings(profile.block);

    for (uint32_t i = 0; i < catalogue.Races.GetCount(); ++i)
    {
        const SRaceInfo* race = catalogue.Races.ValueAtAs<SRaceInfo>(i);
        if (profile.raceProgress.Contains(race->Id))
            continue;
        auto* record = new SRaceProgress;
        record->raceId = race->Id;
        record->unlocked = race->BaseTrack ? 1 : 0;
        profile.raceProgress.Insert(race->Id, record);
    }

    for (uint32_t i = 0; i < catalogue.Events.GetCount(); ++i)
    {
        const SEventInfo* event = catalogue.Events.ValueAtAs<SEventInfo>(i);
        if (profile.eventProgress.Contains(event->Id))
            continue;
        auto* record = new SEventProgress;
        record->event = event;
        record->eventId = event->Id;
        record->locked = event->BaseEvent ? 0 : 1;
        profile.eventProgress.Insert(event->Id, record);
    }

    for (uint32_t i = 0; i < catalogue.Groups.GetCount(); ++i)
    {
        const SGroupInfo* group = catalogue.Groups.ValueAtAs<SGroupInfo>(i);
        const uint32_t key = uint32_t(group->GroupIndex);
        SGroupProgress* record = profile.groupProgress.FindAs<SGroupProgress>(key);
        // Keeps the loops below within GROUP_EVENT_MAX, whatever count the catalogue gives.
        const int32_t eventCount = group->EventCount < GROUP_EVENT_MAX ? group->EventCount : GROUP_EVENT_MAX;
        if (record)
        {
            for (int32_t e = 0; e < eventCount; ++e)
            {
                const SEventInfo* event = catalogue.Events.FindAs<SEventInfo>(group->EventIds[e]);
                SEventProgress* progress = profile.eventProgress.FindAs<SEventProgress>(group->EventIds[e]);
                // Opens a base event that the profile still has locked. Testing the lock keeps the
                // count from rising again on the next load: 2 unlocked events become 3 once and
                // stay 3.
                if (event && event->BaseEvent && progress && progress->locked)
                {
                    progress->locked = 0;
                    ++record->unlockedEvents;
                }
            }
        }
        else
        {
            record = new SGroupProgress;
            record->group = group;
            record->groupIndex = group->GroupIndex;
            record->locked = group->BaseGroup ? 0 : 1;
            for (int32_t e = 0; e < eventCount; ++e)
            {
                const SEventInfo* event = catalogue.Events.FindAs<SEventInfo>(group->EventIds[e]);
                record->unlockedEvents += (event && event->BaseEvent) ? 1 : 0;
            }
            profile.groupProgress.Insert(key, record);
        }
        // Counted afresh from the event records, not taken from the file, so repeated repairs do
        // not add up. An event adds at most 1 to each total.
        record->primaryDone = record->secondaryDone = 0;
        for (int32_t e = 0; e < eventCount; ++e)
            if (const SEventProgress* progress =
                    profile.eventProgress.FindAs<SEventProgress>(group->EventIds[e]))
            {
                record->primaryDone += progress->primaryDone ? 1 : 0;
                record->secondaryDone += progress->secondaryDone ? 1 : 0;
            }
    }

    for (uint32_t i = 0; i < catalogue.Achievements.GetCount(); ++i)
    {
        const SAchievementInfo* info = catalogue.Achievements.ValueAtAs<SAchievementInfo>(i);
        if (profile.achievements.Contains(uint32_t(info->ID)))
            continue;
        auto* state = new SAchievementState;
        state->number = info->ID;
        profile.achievements.Insert(uint32_t(info->ID), state);
    }

    for (uint32_t i = 0; i < catalogue.Cards.GetCount(); ++i)
    {
        const SCardInfo* card = catalogue.Cards.ValueAtAs<SCardInfo>(i);
        if (card->Dlc == 0 || profile.cards.Contains(card->Id))
            continue;
        profile.cards.Insert(card->Id, new SCardEntry{card->Id, 0});
    }

    // Runs backwards because a removal shifts the later entries down, which would make a forward
    // walk skip one. With 3 entries i is 2, 1, 0; with none the body never runs.
    for (uint32_t i = profile.raceProgress.GetCount(); i-- > 0;)
        if (!catalogue.Races.Contains(profile.raceProgress.KeyAt(i)))
        {
            // The record is deleted by hand and before Remove, after which position i no longer
            // refers to it.
            delete profile.raceProgress.ValueAtAs<SRaceProgress>(i);
            profile.raceProgress.Remove(profile.raceProgress.KeyAt(i));
        }
    for (uint32_t i = profile.cards.GetCount(); i-- > 0;)
        if (!catalogue.Cards.Contains(profile.cards.KeyAt(i)))
        {
            delete profile.cards.ValueAtAs<SCardEntry>(i);
            profile.cards.Remove(profile.cards.KeyAt(i));
        }
    profile.SyncCounts();
}

bool CProfileStorage::SaveProfile()
{
    Manager.Profile.SyncCounts();
    const std::vector<uint8_t> image = WriteProfileImage(Manager.Profile);
    bool ok = true;
    // A failed remote write is remembered but does not stop the local one. With the cloud off, the
    // local file alone decides the result.
    if (plat::store::IsCloudEnabledForApp())
        ok = WriteCloudCopy(image);
    const std::string local = GetLocalProfilePath();
    if (local.empty() || !plat::os::SaveFileAtomically(local, image))
        ok = false;
    return ok;
}
