#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ModelWriter.h"

namespace zvtools
{

// Writes the engine's scene files from a description.
//
// File: "LEND" or "BEND", 'VMR_', 'SCN_', the version and a fifth word, then
// the model-file body of WriteModelFile ('MTR_', 'MDL_', 'SHAP', 'VERT',
// 'INDX'); an optional 'PRX_' chunk (proxy count P, then P records of three
// words: the visibility byte in the low byte of the first, the frame
// number, the root name hash of the model it stands for); the 'MAP_' chunk:
// an 80-byte header (origin x at 0, the word at 4, origin z at 8, cell size
// at 32, column count at 36, row count R at 40, byte size of the arrays at
// 44, item-list entries at 48, cell entries at 52, the rest 0) and the
// arrays: the R row entries (z index | cell count << 10 | first cell << 20),
// the cell entries (column | item-list index << 10 | size class << 30) and
// the item lists (file model indices, each list ended by -1). Every word is
// in the file's byte order.

struct SSceneProxyDef
{
    uint8_t Visible = 0;
    uint32_t Frame = 0;
    std::string Model; // the root name of the model it stands for
};

struct SSceneCellDef
{
    uint32_t Column = 0;
    uint32_t SizeClass = 0;       // radius factors 1, 1.5, 3, 4.5
    std::vector<uint32_t> Models; // file model indices
};

struct SSceneRowDef
{
    uint32_t Z = 0;
    std::vector<SSceneCellDef> Cells;
};

struct SSceneMapDef
{
    float OriginX = 0.0f;
    uint32_t Word4 = 0;
    float OriginZ = 0.0f;
    float CellSize = 64.0f;
    uint32_t Columns = 1;
    std::vector<SSceneRowDef> Rows;
};

struct SSceneFileDef
{
    SModelFileDef Body;
    uint32_t FifthWord = 0;
    std::optional<std::vector<SSceneProxyDef>> Proxies; // no 'PRX_' chunk when unset
    SSceneMapDef Map;
};

// Ways to spoil a file for the reader's tests.
struct SSceneFileFaults
{
    bool NoEndianTag = false;
    uint32_t Kind = ModelTag("SCN_");
    std::optional<uint32_t> Version;
    bool OmitMap = false; // no 'MAP_' chunk (its tag and contents)
    std::optional<uint32_t> ProxyCount;
    std::optional<uint32_t> ArrayBytes;
    bool ListWithoutEnd = false; // the last item list loses its -1 (the entry becomes model 0)
};

// File offsets of what was written.
struct SSceneFileLayout
{
    SModelFileLayout Body;
    size_t Proxies = 0; // the 'PRX_' tag, 0 when none
    size_t Map = 0;     // the 'MAP_' tag
    size_t MapHeader = 0;
    size_t RowTable = 0, CellTable = 0, ItemLists = 0;
};

// The file, or empty when the body or the map breaks the format's limits
// (as WriteModelFile; a row's z, a column, a cell count or a first cell
// above 1023, a list index above 2^20 - 1, a size class above 3).
std::vector<uint8_t> WriteSceneFile(const SSceneFileDef& file, ModelByteOrder order,
                                    const SSceneFileFaults& faults = {}, SSceneFileLayout* layout = nullptr);

} // namespace zvtools
