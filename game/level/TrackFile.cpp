/*
 * Loads a track file into the level: the settings come first, and their counts say how many
 * splines, collision records, placements and strip groups follow. One cursor runs through the
 * file, so the readers must be called in file order, and each checks the bytes left before it
 * reads. Splines are stored by the hash of their name, and certain names also set a level pointer
 * or build the racing line, reverb zones or starting grid. A false return from a reader makes the
 * loader unload the level and reset its settings. SetGridSlot then fills the slots that loading
 * allocated.
 */
#include "game/level/TrackFile.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/LevelGraphics.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackRecords.h"
#include "game/level/TrackScripts.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/Reverb.h"
#include "platform/os/Path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Reads little-endian fields from the file's bytes; every read is checked
// against what is left, so a short file is found before anything is made.
class CTrackReader
{
public:
    // Only borrows the bytes, so the buffer must outlive the reader.
    CTrackReader(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    // The subtraction is unsigned and holds only while Pos has not passed Size, which is why
    // callers ask Has before they move on.
    size_t Left() const { return Size - Pos; }
    // Takes 64 bits so that a 32-bit count times a record size arrives here without wrapping to a
    // small number.
    bool Has(uint64_t bytes) const { return bytes <= Left(); }
    // Moves without a check of its own, like the reads below; the caller has asked Has for the
    // whole block beforehand.
    void Skip(size_t bytes) { Pos += bytes; }
    // Put together byte by byte, so neither the alignment of the buffer nor the machine's byte
    // order matters: 10 27 00 00 in hex reads as 10000.
    uint32_t U32()
    {
        const uint8_t* p = Data + Pos;
        Pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        // Copies the bits, since reading them through a float pointer would break the aliasing
        // rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    uint8_t U8() { return Data[Pos++]; }
    // A fixed text field, always NUL-terminated in memory.
    template <size_t N> void Text(char (&out)[N])
    {
        // The field's last byte gives way to the terminator, so at most N - 1 characters survive,
        // but the cursor still moves by the full N.
        std::memcpy(out, Data + Pos, N);
        out[N - 1] = '\0';
        Pos += N;
    }
    void Floats(float* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = F32();
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
};

// Passed to every reader; they share the one cursor, so each starts where the one before it
// stopped.
struct SLoad
{
    const char* Path;
    CLevel& Level;
    CTrackReader& In;
};

// The result is false in every case, so a reader can report and fail in one return statement. A
// negative index means there is no entry number to print.
bool Refuse(const SLoad& load, const char* field, int64_t index = -1)
{
    if (index >= 0)
        std::fprintf(stderr, "%s: track file refused: %s %lld\n", load.Path, field, (long long)index);
    else
        std::fprintf(stderr, "%s: track file refused: %s\n", load.Path, field);
    return false;
}

// A template, so that the old and the current block share one reading order; the number of
// lighting values comes from the block's own array. The version word must have been read already.
template <class Block> void ReadSettingsFields(CTrackReader& in, Block& block)
{
    for (SGridLayerSlot& slot : block.GridLayers)
    {
        in.Text(slot.Name);
        slot.Kind = in.I32();
        slot.Shown = in.I32();
        in.Skip(4); // the run-time model slot
        slot.Model = nullptr;
        slot.Width = in.F32();
        slot.Height = in.F32();
    }
    block.SplineCount = in.U32();
    block.Reserved = in.U32();
    in.Floats(block.Floats, LEVEL_SETTINGS_KEPT_FLOATS);
    for (uint32_t& w : block.Words)
        w = in.U32();
    for (uint32_t& w : block.ReservedWords)
        w = in.U32();
    in.Floats(block.Lighting.Values, sizeof block.Lighting.Values / sizeof(float));
}

bool ReadSettings(const SLoad& load)
{
    CTrackReader& in = load.In;
    SLevelSettings current;
    InitLevelSettings(current);
    if (!in.Has(4))
        return Refuse(load, "version");
    const uint32_t version = in.U32();
    if (version >= LEVEL_SETTINGS_VERSION)
    {
        // The four bytes taken off are the version word, which the cursor has passed.
        if (!in.Has(TRACK_SETTINGS_SIZE - 4))
            return Refuse(load, "settings block");
        ReadSettingsFields(in, current);
    }
    else
    {
        if (!in.Has(TRACK_OLD_SETTINGS_SIZE - 4))
            return Refuse(load, "old settings block");
        SOldLevelSettings old;
        InitOldLevelSettings(old);
        ReadSettingsFields(in, old);
        // The old block's fields up to lighting field 38 carry over; the
        // fields the old layout lacks get the values old tracks were made for.
        std::memcpy(current.GridLayers, old.GridLayers, sizeof current.GridLayers);
        current.SplineCount = old.SplineCount;
        current.Reserved = old.Reserved;
        std::memcpy(current.Floats, old.Floats, sizeof current.Floats);
        std::memcpy(current.Words, old.Words, sizeof current.Words);
        std::memcpy(current.ReservedWords, old.ReservedWords, sizeof current.ReservedWords);
        std::memcpy(current.Lighting.Values, old.Lighting.Values, 39 * sizeof(float));
        current.Lighting.Values[39] = 0.0f;
        current.Lighting.Values[40] = 0.0f;
        current.Lighting.Values[41] = 1.0f;
        current.Lighting.Values[42] = 0.0f;
    }
    current.Version = LEVEL_SETTINGS_VERSION;
    // The level's own settings are touched only now, after the whole block has been read.
    InitLevelSettings(load.Level.Settings);
    CopyLevelSettings(current, load.Level.Settings);
    // Whatever the slots held before, none points at a model when loading goes on.
    for (SGridLayerSlot& slot : load.Level.Settings.GridLayers)
        slot.Model = nullptr;
    return true;
}

// Makes one reverb for each spline point: WordA picks the preset, and ValueA and ValueB are passed
// on with the position. When the sound system is not ready no zones are made, and the track still
// loads.
void CreateReverbZones(const SLevelSpline& zones)
{
    CSoundManagerPC* sound = GetSoundManager();
    if (!sound->Ready)
        return;
    plat::audio::EventSystem* system = sound->GetSystem();
    if (!system)
        return;
    const SSpline& spline = zones.Spline;
    const uint32_t stride = GetSplineStride(spline);
    for (uint32_t i = 0; i < GetSplinePointCount(spline); ++i)
    {
        plat::audio::Reverb* reverb = nullptr;
        if (system->CreateReverb(&reverb) != plat::audio::Result::Ok || !reverb)
            return; // the system's zones are all taken
        const SSplinePointRecord& record = zones.Records[i];
        const plat::audio::ReverbProperties properties = sound->GetReverbPreset(int32_t(record.WordA));
        reverb->SetProperties(&properties);
        const float* p = spline.Points + size_t(i) * stride;
        // The point's own height is ignored in favour of one fixed height.
        const plat::audio::Vector position{p[0], TRACK_REVERB_HEIGHT, p[2]};
        reverb->Set3DAttributes(&position, record.ValueA, record.ValueB);
    }
}

// Replaces any earlier slots. The four order tables get one entry per slot and start out null.
void AllocateGridSlots(CLevel& level, uint32_t count)
{
    FreeGridSlots(level);
    level.GridSlots = new SGridSlot[count]{};
    // Stands until SetGridSlot is given a network id for the slot.
    for (uint32_t i = 0; i < count; ++i)
        level.GridSlots[i].NetworkId.Value = NETWORK_ID_UNASSIGNED;
    level.RaceOrder = new SGridSlot* [count] {};
    level.TrackOrder = new SGridSlot* [count] {};
    level.FinishOrder = new SGridSlot* [count] {};
    level.ResultsOrder = new SGridSlot* [count] {};
    level.GridSlotCount = int32_t(count);
}

// The unit tangent at t (a short way along where it is zero); (1, 0, 0)
// where the curve has no direction.
SVec3 UnitTangent(const SSpline& spline, float t)
{
    SVec3 tangent;
    // t is this function's own copy, so moving it along the curve does not affect the caller's
    // position.
    if (!GetUsableSplineTangent(spline, t, tangent))
        return {1.0f, 0.0f, 0.0f};
    const float len = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    return {tangent.x / len, tangent.y / len, tangent.z / len};
}

// The first point's record holds the number of slots in WordA and their sideways offset in ValueA.
// An empty spline or a zero count returns true without slots, and ReadTrack then supplies a single
// one.
bool BuildStartingGrid(const SLoad& load, const SLevelSpline& grid)
{
    const SSpline& spline = grid.Spline;
    if (GetSplinePointCount(spline) == 0)
        return true; // nothing to read a slot count from: the default slot
    const float spacing = grid.Records[0].ValueA;
    const uint32_t m = grid.Records[0].WordA;
    if (m == 0)
        return true;
    // Checked before anything is allocated, because the number comes straight from the file.
    if (m > TRACK_GRID_SLOT_MAX)
        return Refuse(load, "starting-grid slot count");
    CLevel& level = load.Level;
    AllocateGridSlots(level, m);
    // A lone slot stands on the line itself at its start, without a sideways offset.
    if (m == 1)
    {
        SVec3 p;
        EvaluateSpline(nullptr, spline, 0.0f, p);
        const SVec3 tangent = UnitTangent(spline, 0.0f);
        level.GridSlots[0].X = p.x;
        level.GridSlots[0].Z = p.z;
        level.GridSlots[0].Heading = std::atan2(tangent.z, tangent.x);
        return true;
    }
    for (uint32_t i = 0; i < m; ++i)
    {
        // Slot 0 stands at the end of the line and the others follow behind it. On a line too
        // short for them all, the remaining distances are held at 0.
        const float distance = std::max(0.0f, grid.Length - TRACK_GRID_SLOT_SPACING * float(i));
        const float t = GetSplineParamAtDistance(spline, distance);
        SVec3 p;
        EvaluateSpline(nullptr, spline, t, p);
        const SVec3 tangent = UnitTangent(spline, t);
        SGridSlot& slot = level.GridSlots[i];
        slot.Heading = std::atan2(tangent.z, tangent.x);
        // Even slots stand to the right of the line, odd ones to the left.
        const float side = i % 2 == 0 ? spacing : -spacing;
        // (tangent.z, -tangent.x) is the tangent turned a quarter in the ground plane. With
        // tangent (1, 0, 0) and spacing 3, even slots move to z - 3 and odd ones to z + 3.
        slot.X = p.x + side * tangent.z;
        slot.Z = p.z - side * tangent.x;
    }
    return true;
}

// A spline entry; false refuses the file.
bool ReadSpline(const SLoad& load, uint32_t index)
{
    CTrackReader& in = load.In;
    if (!in.Has(TRACK_SPLINE_HEADER_SIZE))
        return Refuse(load, "spline header", index);
    in.Skip(8); // the run-time spline and record slots
    const float presence = in.F32();
    const uint8_t flag = in.U8();
    in.Skip(3);
    // Written as a negated comparison so that a NaN counts as absent too.
    if (!(presence >= 0.0f))
        return true; // no data follows, and the entry adds nothing
    if (!in.Has(TRACK_SPLINE_RECORD_SIZE))
        return Refuse(load, "spline record", index);
    // Owned here until NamedSplines takes it, so each refusal before that point has to free it.
    SLevelSpline* entry = new SLevelSpline{};
    entry->Flag = flag;
    SSpline& spline = entry->Spline;
    spline.Shape = in.U32();
    in.Skip(4);
    in.Text(spline.Name);
    in.Skip(4);
    const uint32_t stride = GetSplineStride(spline), count = GetSplinePointCount(spline);
    // A point needs x, y and z; with fewer floats the third coordinate would be read from the next
    // point.
    if (stride < 3)
    {
        FreeLevelSpline(entry);
        return Refuse(load, "spline floats per point", index);
    }
    // Widened before the multiplication, so that a large product cannot wrap in 32 bits and pass
    // the size check.
    const uint64_t floats = uint64_t(count) * stride;
    if (!in.Has(floats * 4 + uint64_t(count) * TRACK_POINT_RECORD_SIZE))
    {
        FreeLevelSpline(entry);
        return Refuse(load, "spline point count", index);
    }
    // With no points both arrays stay null, so users of the records have to look at the point
    // count first, as BuildStartingGrid does.
    if (count > 0)
    {
        spline.Points = new float[floats];
        in.Floats(spline.Points, floats);
        entry->Records = new SSplinePointRecord[count]{};
        for (uint32_t i = 0; i < count; ++i)
        {
            SSplinePointRecord& r = entry->Records[i];
            in.Floats(r.Unused, 4);
            in.Floats(r.Orientation, 4);
            r.ValueA = in.F32();
            r.ValueB = in.F32();
            r.WordA = in.U32();
            r.WordB = in.U32();
        }
        // Runs before the length table is built, since a single NaN coordinate would spread into
        // the lengths. Only the first three floats of a point are checked.
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                if (!std::isfinite(spline.Points[size_t(i) * stride + c]))
                {
                    FreeLevelSpline(entry);
                    return Refuse(load, "spline coordinates", index);
                }
    }
    BuildSplineLengthTable(spline);
    entry->Length = GetSplineDistanceAtParam(spline, -1.0f);
    // Finite coordinates can still overflow here: a distance of 1e30 squared is beyond the range
    // of a float.
    if (!std::isfinite(entry->Length))
    {
        FreeLevelSpline(entry);
        return Refuse(load, "spline length", index);
    }
    CLevel& level = load.Level;
    if (!level.NamedSplines.Insert(HashName(spline.Name), entry))
    {
        FreeLevelSpline(entry); // a name already taken: the first spline of it stays
        // Leaves before the names are matched, so a duplicate cannot replace a camera pointer or
        // build a second grid.
        return true;
    }

    char upper[sizeof spline.Name];
    // Lets the names below match in any letter case. The cast is needed because toupper is
    // undefined for negative char values.
    for (size_t i = 0; i < sizeof upper; ++i)
        upper[i] = char(std::toupper(static_cast<unsigned char>(spline.Name[i])));
    // Pairs a spline name with the level pointer it sets. The pointer is an extra reference; the
    // map of named splines holds the entry as well.
    struct SRole
    {
        const char* Name;
        SLevelSpline* CLevel::*Member;
    };
    static const SRole ROLES[] = {{"REPLAY_CAMERA", &CLevel::ReplayCamera},
                                  {"HELICOPTER_CAMERA", &CLevel::HelicopterCamera},
                                  {"SLALOM_SPLINE", &CLevel::SlalomSpline},
                                  {"ROAD_CENTER", &CLevel::RoadCenter}};
    for (const SRole& role : ROLES)
        if (std::strcmp(upper, role.Name) == 0)
        {
            level.*role.Member = entry;
            return true;
        }
    if (std::strcmp(upper, "RACING_LINE") == 0)
    {
        // Only a line with too many samples refuses the file. One under 1 m loads as a track
        // without a racing line.
        if (BuildRacingLine(level, entry) == ERacingLineBuild::TooLong)
            return Refuse(load, "racing-line length", index);
    }
    else if (std::strcmp(upper, "AMBIENT_REVERB") == 0)
        CreateReverbZones(*entry);
    else if (std::strcmp(upper, "STARTING_GRID") == 0)
        return BuildStartingGrid(load, *entry);
    return true;
}

bool ReadCollisionRecords(const SLoad& load)
{
    CTrackReader& in = load.In;
    const uint32_t count = load.Level.Settings.Words[LEVEL_WORD_COLLISION_COUNT];
    // Covers the whole table at once, so the reads in the loop need no checks of their own.
    if (!in.Has(uint64_t(count) * TRACK_COLLISION_RECORD_SIZE))
        return Refuse(load, "collision-record count");
    for (uint32_t i = 0; i < count; ++i)
    {
        SCollisionRecord* record = new SCollisionRecord{};
        record->Kind = in.U32();
        in.Floats(record->Corners, 6);
        record->Mark = in.F32();
        record->Value = in.U32();
        record->Layer = in.U32();
        record->Link = in.U32();
        if (record->Kind == 100)
            record->Link = 0;
        // A level loaded before keeps its records under the same keys.
        if (!load.Level.CollisionRecords.Insert(i, record))
            delete record;
    }
    return true;
}

bool ReadPlacements(const SLoad& load)
{
    CTrackReader& in = load.In;
    const uint32_t count = load.Level.Settings.Words[LEVEL_WORD_PLACEMENT_COUNT];
    if (!in.Has(uint64_t(count) * TRACK_PLACEMENT_SIZE))
        return Refuse(load, "placement count");
    for (uint32_t i = 0; i < count; ++i)
    {
        STrackObject* object = new STrackObject{};
        object->TypeId = in.U32();
        object->X = in.F32();
        object->Z = in.F32();
        object->Heading = in.F32();
        object->MaterialSlot = in.U32();
        object->Flags = in.U8();
        for (uint8_t& b : object->Reserved)
            b = in.U8();
        // Nothing here keeps or frees the object afterwards, so this call takes it over. The
        // object types come from the scripts, which LoadTrackFile has run by now.
        SpawnTrackObject(object, load.Level, false, false, nullptr);
    }
    return true;
}

// Takes 22 fields of four bytes, 88 in all, in the order of the file. A field added or moved here
// would shift everything read after it.
void ReadStripHeader(CTrackReader& in, SStrip& strip)
{
    in.Floats(strip.Direction1, 2);
    in.Floats(strip.Reserved1, 2);
    in.Floats(strip.Direction2, 2);
    in.Floats(strip.Reserved2, 2); // offsets 24 to 31
    in.Floats(strip.Shading, 3);
    strip.Speed = in.F32();
    in.Floats(strip.Values, 5);
    strip.Rotation = in.F32();
    in.Floats(strip.RotatedScale, 2);
    strip.Kind = in.U32();
    strip.TriangleCount = in.U32();
}

bool ReadStripGroups(const SLoad& load)
{
    CTrackReader& in = load.In;
    const uint32_t count = load.Level.Settings.Words[LEVEL_WORD_STRIP_GROUP_COUNT];
    // Groups vary in size, so this is only a lower bound that stops an absurd count early; the
    // loop checks again as strips use up the bytes.
    if (!in.Has(uint64_t(count) * TRACK_STRIP_GROUP_SIZE))
        return Refuse(load, "strip-group count");
    // Surplus groups are still read and checked, since faulty data in them refuses the file as
    // well.
    if (count > TRACK_STRIP_GROUP_MAX)
        std::fprintf(stderr, "%s: %u strip groups, the first %u kept\n", load.Path, count,
                     TRACK_STRIP_GROUP_MAX);
    for (uint32_t g = 0; g < count; ++g)
    {
        if (!in.Has(TRACK_STRIP_GROUP_SIZE))
            return Refuse(load, "strip group", g);
        SStripGroup* group = new SStripGroup{};
        in.Text(group->SecondTexture);
        in.Text(group->FirstTexture);
        group->StripCount = in.U32();
        // Tested before the allocation, so a false count cannot ask for more strips than the file
        // has bytes for.
        if (!in.Has(uint64_t(group->StripCount) * TRACK_STRIP_HEADER_SIZE))
        {
            FreeStripGroup(group);
            return Refuse(load, "strip count of group", g);
        }
        // Zeroed, so that freeing a half-read group finds null points in the strips not reached
        // yet.
        group->Strips = new SStrip[group->StripCount]{};
        for (uint32_t s = 0; s < group->StripCount; ++s)
        {
            if (!in.Has(TRACK_STRIP_HEADER_SIZE))
            {
                FreeStripGroup(group);
                return Refuse(load, "strip header of group", g);
            }
            SStrip& strip = group->Strips[s];
            ReadStripHeader(in, strip);
            // Three points to a triangle, counted in 64 bits because the triangle count may use
            // all 32.
            const uint64_t points = uint64_t(strip.TriangleCount) * 3;
            if (!in.Has(points * TRACK_STRIP_POINT_SIZE))
            {
                FreeStripGroup(group);
                return Refuse(load, "strip triangle count of group", g);
            }
            strip.Points = new float[points][4];
            for (uint64_t p = 0; p < points; ++p)
            {
                in.Floats(strip.Points[p], 4);
                // Only x, y and z must be finite; the fourth float is taken as it comes.
                for (int c = 0; c < 3; ++c)
                    if (!std::isfinite(strip.Points[p][c]))
                    {
                        FreeStripGroup(group);
                        return Refuse(load, "strip coordinates of group", g);
                    }
            }
        }
        // Only groups the level keeps get effects: their texture slots exist.
        if (g >= TRACK_STRIP_GROUP_MAX || !load.Level.StripGroups.Insert(g, group))
        {
            FreeStripGroup(group);
            continue;
        }
        // Effects are made only once the level holds the group, so a refusal inside this group
        // leaves none of its own behind.
        for (uint32_t s = 0; s < group->StripCount; ++s)
            CreateStripEffect(load.Level, g, group->Strips[s]);
    }
    // What reads the groups by count meets only those kept.
    load.Level.Settings.Words[LEVEL_WORD_STRIP_GROUP_COUNT] = load.Level.StripGroups.GetCount();
    return true;
}

bool ReadTrack(const SLoad& load)
{
    if (!ReadSettings(load))
        return false;
    CLevel& level = load.Level;
    // Cleared before the splines, because a starting grid among them sets the count.
    level.GridSlotCount = 0;
    const uint32_t splines = level.Settings.SplineCount;
    // Each entry takes at least a header, so a count the file cannot hold is refused before the
    // first spline is made.
    if (!load.In.Has(uint64_t(splines) * TRACK_SPLINE_HEADER_SIZE))
        return Refuse(load, "spline count");
    for (uint32_t i = 0; i < splines; ++i)
        if (!ReadSpline(load, i))
            return false;
    if (!ReadCollisionRecords(load) || !ReadPlacements(load) || !ReadStripGroups(load))
        return false;
    // Comes after the groups, whose texture names it needs in the level.
    LoadStripTextures(level);
    level.FilledGridSlotCount = 0;
    // Reached without slots when the track has no usable starting grid; the race still gets one
    // zeroed slot.
    if (!level.GridSlots)
        AllocateGridSlots(level, 1);
    return true;
}

// A refused file leaves the level as UnloadLevel leaves it, and no count
// of the file stays in its settings to be walked later.
bool RefuseTrack(CLevel& level)
{
    FreeRacingLineSamples(level);
    UnloadLevel(level);
    InitLevelSettings(level.Settings);
    return false;
}

} // namespace

// Drops the folders, with either kind of slash, and then cuts at the last dot:
// tracks/city.night.trk gives city.night. The dot is looked for in the copy, so one in a folder
// name does no harm, and a name too long for the buffer is shortened first.
void SetTrackBaseName(const char* path, char* out, uint32_t capacity)
{
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    std::snprintf(out, capacity, "%s", start);
    if (char* dot = std::strrchr(out, '.'))
        *dot = '\0';
}

bool LoadTrackFile(const char* path, CLevel& level)
{
    // Objects an earlier load left point at types the scripts now redefine
    // (and free): they go first, as the placements come anew.
    FreeTrackObjects(level);
    RunAutorunScripts();
    // A null path still runs the scripts and empties the level.
    if (!path)
        return RefuseTrack(level);
    SetTrackBaseName(path, level.TrackName, sizeof level.TrackName);
    // What a race left before it loaded kept goes now.
    FreeRacingLineSamples(level);
    // Slots left from an earlier race would otherwise pass for this track's grid in ReadTrack.
    FreeGridSlots(level);
    // Tested before the kernel is asked to open the path.
    if (!plat::os::IsSafeDataPath(path))
    {
        std::fprintf(stderr, "%s: track file refused: path\n", path);
        return RefuseTrack(level);
    }
    VMRKERNEL::CKernel* kernel = GetKernel();
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!kernel->LoadFile(path, &buffer, &length))
    {
        std::fprintf(stderr, "%s: track file refused: cannot be read\n", path);
        return RefuseTrack(level);
    }
    CTrackReader in(static_cast<const uint8_t*>(buffer), length);
    const bool read = ReadTrack({path, level, in});
    // The readers have copied what they keep, so the buffer can go whether or not the file was
    // accepted.
    kernel->ReleaseBuffer(buffer);
    if (!read)
        return RefuseTrack(level);
    // A track without a script of its own keeps the values it had.
    ReadTrackScript(path, level);
    return true;
}

// Fills one slot for the race. Car, driver kind, livery and driver name are replaced on each call,
// while a null network id leaves the slot's present id alone.
void SetGridSlot(CLevel& level, int32_t index, const char* carFileName, int32_t driverKind, int32_t livery,
                 const SNetworkId* networkId, const char* driverName)
{
    // Without this test a bad index would write outside the slot array.
    if (index < 0 || index >= level.GridSlotCount || !level.GridSlots)
    {
        std::fprintf(stderr, "SetGridSlot: slot %d outside the %d grid slots\n", index, level.GridSlotCount);
        return;
    }
    SGridSlot& slot = level.GridSlots[index];
    const char* car = carFileName ? carFileName : "";
    CGameData* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    slot.CarInfo = data ? data->Catalogue.FindCar(car) : nullptr;
    std::snprintf(slot.CarFileName, sizeof slot.CarFileName, "%s", car);
    slot.DriverKind = driverKind;
    slot.Livery = livery;
    // Holds the highest filled index plus one, not the number of calls: filling only slot 4 gives
    // 5.
    if (index + 1 > level.FilledGridSlotCount)
        level.FilledGridSlotCount = index + 1;
    if (networkId)
        slot.NetworkId = *networkId;
    // A null name clears the old one, so a reused slot does not show its former driver.
    if (driverName)
        std::snprintf(slot.DriverName, sizeof slot.DriverName, "%s", driverName);
    else
        slot.DriverName[0] = '\0';
}
