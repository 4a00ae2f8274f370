/*
 * Turns the bytes of a saved profile into an SProfile and back. Reading takes two calls in order:
 * ReadProfileBlock picks a layout from the version word and fills the main block, then
 * ReadProfileRecords uses that layout and the counts now in the block to find the arrays behind
 * it. One walker carries its position through all the arrays, so their order there and in
 * WriteProfileImage must stay the same. Records pass field by field through a reader and a writer,
 * since some of them hold pointers in memory whose size need not match the four-byte slots of the
 * file.
 */
#include "game/data/ProfileFile.h"

#include <cstring>

namespace
{
// Bounded little-endian reader over one record.
class CRecordReader
{
public:
    // No end is kept, so p must have every byte behind it that will be read: CArrayWalker checks
    // for a whole record before it hands out a pointer, and ReadProfileBlock checks the size
    // before it reads the version word.
    explicit CRecordReader(const uint8_t* p) : P(p) {}
    uint32_t U32()
    {
        // Each byte is widened before its shift, because a plain uint8_t would be promoted to int
        // and a top byte of 0x80 or more would reach the sign bit. The bytes 30 00 FE 5A give
        // 0x5AFE0030.
        const uint32_t v = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
        P += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t v = U32();
        float f;
        // Copies the bit pattern without breaking the aliasing rules. The value is not checked, so
        // a NaN in the file reaches the record.
        std::memcpy(&f, &v, 4);
        return f;
    }
    uint8_t U8() { return *P++; }
    void Skip(size_t n) { P += n; }

private:
    const uint8_t* P;
};

class CImageWriter
{
public:
    explicit CImageWriter(std::vector<uint8_t>& out) : Out(out) {}
    void U32(uint32_t v)
    {
        // Lowest byte first, as the reader puts them together: 40 goes out as 28 00 00 00.
        for (int i = 0; i < 4; ++i)
            Out.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void U8(uint8_t v) { Out.push_back(v); }
    void Zero(size_t n) { Out.insert(Out.end(), n, 0); }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        Out.insert(Out.end(), b, b + n);
    }

private:
    std::vector<uint8_t>& Out;
};

// Takes over the record: the map keeps it, or it is deleted when Insert refuses the key. Callers
// must not use the pointer afterwards.
template <class T> void InsertOrDrop(CSortedMap& map, uint32_t key, T* record)
{
    if (!map.Insert(key, record))
        delete record;
}

SGarageEntry* ReadGarageEntry(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SGarageEntry;
    // Four bytes in the file whatever size a pointer has here. The car pointer stays null until
    // the garage hook fills it.
    r.Skip(4); // pointer slot
    e->carFileId = r.U32();
    e->newLivery = r.U8();
    e->permanent = r.U8();
    r.Skip(2);
    e->selectedLivery = r.I32();
    e->liveryCount = r.I32();
    e->acquisition = r.I32();
    for (uint8_t& l : e->liveries)
        l = r.U8();
    e->temporary = r.U8();
    r.Skip(3);
    e->raced = r.I32();
    return e;
}

// Takes 413 of the 416 bytes: 102 floats make 408, then come the id and one flag. The last three
// bytes need no Skip, because the walker steps by the record size and not by what was read.
SRaceProgress* ReadRaceProgress(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SRaceProgress;
    for (auto& perClass : e->sectionTimes)
        for (float& t : perClass)
            t = r.F32();
    for (float& t : e->bestLapSections)
        t = r.F32();
    for (float& t : e->bestTimes)
        t = r.F32();
    e->bestTime = r.F32();
    e->raceId = r.U32();
    e->unlocked = r.U8();
    return e;
}

SGroupProgress* ReadGroupProgress(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SGroupProgress;
    r.Skip(4);
    e->groupIndex = r.I32();
    e->locked = r.U8();
    // The flag at offset 8 is followed by three filler bytes, so unlockedEvents is read from
    // offset 12.
    r.Skip(3);
    e->unlockedEvents = r.I32();
    e->primaryDone = r.I32();
    e->secondaryDone = r.I32();
    return e;
}

SEventProgress* ReadEventProgress(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SEventProgress;
    r.Skip(4);
    e->eventId = r.U32();
    e->locked = r.U8();
    e->primaryDone = r.U8();
    e->secondaryDone = r.U8();
    return e;
}

SCardEntry* ReadCardEntry(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SCardEntry;
    e->cardId = r.U32();
    e->won = r.U8();
    return e;
}

SAchievementState* ReadAchievementState(const uint8_t* p)
{
    CRecordReader r(p);
    auto* e = new SAchievementState;
    e->number = r.I32();
    e->unlocked = r.U8();
    e->pending = r.U8();
    e->shown = r.U8(); // older files hold 0: their unlocked achievements are bannered once
    r.Skip(1);
    e->progress = r.U32();
    return e;
}

// Walks one array: as many whole records as the count asks and the data holds.
class CArrayWalker
{
public:
    // Data shorter than its block holds no records at all.
    CArrayWalker(const uint8_t* data, size_t size, size_t pos)
        : Data(data), Size(size), Pos(pos), Ended(pos > size)
    {
    }

    // Calls read(record) for each whole record; false when the data ran out
    // or the count was negative.
    template <class F> bool Walk(int32_t count, uint32_t recordSize, F&& read)
    {
        // Once one array has come up short, a later walk fails even with a count of 0, so the
        // caller's result stays false.
        if (Ended)
            return false;
        if (count < 0)
        {
            // A negative count gives no length for this array, so the start of the next one is
            // unknown too.
            Ended = true;
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            // Pos never passes Size here, so the unsigned difference cannot wrap. With a count of
            // 3, 40-byte records and 100 bytes left, two records are read and the third fails on
            // the remaining 20.
            if (Size - Pos < recordSize)
            {
                Ended = true;
                return false;
            }
            read(Data + Pos);
            Pos += recordSize;
        }
        return true;
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
    bool Ended; // later arrays cannot be located after a short one
};
} // namespace

// Versions 22 and 21 differ only in the race record, 21 and 20 only in the block. The old block
// sizes fall on field borders of today's block: 1276 is where preferredJoystick starts and 1532
// where extendedView starts. When the answer is false, out is left as it was.
bool GetProfileLayout(uint32_t version, SProfileLayout& out)
{
    switch (version)
    {
    case PROFILE_VERSION:
        out = {version, PROFILE_BLOCK_SIZE, RACE_PROGRESS_SIZE};
        return true;
    case PROFILE_VERSION_22:
        out = {version, 1532, RACE_PROGRESS_SIZE};
        return true;
    case PROFILE_VERSION_21:
        out = {version, 1532, OLD_RACE_PROGRESS_SIZE};
        return true;
    case PROFILE_VERSION_20:
        out = {version, 1276, OLD_RACE_PROGRESS_SIZE};
        return true;
    default:
        return false;
    }
}

EProfileRead ReadProfileBlock(const uint8_t* data, size_t size, SProfileBlock& block,
                              SProfileLayout* layoutOut)
{
    constexpr size_t versionAt = offsetof(SProfileBlock, version);
    // The version word lies behind the six legacy selection records, at offset 144, so 148 bytes
    // are enough to recognise a newer file before its block size matters.
    if (!data || size < versionAt + 4)
        return EProfileRead::Unreadable;
    const uint32_t version = CRecordReader(data + versionAt).U32();
    // Any version word above ours, odd or even, was written by a newer game:
    // replacing it with a default profile would lose the player's career.
    if (version > PROFILE_VERSION)
        return EProfileRead::Newer;
    SProfileLayout layout;
    if (!GetProfileLayout(version, layout) || size < layout.blockSize)
        return EProfileRead::Unreadable;

    // All checks are done before this first write. Fields past the copied prefix keep the caller's
    // values: a 1276-byte block leaves preferredJoystick and everything after it alone, so the
    // caller must have filled the block beforehand.
    std::memcpy(&block, data, layout.blockSize);
    // The texts are stored raw: one without its terminator would run into
    // the next field when shown or sent.
    for (char(&text)[PROFILE_TEXT_SIZE] : block.quickChat)
        text[PROFILE_TEXT_SIZE - 1] = '\0';
    if (version != PROFILE_VERSION)
    {
        block.version = PROFILE_VERSION;
        // The page table starts at offset 2716, past both old block sizes, so the copy above did
        // not bring it; the legacy records at offset 0 did come along. Selections 6 and 7 have no
        // old counterpart and keep the caller's values.
        for (int i = 0; i < PROFILE_LEGACY_SELECTION_RECORDS; ++i)
            block.selection[i] = block.legacySelection[i];
        if (version == PROFILE_VERSION_20 || version == PROFILE_VERSION_21)
        {
            // Must follow the loop, which would otherwise overwrite these values. The racers and
            // difficulty fields stay as the old file had them.
            SArcadeSelection& online = block.selection[2];
            online.city = 5;
            online.race = 0;
            online.carIndex = DEFAULT_CAR_INDEX;
            online.carClass = 4;
        }
    }
    if (layoutOut)
        *layoutOut = layout;
    return EProfileRead::Ok;
}

void ConvertOldRaceProgress(const uint8_t* record144, SRaceProgress& out)
{
    CRecordReader r(record144);
    // Resetting first leaves the times of classes 1 to 4 at 0, which means none, because the old
    // record has just one set of section times and one class time.
    out = SRaceProgress{};
    for (int i = 0; i < RACE_SECTIONS; ++i)
        out.sectionTimes[0][i] = r.F32();
    for (float& t : out.bestLapSections)
        t = r.F32();
    out.bestTimes[0] = r.F32();
    out.bestTime = r.F32();
    out.raceId = r.U32();
    out.unlocked = r.U8();
}

// The profile's block must already hold the counts of this same data, and the layout must be the
// one ReadProfileBlock gave, since the arrays start at its blockSize. Records dropped by a hook or
// as duplicates do not make the result Truncated.
EProfileRead ReadProfileRecords(const uint8_t* data, size_t size, const SProfileLayout& layout,
                                SProfile& profile, const SProfileRecordHooks& hooks)
{
    const SProfileBlock& b = profile.block;
    // Counts are taken before any map changes them.
    const int32_t garage = b.garageCount, races = b.raceCount, groups = b.groupCount, events = b.eventCount;
    const int32_t liveries = b.pendingLiveryCount, cards = b.cardCount, achievements = b.achievementCount;

    // Null data counts as size 0, which is less than the block size, so every walk fails and
    // nothing is dereferenced.
    CArrayWalker walk(data, data ? size : 0, layout.blockSize);
    bool whole = true;
    // The walks must run in file order, as each one starts where the previous one stopped. The &=
    // operator always evaluates its right side, so a failure does not skip the later calls.
    whole &= walk.Walk(garage, GARAGE_ENTRY_SIZE,
                       [&](const uint8_t* p)
                       {
                           SGarageEntry* e = ReadGarageEntry(p);
                           // The key starts as the car file id and is passed to the hook by
                           // reference, so the hook can replace it with the car Index before the
                           // insert.
                           uint32_t key = e->carFileId;
                           if (hooks.garage && !hooks.garage(*e, key))
                               delete e;
                           else
                               InsertOrDrop(profile.garage, key, e);
                       });
    whole &= walk.Walk(races, layout.raceRecordSize,
                       [&](const uint8_t* p)
                       {
                           SRaceProgress* e;
                           // The record size alone tells the two formats apart: 144 bytes for
                           // versions 20 and 21, 416 for the later ones.
                           if (layout.raceRecordSize == OLD_RACE_PROGRESS_SIZE)
                           {
                               e = new SRaceProgress;
                               ConvertOldRaceProgress(p, *e);
                           }
                           else
                               e = ReadRaceProgress(p);
                           InsertOrDrop(profile.raceProgress, e->raceId, e);
                       });
    whole &= walk.Walk(groups, GROUP_PROGRESS_SIZE,
                       [&](const uint8_t* p)
                       {
                           SGroupProgress* e = ReadGroupProgress(p);
                           if (hooks.group && !hooks.group(*e))
                               delete e;
                           else
                               InsertOrDrop(profile.groupProgress, uint32_t(e->groupIndex), e);
                       });
    whole &= walk.Walk(events, EVENT_PROGRESS_SIZE,
                       [&](const uint8_t* p)
                       {
                           SEventProgress* e = ReadEventProgress(p);
                           if (hooks.event && !hooks.event(*e))
                               delete e;
                           else
                               InsertOrDrop(profile.eventProgress, e->eventId, e);
                       });
    whole &= walk.Walk(liveries, PENDING_LIVERY_SIZE,
                       [&](const uint8_t* p)
                       {
                           CRecordReader r(p);
                           const int32_t count = r.I32();
                           const uint32_t carFileId = r.U32();
                           // A refused key needs no clean-up here, because the value is the number
                           // itself and nothing was allocated.
                           profile.pendingLiveries.Insert(carFileId, PendingLiveryValue(count));
                       });
    whole &= walk.Walk(cards, CARD_ENTRY_SIZE,
                       [&](const uint8_t* p)
                       {
                           SCardEntry* e = ReadCardEntry(p);
                           InsertOrDrop(profile.cards, e->cardId, e);
                       });
    whole &= walk.Walk(achievements, ACHIEVEMENT_STATE_SIZE,
                       [&](const uint8_t* p)
                       {
                           SAchievementState* e = ReadAchievementState(p);
                           InsertOrDrop(profile.achievements, uint32_t(e->number), e);
                       });
    // Dropped records and short data leave fewer entries than the file's counts claimed, so the
    // block is brought back in line with the maps.
    profile.SyncCounts();
    return whole ? EProfileRead::Ok : EProfileRead::Truncated;
}

std::vector<uint8_t> WriteProfileImage(const SProfile& profile)
{
    // The version and counts are set on a copy, so the live profile stays untouched.
    SProfileBlock block = profile.block;
    block.version = PROFILE_VERSION;
    block.garageCount = int32_t(profile.garage.GetCount());
    block.groupCount = int32_t(profile.groupProgress.GetCount());
    block.eventCount = int32_t(profile.eventProgress.GetCount());
    block.raceCount = int32_t(profile.raceProgress.GetCount());
    block.pendingLiveryCount = int32_t(profile.pendingLiveries.GetCount());
    block.cardCount = int32_t(profile.cards.GetCount());
    block.achievementCount = int32_t(profile.achievements.GetCount());

    std::vector<uint8_t> out;
    // Reserving the whole sum avoids reallocation while records are appended. Each record below
    // must come to exactly its size constant, because the reader steps by it and one byte too many
    // would shift everything that follows.
    out.reserve(PROFILE_BLOCK_SIZE + block.garageCount * GARAGE_ENTRY_SIZE +
                block.raceCount * RACE_PROGRESS_SIZE + block.groupCount * GROUP_PROGRESS_SIZE +
                block.eventCount * EVENT_PROGRESS_SIZE + block.pendingLiveryCount * PENDING_LIVERY_SIZE +
                block.cardCount * CARD_ENTRY_SIZE + block.achievementCount * ACHIEVEMENT_STATE_SIZE);
    CImageWriter w(out);
    // The block goes out as it lies in memory, which matches the file thanks to the byte order,
    // size and offset asserts in Profile.h.
    w.Bytes(&block, sizeof block);

    for (uint32_t i = 0; i < profile.garage.GetCount(); ++i)
    {
        const SGarageEntry& e = *profile.garage.ValueAtAs<SGarageEntry>(i);
        w.Zero(4); // pointer slot: never an address
        w.U32(e.carFileId);
        w.U8(e.newLivery);
        w.U8(e.permanent);
        w.Zero(2);
        w.I32(e.selectedLivery);
        w.I32(e.liveryCount);
        w.I32(e.acquisition);
        for (uint8_t l : e.liveries)
            w.U8(l);
        w.U8(e.temporary);
        w.Zero(3);
        w.I32(e.raced);
    }
    // Races are the second array in the file although their count is the fourth in the block.
    for (uint32_t i = 0; i < profile.raceProgress.GetCount(); ++i)
    {
        const SRaceProgress& e = *profile.raceProgress.ValueAtAs<SRaceProgress>(i);
        for (const auto& perClass : e.sectionTimes)
            for (float t : perClass)
                w.F32(t);
        for (float t : e.bestLapSections)
            w.F32(t);
        for (float t : e.bestTimes)
            w.F32(t);
        w.F32(e.bestTime);
        w.U32(e.raceId);
        w.U8(e.unlocked);
        // Brings the 413 bytes written so far to 416.
        w.Zero(3);
    }
    for (uint32_t i = 0; i < profile.groupProgress.GetCount(); ++i)
    {
        const SGroupProgress& e = *profile.groupProgress.ValueAtAs<SGroupProgress>(i);
        w.Zero(4);
        w.I32(e.groupIndex);
        w.U8(e.locked);
        w.Zero(3);
        w.I32(e.unlockedEvents);
        w.I32(e.primaryDone);
        w.I32(e.secondaryDone);
    }
    for (uint32_t i = 0; i < profile.eventProgress.GetCount(); ++i)
    {
        const SEventProgress& e = *profile.eventProgress.ValueAtAs<SEventProgress>(i);
        w.Zero(4);
        w.U32(e.eventId);
        w.U8(e.locked);
        w.U8(e.primaryDone);
        w.U8(e.secondaryDone);
        w.Zero(1);
    }
    for (uint32_t i = 0; i < profile.pendingLiveries.GetCount(); ++i)
    {
        // The count goes first and the car file id second; the id exists only as the map's key.
        w.I32(PendingLiveryCount(profile.pendingLiveries.ValueAt(i)));
        w.U32(profile.pendingLiveries.KeyAt(i));
    }
    for (uint32_t i = 0; i < profile.cards.GetCount(); ++i)
    {
        const SCardEntry& e = *profile.cards.ValueAtAs<SCardEntry>(i);
        w.U32(e.cardId);
        w.U8(e.won);
        w.Zero(3);
    }
    for (uint32_t i = 0; i < profile.achievements.GetCount(); ++i)
    {
        const SAchievementState& e = *profile.achievements.ValueAtAs<SAchievementState>(i);
        w.I32(e.number);
        w.U8(e.unlocked);
        w.U8(e.pending);
        w.U8(e.shown);
        // One filler byte puts progress at offset 8, where the reader's Skip(1) expects it.
        w.Zero(1);
        w.U32(e.progress);
    }
    return out;
}
