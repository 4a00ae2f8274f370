/*
 * Serialises a track description into little-endian bytes in one forward pass: settings, splines,
 * collisions, placements, strip groups. The Put functions append to a shared CTrackBytes, so the
 * order of the calls is the file format, and a field added or dropped moves everything behind it.
 * WriteTrackFile notes the buffer's size as each section begins, which gives the layout its
 * offsets.
 */
#include "tools/TrackFileWriter.h"

#include "tools/ModelWriter.h"

#include <cstring>

namespace zvtools
{
namespace
{

class CTrackBytes
{
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void U8(uint8_t v) { Bytes.push_back(v); }
    void Zeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
    // A fixed field: the text, cut to leave its NUL, then zeros.
    void Text(const std::string& text, size_t size)
    {
        // At most size - 1 characters are kept, so at least one zero always follows: a 24-byte
        // field holds 23 characters of a longer name. A size of 0 is not allowed.
        const size_t n = text.size() < size ? text.size() : size - 1;
        Bytes.insert(Bytes.end(), text.begin(), text.begin() + long(n));
        Zeros(size - n);
    }
    template <size_t N> void Floats(const std::array<float, N>& values)
    {
        for (float f : values)
            F32(f);
    }
    std::vector<uint8_t> Bytes;
};

void PutSettings(CTrackBytes& out, const STrackFileDesc& track)
{
    out.U32(track.Version);
    for (const STrackGridLayerDesc& layer : track.GridLayers)
    {
        out.Text(layer.Name, 64);
        out.U32(uint32_t(layer.Kind));
        out.U32(uint32_t(layer.Shown));
        out.U32(0); // the model slot, a run-time value
        out.F32(layer.Width);
        out.F32(layer.Height);
    }
    // The version and five layers of 84 bytes come first, which puts this count at 424, as
    // TRACK_OFFSET_SPLINE_COUNT says.
    out.U32(uint32_t(track.Splines.size()));
    out.U32(track.Reserved);
    out.Floats(track.Floats);
    // A copy, so that the list sizes replace whatever the caller left in words 1, 3 and 4 while
    // the description stays untouched.
    std::array<uint32_t, 13> words = track.Words;
    words[1] = uint32_t(track.Collisions.size());
    words[3] = uint32_t(track.Placements.size());
    words[4] = uint32_t(track.StripGroups.size());
    for (uint32_t w : words)
        out.U32(w);
    for (uint32_t w : track.ReservedWords)
        out.U32(w);
    const uint32_t fields =
        track.Version < 0x4000 ? TRACK_WRITER_OLD_LIGHTING_FIELDS : TRACK_WRITER_LIGHTING_FIELDS;
    for (uint32_t i = 0; i < fields; ++i)
        out.F32(track.Lighting[i]);
}

void PutSpline(CTrackBytes& out, const STrackSplineDesc& spline)
{
    out.U32(0);
    out.U32(0);
    out.F32(spline.Presence);
    out.U8(spline.Flag);
    out.Zeros(3);
    // An absent spline ends after its 16-byte header, with no name, points or records.
    if (spline.Presence < 0.0f)
        return;
    // Floats that do not fill a whole point are dropped: 42 floats at stride 4 make 10 points. A
    // stride of 0 gives no points and avoids the division.
    const uint32_t count = spline.Stride ? uint32_t(spline.Points.size() / spline.Stride) : 0;
    // Stride 4, step 3 and 10 points pack to 4 | 3 << 4 | 10 << 8 = 0xA34.
    out.U32((spline.Stride & 0xF) | (spline.Step & 0x3) << 4 | (count & 0xFFF) << 8);
    out.U32(0);
    out.Text(spline.Name, 24);
    out.U32(0);
    for (size_t i = 0; i < size_t(count) * spline.Stride; ++i)
        out.F32(spline.Points[i]);
    // The records form a second array behind all the points, one of 48 bytes for each point.
    // Surplus records are not written.
    for (uint32_t i = 0; i < count; ++i)
    {
        const STrackPointRecordDesc r =
            i < spline.Records.size() ? spline.Records[i] : STrackPointRecordDesc{};
        out.Floats(r.Unused);
        out.Floats(r.Orientation);
        out.F32(r.ValueA);
        out.F32(r.ValueB);
        out.U32(r.WordA);
        out.U32(r.WordB);
    }
}

void PutStripGroup(CTrackBytes& out, const STrackStripGroupDesc& group)
{
    // The second texture's name goes before the first's in the file.
    out.Text(group.SecondTexture, 64);
    out.Text(group.FirstTexture, 64);
    out.U32(uint32_t(group.Strips.size()));
    for (const STrackStripDesc& strip : group.Strips)
    {
        out.Floats(strip.Direction1);
        out.Zeros(8);
        out.Floats(strip.Direction2);
        out.Zeros(8);
        out.Floats(strip.Shading);
        out.F32(strip.Speed);
        out.Floats(strip.Values);
        out.F32(strip.Rotation);
        out.Floats(strip.RotatedScale);
        out.U32(strip.Kind);
        out.U32(uint32_t(strip.Points.size() / 3));
        // Rounded down to whole triangles to agree with the count just written: 7 points give 2
        // triangles and 6 points.
        for (size_t p = 0; p < strip.Points.size() / 3 * 3; ++p)
            out.Floats(strip.Points[p]);
    }
}

} // namespace

std::vector<uint8_t> WriteTrackFile(const STrackFileDesc& track, STrackFileLayout* layout)
{
    CTrackBytes out;
    STrackFileLayout where;
    PutSettings(out, track);
    where.SplinesStart = out.Bytes.size();
    for (const STrackSplineDesc& spline : track.Splines)
    {
        where.SplineStarts.push_back(out.Bytes.size());
        PutSpline(out, spline);
    }
    where.CollisionsStart = out.Bytes.size();
    for (const STrackCollisionDesc& c : track.Collisions)
    {
        out.U32(c.Kind);
        out.Floats(c.Corners);
        out.F32(c.Mark);
        out.U32(c.Value);
        out.U32(c.Layer);
        out.U32(c.Link);
    }
    where.PlacementsStart = out.Bytes.size();
    for (const STrackPlacementDesc& p : track.Placements)
    {
        // Each placement takes 28 bytes, the 7 zeros after the flags included.
        out.U32(ModelNameHash(p.Type));
        out.F32(p.X);
        out.F32(p.Z);
        out.F32(p.Heading);
        out.U32(p.MaterialSlot);
        out.U8(p.Flags);
        out.Zeros(7);
    }
    where.StripGroupsStart = out.Bytes.size();
    for (const STrackStripGroupDesc& group : track.StripGroups)
        PutStripGroup(out, group);
    if (layout)
        *layout = where;
    return out.Bytes;
}

} // namespace zvtools
