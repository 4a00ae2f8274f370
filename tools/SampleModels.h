#pragma once
#include "tools/ContentFile.h"
#include "tools/ModelWriter.h"
#include "tools/TexturePackWriter.h"

#include <array>

#include <string>
#include <vector>

namespace zvtools
{

// The model libraries of the sample content. Track object types name them
// by LibraryName ("Common", "Harbour", "Canyon"), their files are
// "Graphics\Objects\<name>.mdl" and the textures they name are in the
// folder "Graphics\Objects\pic" (see SampleTextureFolders).
//
// Common: "cone", "barrier", "tyrestack", "crate" with its pieces
// "crate_pieceA" and "crate_pieceB", the lamp post "lampione" (kind-23 lamp
// parts, two levels), "checkpoint_arch", the sign "neonDIFFUSO", the start
// line "grid_blackwhite", the "beacon" (its flashing parts on a "Chassis"
// node), the bus "shelter" (blended, alpha-sorted and flip-book parts),
// the "sky_dome".
// Harbour: "harbour_bollard", "harbour_container", "harbour_warehouse", the
// rig "harbour_crane". Canyon (a "BEND" file):
// "canyon_rock", "canyon_cactus", "canyon_fence", the skinned, morphed
// "canyon_flag".
// The Common library's sky dome "sky_dome", which the track object type
// "Sky" places at each track's middle: radius 2000 m (inside the main
// view's far plane of 5000 from anywhere on a track), shader kind 10, its
// one texture entry the renderer's slot 0 (the level's sky map).
constexpr const char* SAMPLE_SKY_MODEL = "sky_dome";
constexpr float SAMPLE_SKY_RADIUS = 2000.0f;
constexpr uint32_t SAMPLE_SKY_KIND = 10;
constexpr uint16_t SAMPLE_SKY_TEXTURE = 0x8000;
// The Common library's "shelter": its glass part's blend pass, and its
// advert's flip-book (frames per second, sheet columns and rows, first and
// last frame) with the colour of each cell of the sheet "advert".
constexpr uint32_t SHELTER_GLASS_PASS = 60;
struct SFlipBook
{
    uint32_t Fps, Columns, Rows, First, Last;
    constexpr uint32_t AnimationWord() const { return 1u | Fps << 4 | Columns << 10 | Rows << 16; }
    constexpr uint32_t FrameWord() const { return First | Last << 10; }
};
constexpr SFlipBook ADVERT_FLIP{2, 4, 2, 0, 7};
constexpr uint32_t ADVERT_CELLS[8] = {0xC02020, 0x20A040, 0x2040C0, 0xD0A020,
                                      0x902090, 0x20A0A0, 0xE06020, 0x606060};

struct SSampleModelLibrary
{
    std::string Name; // "Common"
    std::string Path; // "Graphics/Objects/Common.mdl"
    ModelByteOrder Order = ModelByteOrder::Little;
    SModelFileDef File;
};

std::vector<SSampleModelLibrary> SampleModelLibraries();

// The five sample cars. A car's definition "Cars\<File>.def" names
// ModelLibrary = File (the model file "Graphics\Cars\<File>.mdl"),
// CarBodyTexture = Body (the model's root name, the key it is loaded under,
// and its body texture) and the liveries Texture[0].Name = Body and
// Texture[1].Name = LiverySuffix: the livery's texture is Body followed by
// the suffix ("SparrowBody_2"), which takes the body's place by prefix.
//
// Nodes: the root (the body: two levels, a matrix buffer), "LWheel",
// "RWheel" (matrix buffers, so that steering angles apply), "LRearWheel",
// "RRearWheel" and the buffered "SteeringWheel", whose y angle follows
// "LWheel"'s (an angle drive of component 1). The root's parts carry their
// class in bits 19-23 of the third word, where part collection looks: 5 the
// body, 1 the glass, 19 the headlights (no shadow), 20 the two brake lights.
struct SSampleCar
{
    std::string File; // "Sparrow"
    std::string Path; // "Graphics/Cars/Sparrow.mdl"
    std::string Body; // "SparrowBody"
    std::string LiverySuffix;
    std::array<uint32_t, 2> FirstColour{}, SecondColour{}; // ARGB of the two liveries
    SModelFileDef Model;
};

std::vector<SSampleCar> SampleCars();

// A texture folder: what its "pic.xpr" holds and what lies beside it as
// "<name>.dds". Objects: every texture of the libraries packed but one.
// Cars: the shared textures packed; the bodies, their second liveries and
// the sprite textures "CarLights", "CarLightsStrong", "CarCircle" loose.
struct SSampleTextureFolder
{
    std::string Folder; // "Graphics/Objects/pic"
    std::vector<STexturePackEntry> Packed;
    std::vector<STexturePackEntry> Loose;
};

bool SampleTextureFolders(std::vector<SSampleTextureFolder>& folders, std::string& error);

// Every model file (libraries and cars) and their texture folders.
bool BuildSampleModels(std::vector<SContentFile>& files, std::string& error);
bool WriteSampleModels(const std::string& contentRoot, std::string& error);

} // namespace zvtools
