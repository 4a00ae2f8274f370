#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// A ".trk" track file as a description: the settings block, the named
// splines, collision triangles, placements and strip groups. The writer
// puts down what it is given; the counts the file carries come from the
// lists (patch the bytes for files that lie about them).

struct STrackGridLayerDesc
{
    std::string Name; // empty: no layer
    int32_t Kind = 3;
    int32_t Shown = 0;
    float Width = 0.0f;
    float Height = 0.0f;
};

struct STrackPointRecordDesc
{
    std::array<float, 4> Unused{};
    std::array<float, 4> Orientation{}; // camera paths
    float ValueA = 0.0f;                // grid spacing, reverb minimum, distance scale, speed factor
    float ValueB = 0.0f;                // reverb maximum, nose yaw
    uint32_t WordA = 0;                 // grid slot count, reverb preset, corner code, flight speed
    uint32_t WordB = 0;                 // corner-indicator length
};

struct STrackSplineDesc
{
    std::string Name;      // at most 23 characters
    float Presence = 0.0f; // below 0: a header and nothing else
    uint8_t Flag = 1;
    uint32_t Stride = 4;                        // floats per point
    uint32_t Step = 3;                          // 1 polyline, 3 cubic Bezier
    std::vector<float> Points;                  // point after point
    std::vector<STrackPointRecordDesc> Records; // one per point; missing ones are zero
};

struct STrackCollisionDesc
{
    uint32_t Kind = 0;
    std::array<float, 6> Corners{}; // (x, z) three times
    float Mark = 0.0f;
    uint32_t Value = 0;
    uint32_t Layer = 0;
    uint32_t Link = 0;
};

struct STrackPlacementDesc
{
    std::string Type; // written as the engine's hash of the name
    float X = 0.0f;
    float Z = 0.0f;
    float Heading = 0.0f;
    uint32_t MaterialSlot = 0;
    uint8_t Flags = 0;
};

struct STrackStripDesc
{
    std::array<float, 2> Direction1{};
    std::array<float, 2> Direction2{};
    std::array<float, 3> Shading{};
    float Speed = 0.0f;
    std::array<float, 5> Values{};
    float Rotation = 0.0f;
    std::array<float, 2> RotatedScale{1.0f, 1.0f};
    uint32_t Kind = 0;
    std::vector<std::array<float, 4>> Points; // three per triangle
};

struct STrackStripGroupDesc
{
    std::string FirstTexture;
    std::string SecondTexture;
    std::vector<STrackStripDesc> Strips;
};

constexpr uint32_t TRACK_WRITER_LIGHTING_FIELDS = 52;
constexpr uint32_t TRACK_WRITER_OLD_LIGHTING_FIELDS = 40;

struct STrackFileDesc
{
    uint32_t Version = 0x4000; // below 0x4000: the old layout, 40 lighting fields
    std::array<STrackGridLayerDesc, 5> GridLayers;
    uint32_t Reserved = 0;
    std::array<float, 4> Floats{};
    std::array<uint32_t, 13> Words{}; // words 1, 3 and 4 are the counts, set from the lists
    std::array<uint32_t, 3> ReservedWords{};
    std::array<float, TRACK_WRITER_LIGHTING_FIELDS> Lighting{}; // the old layout writes the first 40
    std::vector<STrackSplineDesc> Splines;
    std::vector<STrackCollisionDesc> Collisions;
    std::vector<STrackPlacementDesc> Placements;
    std::vector<STrackStripGroupDesc> StripGroups;
};

// Where the writer put things, for tests that patch a file.
struct STrackFileLayout
{
    size_t SplinesStart = 0;
    std::vector<size_t> SplineStarts;
    size_t CollisionsStart = 0;
    size_t PlacementsStart = 0;
    size_t StripGroupsStart = 0;
};

std::vector<uint8_t> WriteTrackFile(const STrackFileDesc& track, STrackFileLayout* layout = nullptr);

// Byte offsets in the settings block.
constexpr size_t TRACK_OFFSET_SPLINE_COUNT = 424;
constexpr size_t TRACK_OFFSET_COLLISION_COUNT = 452;
constexpr size_t TRACK_OFFSET_PLACEMENT_COUNT = 460;
constexpr size_t TRACK_OFFSET_STRIP_GROUP_COUNT = 464;
constexpr size_t TRACK_OFFSET_LIGHTING = 512;

} // namespace zvtools
