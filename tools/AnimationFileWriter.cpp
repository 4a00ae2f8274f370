/*
 * Lays out an animation file in one forward pass, writing 0 where an offset belongs and filling it
 * in once its target's position is known. WriteAnimationFile first checks the limits, then writes
 * the header, the offset words and the names, and calls PutRecord for each animation. Both append
 * to the same CFileWords, whose size is the current file offset, and note positions in the same
 * layout. The faults change header words or the last name byte; the records follow the
 * description.
 */
#include "tools/AnimationFileWriter.h"

#include "tools/EngineFileWords.h"

namespace zvtools
{

namespace
{
// Limits and bit masks at once, so each has to stay one less than a power of two.
constexpr uint32_t MAX_TRACKS = 1023, MAX_CURVES = 15, MAX_KEYS = 0xFFFF;
constexpr uint32_t FIRST_OF_FILE = 0x400;

// Runs before anything is written, because a count over its limit would spill into the
// neighbouring bits: 1024 tracks would read as the first-record flag with no tracks.
bool Valid(const SAnimationFileDef& file)
{
    for (const SAnimationDef& a : file.Animations)
    {
        if (a.Tracks.size() > MAX_TRACKS)
            return false;
        for (const SAnimationTrackDef& t : a.Tracks)
        {
            if (t.Curves.size() > MAX_CURVES)
                return false;
            for (const SAnimationCurveDef& c : t.Curves)
                if (c.Keys.size() > MAX_KEYS || c.Interpolation > 3)
                    return false;
        }
    }
    return true;
}

void PutRecord(CFileWords& out, const SAnimationDef& a, bool first, uint32_t nameAt,
               SAnimationFileLayout& layout)
{
    layout.Records.push_back(out.Size());
    out.Put32(ModelNameHash(a.Name));
    out.Put32(nameAt);
    for (uint32_t w : a.Words)
        out.Put32(w);
    // The caller's bits in the count and first-record places are dropped. Flags 0x800 with 2
    // tracks in the first record give 0xC02.
    const uint32_t flags =
        (a.Flags & ~(MAX_TRACKS | FIRST_OF_FILE)) | uint32_t(a.Tracks.size()) | (first ? FIRST_OF_FILE : 0);
    out.Put32(flags);
    out.Put32(0);
    const size_t trackOffset = out.Put32(0);
    out.Set32(trackOffset, uint32_t(out.Size()));
    std::vector<size_t> headerWords;
    std::vector<size_t>& tracks = layout.Tracks.emplace_back();
    for (const SAnimationTrackDef& t : a.Tracks)
    {
        tracks.push_back(out.Size());
        out.Put32((t.Word0 & ~MAX_CURVES) | uint32_t(t.Curves.size()));
        out.Put32(t.Word1);
        headerWords.push_back(out.Put32(0));
    }
    // A second pass, because a record's track entries must lie together before any curve header. A
    // track without curves still gets an offset, the place where the next data begins.
    for (size_t i = 0; i < a.Tracks.size(); ++i)
    {
        out.Set32(headerWords[i], uint32_t(out.Size()));
        std::vector<size_t> keyWords;
        for (const SAnimationCurveDef& c : a.Tracks[i].Curves)
        {
            layout.Curves.push_back(out.Size());
            // 4 keys with interpolation 2 and no further bits give 0x200004.
            out.Put32((c.HeaderBits & ~(MAX_KEYS | 3u << 20)) | uint32_t(c.Keys.size()) |
                      c.Interpolation << 20);
            keyWords.push_back(out.Put32(0));
        }
        for (size_t c = 0; c < a.Tracks[i].Curves.size(); ++c)
        {
            out.Set32(keyWords[c], uint32_t(out.Size()));
            layout.Keys.push_back(out.Size());
            for (const SAnimationKeyDef& k : a.Tracks[i].Curves[c].Keys)
            {
                out.PutFloat(k.Time);
                out.PutFloat(k.Value);
                out.PutFloat(k.Tangent);
            }
        }
    }
}
} // namespace

std::vector<uint8_t> WriteAnimationFile(const SAnimationFileDef& file, ModelByteOrder order,
                                        const SAnimationFileFaults& faults, SAnimationFileLayout* layoutOut)
{
    if (!Valid(file))
        return {};
    CFileWords out(order);
    // Put as bytes, so the tag reads the same in either byte order.
    out.PutBytes(faults.NoEndianTag ? "XEND" : order == ModelByteOrder::Big ? "BEND" : "LEND", 4);
    out.Put32(faults.EngineTag);
    out.Put32(faults.Kind);
    out.Put32(faults.Version.value_or(file.Version));
    out.Put32(faults.ListTag);
    SAnimationFileLayout layout;
    const auto count = uint32_t(file.Animations.size());
    layout.Count = out.Put32(faults.Count.value_or(count));
    // Sized by the true count even when a fault puts another number in the count word.
    std::vector<size_t> offsetWords;
    for (uint32_t i = 0; i < count; ++i)
        offsetWords.push_back(out.Put32(0));
    std::vector<uint8_t> names;
    std::vector<uint32_t> nameAt;
    for (const SAnimationDef& a : file.Animations)
    {
        // Offsets count from the start of the name block: "run" and "go" get 0 and 4, in a block
        // of 7 bytes.
        nameAt.push_back(uint32_t(names.size()));
        names.insert(names.end(), a.Name.begin(), a.Name.end());
        names.push_back(0);
    }
    if (faults.LastNameWithoutNul && !names.empty())
        names.back() = 'x';
    layout.NameBytes = out.Put32(faults.NameBytes.value_or(uint32_t(names.size())));
    out.PutBytes(names.data(), names.size());
    for (uint32_t i = 0; i < count; ++i)
    {
        out.Set32(offsetWords[i], uint32_t(out.Size()));
        PutRecord(out, file.Animations[i], i == 0, nameAt[i], layout);
    }
    if (layoutOut)
        *layoutOut = std::move(layout);
    return std::move(out.Bytes);
}

} // namespace zvtools
