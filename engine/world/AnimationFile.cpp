#include "engine/world/AnimationFile.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/FileCursor.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/World.h"

#include <cstring>
#include <memory>
#include <vector>

namespace VELMOR
{

const char* const ANIMATION_FILE_INVALID = "Invalid animation format file";
const char* const ANIMATION_FILE_VERSION_BOX = "Invalid animation file version";

// What a file's animations point into: copied out of the file in host order,
// so that the file's bytes can go with its pending load.
struct SAnimationFileData
{
    std::vector<char> Names;
    std::vector<SAnimationTrack> Tracks;
    std::vector<SKeyCurve> Curves;
    std::vector<SCurveKey> Keys;
};

namespace
{

// Where a record's parts lie in the file, before the pointers can be set.
struct SParsedCurve
{
    uint32_t Header;
    size_t FirstKey;
};
struct SParsedTrack
{
    uint32_t Word0, Word1;
    size_t FirstCurve;
};
struct SParsedAnimation
{
    uint32_t Words[3];
    uint32_t Flags;
    size_t NameAt;
    size_t FirstTrack;
};

class CAnimationReader
{
public:
    CAnimationReader(const uint8_t* data, uint32_t bytes, uint8_t littleEndian, const char* path)
        : Cursor(data, bytes, ENGINE_HEADER_BYTES, littleEndian, path, ANIMATION_FILE_INVALID)
    {
    }

    // The file's animations into the world's pool; the first one, or null
    // for a file of none.
    SAnimation* Read(CWorld* world);

private:
    CFileCursor Cursor;
    std::vector<SParsedAnimation> Animations;
    std::vector<SParsedTrack> Tracks;
    std::vector<SParsedCurve> Curves;
    std::unique_ptr<SAnimationFileData> File = std::make_unique<SAnimationFileData>();

    void ReadNames(uint32_t count);
    // Each offset word must name the place the layout gives its data: right
    // after what came before. Anything else would let two records share, and
    // swap twice, the same bytes.
    void ExpectOffset(uint32_t offset)
    {
        if (offset != Cursor.At)
            Cursor.Invalid();
    }
};

void CAnimationReader::ReadNames(uint32_t count)
{
    const uint32_t bytes = Cursor.Word();
    const uint8_t* names = Cursor.Take(bytes);
    File->Names.assign(names, names + bytes);
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const void* end = at < bytes ? std::memchr(names + at, 0, bytes - at) : nullptr;
        if (!end)
            Cursor.Invalid(); // a name that runs past its block
        Animations.push_back(SParsedAnimation{{}, 0, at, 0});
        at = size_t(static_cast<const uint8_t*>(end) - names) + 1;
    }
}

SAnimation* CAnimationReader::Read(CWorld* world)
{
    if (Cursor.Word() != ANIMATION_LIST_TAG)
        Cursor.Invalid();
    const uint32_t count = Cursor.Word();
    // A record takes at least 32 bytes: a count beyond the file is a lie.
    if (count > Cursor.Bytes / ANIMATION_RECORD_BYTES)
        Cursor.Invalid();
    Cursor.Take(uint64_t(count) * 4); // the offset table is not used
    ReadNames(count);

    for (SParsedAnimation& a : Animations)
    {
        // Key, name and the two pointers are rebuilt; their words are skipped.
        Cursor.Take(8);
        for (uint32_t& w : a.Words)
            w = Cursor.Word();
        a.Flags = Cursor.Word();
        Cursor.Take(8);
        a.FirstTrack = Tracks.size();
        const uint32_t trackCount = a.Flags & ANIMATION_TRACK_COUNT_MASK;
        std::vector<uint32_t> headerOffsets;
        for (uint32_t t = 0; t < trackCount; ++t)
        {
            SParsedTrack track{Cursor.Word(), Cursor.Word(), 0};
            headerOffsets.push_back(Cursor.Word());
            Tracks.push_back(track);
        }
        for (uint32_t t = 0; t < trackCount; ++t)
        {
            SParsedTrack& track = Tracks[a.FirstTrack + t];
            ExpectOffset(headerOffsets[t]);
            track.FirstCurve = Curves.size();
            const uint32_t curveCount = track.Word0 & ANIMATION_CURVE_COUNT_MASK;
            std::vector<uint32_t> keyOffsets;
            for (uint32_t c = 0; c < curveCount; ++c)
            {
                Curves.push_back(SParsedCurve{Cursor.Word(), 0});
                keyOffsets.push_back(Cursor.Word());
            }
            for (uint32_t c = 0; c < curveCount; ++c)
            {
                SParsedCurve& curve = Curves[track.FirstCurve + c];
                ExpectOffset(keyOffsets[c]);
                curve.FirstKey = File->Keys.size();
                const uint32_t keys = curve.Header & 0xFFFF;
                const uint8_t* at = Cursor.Take(uint64_t(keys) * ANIMATION_KEY_BYTES);
                for (uint32_t k = 0; k < keys; ++k)
                {
                    uint32_t words[3];
                    std::memcpy(words, at + k * ANIMATION_KEY_BYTES, sizeof words);
                    SwapWords32(Cursor.LittleEndian, words, 3);
                    SCurveKey key;
                    std::memcpy(&key, words, sizeof key);
                    File->Keys.push_back(key);
                }
            }
        }
    }

    // Every part is read: the pointers can be set now that nothing moves.
    File->Tracks.resize(Tracks.size());
    File->Curves.resize(Curves.size());
    for (size_t i = 0; i < Curves.size(); ++i)
        File->Curves[i] = SKeyCurve{Curves[i].Header, File->Keys.data() + Curves[i].FirstKey};
    for (size_t i = 0; i < Tracks.size(); ++i)
        File->Tracks[i] =
            SAnimationTrack{Tracks[i].Word0, Tracks[i].Word1, File->Curves.data() + Tracks[i].FirstCurve};

    world->AnimationPool.EnsureKeyMap();
    SAnimationFileData* shared = File.release();
    SAnimation* first = nullptr;
    for (size_t i = 0; i < Animations.size(); ++i)
    {
        const SParsedAnimation& p = Animations[i];
        auto* a = new SAnimation();
        a->Name = shared->Names.data() + p.NameAt;
        a->Key = HashName(a->Name);
        std::memcpy(a->Words, p.Words, sizeof a->Words);
        a->Flags = i == 0 ? (p.Flags | ANIMATION_OWNS_FILE) : (p.Flags & ~ANIMATION_OWNS_FILE);
        a->FileData = shared;
        a->Tracks = shared->Tracks.data() + p.FirstTrack;
        world->AnimationPool.Add(a, a->Key);
        if (!first)
            first = a;
    }
    if (!first)
        delete shared; // a file of no animations keeps nothing
    return first;
}

} // namespace

bool ProcessAnimationFile(VMRKERNEL::SEntityMessage* message, CWorld* world, SPendingLoad* pending)
{
    EnsureFatalScratch();
    const uint8_t* data =
        message && message->Data ? static_cast<const uint8_t*>(message->Data) : pending->Data;
    const uint32_t bytes = data ? pending->DataBytes : 0;
    if (!ReadEngineFileHeader(data, bytes, FILE_KIND_ANIMATION, ANIMATION_FILE_VERSION,
                              ANIMATION_FILE_INVALID, ANIMATION_FILE_VERSION_BOX, pending->Path,
                              world->LittleEndian))
        return true;
    CAnimationReader reader(data, bytes, world->LittleEndian, pending->Path);
    pending->Result = reader.Read(world);
    if (pending->Request)
        pending->Request->Hold = 0;
    return true;
}

void FreeAnimation(void* item)
{
    auto* animation = static_cast<SAnimation*>(item);
    if (!animation)
        return;
    if (animation->Flags & ANIMATION_OWNS_FILE)
        delete animation->FileData;
    delete animation;
}

} // namespace VELMOR
