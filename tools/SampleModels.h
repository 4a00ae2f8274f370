#pragma once
#include "tools/ContentFile.h"
#include "tools/ModelWriter.h"

#include <string>
#include <vector>

namespace zvtools
{

// The model libraries of the sample content. Track object types name them
// by LibraryName ("Common", "Harbour", "Canyon"), their files are
// "Graphics\Objects\<name>.mdl" and the textures they name are
// "Graphics\Objects\pic\<texture>.dds".
//
// Common: "cone", "barrier", "tyrestack", "crate" with its pieces
// "crate_pieceA" and "crate_pieceB", the lamp post "lampione" (kind-23 lamp
// parts, two levels), "checkpoint_arch", the sign "neonDIFFUSO", the start
// line "grid_blackwhite", the "beacon" (its flashing parts on a "Chassis"
// node). Harbour: "harbour_bollard", "harbour_container",
// "harbour_warehouse", the rig "harbour_crane". Canyon (a "BEND" file):
// "canyon_rock", "canyon_cactus", "canyon_fence", the skinned, morphed
// "canyon_flag".
struct SSampleModelLibrary
{
    std::string Name; // "Common"
    std::string Path; // "Graphics/Objects/Common.mdl"
    ModelByteOrder Order = ModelByteOrder::Little;
    SModelFileDef File;
};

std::vector<SSampleModelLibrary> SampleModelLibraries();

// The three files and every texture their entries name.
bool BuildSampleModels(std::vector<SContentFile>& files, std::string& error);
bool WriteSampleModels(const std::string& contentRoot, std::string& error);

} // namespace zvtools
