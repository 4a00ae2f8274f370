/*
 * Turns a pair of files, an index and a data block, into a grid layer in memory.
 * ReadGridLayerFiles reads both whole and passes the bytes to DecodeGridLayerFiles, which checks
 * the header and then takes the cell tables and any geometry from the index, in file order,
 * through one SIndexCursor. The arrays are built in an SDecoded and move to the caller's record
 * only after the last check, so a failed decode leaves that record as it was. From then on the
 * record owns them until FreeGridLayerArrays deletes them.
 */
#include "engine/render/VertexFormats.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "platform/os/Path.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace VELMOR
{
namespace
{
constexpr const char* FILE_NOT_FOUND = "File not found!";
constexpr const char* INVALID_LAYER = "Invalid grid layer file";

uint16_t ReadU16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}
uint32_t ReadU32(const uint8_t* at)
{
    // Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as a plain
    // int would reach the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
void WriteU32(uint8_t* at, uint32_t v)
{
    // Stores the low byte first whatever the machine's own byte order, matching ReadU32.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

// A read position that never passes the end of its bytes.
struct SIndexCursor
{
    const uint8_t* Bytes;
    size_t Size;
    size_t At;

    // Compares with what is left instead of adding to At, so a huge count cannot wrap round and
    // pass. At never exceeds Size, which keeps the subtraction from going below zero.
    bool Has(uint64_t bytes) const { return bytes <= Size - At; }
    // Does no check of its own: the caller must have asked Has for these 4 bytes, alone or as part
    // of a larger block.
    uint32_t U32()
    {
        const uint32_t v = ReadU32(Bytes + At);
        At += 4;
        return v;
    }
};

bool IsPowerOfTwo(uint32_t v)
{
    // Clearing the lowest set bit leaves 0 only when there was one: 64 & 63 is 0, 96 & 95 is 64.
    // Zero is refused by the first test.
    return v && !(v & (v - 1));
}

// Rounds down: 64 gives 6, 100 also gives 6. Both 0 and 1 give 0.
uint32_t Log2(uint32_t v)
{
    uint32_t n = 0;
    while (v >>= 1)
        ++n;
    return n;
}

// The arrays made while decoding; handed to the layer only when every check passed.
struct SDecoded
{
    std::unique_ptr<SGridCellRecord[]> Cells;
    std::unique_ptr<uint32_t[]> Chains, Drawn, Triangles;
    std::unique_ptr<float[]> Vertices;
    std::unique_ptr<SGridTriangleList[]> Lists;
    std::unique_ptr<uint8_t[]> Data;
    uint32_t CellCount = 0;

    // The lists hold raw pointers that the array's own delete would not follow. After a successful
    // decode Lists has been released and is null, so the numbers now owned by the layer are left
    // alone. CellCount must be set before Lists is made.
    ~SDecoded()
    {
        if (Lists)
            for (uint32_t i = 0; i < CellCount; ++i)
                delete[] Lists[i].Data;
    }
};

// Every chain of a streamed kind holds its entries inside the data: one per
// level, two (colour and alpha) for kind 1; each entry 8 bytes or more, so a
// walk over it always moves on.
bool CheckChains(const SGridLayer& layer, const uint32_t* chains, const uint8_t* data, size_t size)
{
    const uint32_t entries =
        layer.Kind == GRID_KIND_GEOMETRY ? 0 : layer.LevelCount * (layer.Kind == GRID_KIND_ALPHA ? 2 : 1);
    const uint32_t cells = GetGridCellCount(&layer);
    for (uint32_t i = 0; i < cells; ++i)
    {
        uint64_t at = chains[i];
        if (at == GRID_NO_CHAIN)
            continue;
        if (at > size)
            return false;
        for (uint32_t e = 0; e < entries; ++e)
        {
            if (size - at < GRID_ENTRY_HEADER_BYTES)
                return false;
            const uint32_t length = ReadU32(data + at);
            if (length < GRID_ENTRY_HEADER_BYTES || length > size - at)
                return false;
            // The length includes the entry's own header, so adding it lands on the next level's
            // entry.
            at += length;
        }
    }
    return true;
}

// Distinct corners of a cell's triangles within the weld tolerance, counted
// up to limit + 1.
uint32_t CountCellCorners(const SGridTriangleList& list, const uint32_t* triangles, const float* vertices,
                          uint32_t limit)
{
    std::vector<const float*> unique;
    unique.reserve(limit + 1);
    for (uint32_t t = 0; t < list.Count; ++t)
        for (uint32_t k = 0; k < 3; ++k)
        {
            // Two lookups: the cell's list gives a triangle number, and three consecutive words of
            // that triangle give vertex numbers. A vertex is four floats, of which the first three
            // are compared. Nothing is range-checked here, so DecodeGeometry must have checked
            // both kinds of number first.
            const float* p = vertices + size_t(triangles[size_t(list.Data[t]) * 3 + k]) * 4;
            bool found = false;
            for (const float* q : unique)
                if (std::fabs(p[0] - q[0]) < GRID_WELD_TOLERANCE &&
                    std::fabs(p[1] - q[1]) < GRID_WELD_TOLERANCE &&
                    std::fabs(p[2] - q[2]) < GRID_WELD_TOLERANCE)
                {
                    found = true;
                    break;
                }
            if (!found)
            {
                unique.push_back(p);
                // One corner too many already settles the answer, and stopping here also keeps the
                // search through earlier corners short.
                if (unique.size() > limit)
                    return uint32_t(unique.size());
            }
        }
    return uint32_t(unique.size());
}

// Reads three blocks in file order: each cell's count and triangle numbers, then three vertex
// numbers per triangle, then four floats per vertex. On false the partly filled arrays stay in
// out, whose destructor frees them.
bool DecodeGeometry(SGridLayer& layer, SIndexCursor& in, SDecoded& out)
{
    const uint32_t cells = out.CellCount;
    const uint32_t r = layer.TriangleCount, v = layer.VertexCount;
    // The lists start zeroed, so cells not yet reached when a check fails have a null Data that
    // can be deleted.
    out.Lists.reset(new SGridTriangleList[cells]());
    for (uint32_t i = 0; i < cells; ++i)
    {
        if (!in.Has(4))
            return false;
        const uint32_t n = in.U32();
        // A cell's mesh takes at most 682 triangles; each number is a triangle of the file.
        if (n > GRID_CELL_MAX_TRIANGLES || n > r || !in.Has(uint64_t(n) * 4))
            return false;
        SGridTriangleList& list = out.Lists[i];
        list.Data = n ? new uint32_t[n] : nullptr;
        list.Count = list.Capacity = n;
        for (uint32_t k = 0; k < n; ++k)
            if ((list.Data[k] = in.U32()) >= r)
                return false;
    }
    // The product is taken in 64 bits because the count comes straight from the file: 400,000,000
    // triangles need 4,800,000,000 bytes, which would wrap in 32 bits.
    if (!in.Has(uint64_t(r) * 12))
        return false;
    out.Triangles.reset(new uint32_t[size_t(r) * 3]);
    for (size_t k = 0; k < size_t(r) * 3; ++k)
        if ((out.Triangles[k] = in.U32()) >= v)
            return false;
    if (!in.Has(uint64_t(v) * 16))
        return false;
    out.Vertices.reset(new float[size_t(v) * 4]);
    std::memcpy(out.Vertices.get(), in.Bytes + in.At, size_t(v) * 16);
    in.At += size_t(v) * 16;
    // Has to wait until the triangles and vertices are read, since corners are counted by position
    // and not by vertex number.
    for (uint32_t i = 0; i < cells; ++i)
        if (CountCellCorners(out.Lists[i], out.Triangles.get(), out.Vertices.get(), GRID_CELL_MAX_CORNERS) >
            GRID_CELL_MAX_CORNERS)
            return false;
    return true;
}

// The header fields as the program keeps them in memory.
void SetInMemoryHeader(SGridLayer& layer, const uint8_t* file)
{
    uint8_t* h = layer.Header;
    std::memset(h, 0, GRID_LAYER_HEADER_BYTES);
    // The copy comes before the single fields are set, otherwise it would put the file's values
    // back over them.
    std::memcpy(h, file, GRID_INDEX_HEADER_BYTES);
    h[GRID_HEADER_WORD8] = h[GRID_HEADER_WORD8 + 1] = 0xFF;
    WriteU32(h + GRID_HEADER_WORD12, 0xFFFFFFFF);
    h[GRID_HEADER_FORMAT] = 0;
    h[GRID_HEADER_VERTEX_SIZE] = uint8_t(VERTEX_FORMAT_SIZE[0]);
    h[GRID_HEADER_PASS] = 0;
    // Pointer words and word 36 stay 0: the arrays are the record's own fields.
    for (uint32_t word : {24u, 36u, 44u, 52u, 56u, 60u, 68u, 72u, 76u})
        WriteU32(h + word, 0);
    // Bits are cleared first and set second, so a bit in both masks ends up set.
    const uint32_t flags = (ReadU32(file + GRID_HEADER_FLAGS) & ~GRID_FLAGS_LOAD_CLEAR) | GRID_FLAGS_LOAD_SET;
    WriteU32(h + GRID_HEADER_FLAGS, flags);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::FILE* f = plat::os::OpenFile(path, "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t chunk[65536];
    size_t got;
    // Reads until nothing more comes, without asking for the size. An empty file gives true and an
    // empty vector.
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return true;
}
} // namespace

// Rows run towards negative z, so the second z is the smaller one. With a cell size of 8, column 2
// and row 3 give x 16 to 24 and z -24 to -32.
SGridCellRect GetGridCellRect(const SGridLayer* layer, uint32_t column, uint32_t row)
{
    const float s = GetGridCellSize(layer);
    const float x0 = float(column) * s, z0 = -(float(row) * s);
    return {x0, z0, x0 + s, z0 - s};
}

// The record is overwritten on success without freeing what it held, so it should own no arrays
// when passed in. Both byte buffers stay the caller's; the data block is copied.
bool DecodeGridLayerFiles(SGridLayer* layer, const uint8_t* index, size_t indexBytes,
                          const uint8_t* layerData, size_t layerBytes)
{
    if (!layer || !index || indexBytes < GRID_INDEX_HEADER_BYTES)
        return false;
    SGridLayer l{};
    l.TileSize = ReadU16(index + GRID_HEADER_TILE_SIZE);
    l.Width = ReadU16(index + GRID_HEADER_WIDTH);
    l.Height = ReadU16(index + GRID_HEADER_HEIGHT);
    l.Kind = index[GRID_HEADER_KIND];
    std::memcpy(&l.TexelUnits, index + GRID_HEADER_TEXEL_UNITS, 4);
    l.LevelCount = ReadU32(index + GRID_HEADER_LEVELS);
    l.VertexCount = ReadU32(index + GRID_HEADER_VERTICES);
    l.TriangleCount = ReadU32(index + GRID_HEADER_TRIANGLES);
    l.LayerBytes = ReadU32(index + GRID_HEADER_LAYER_BYTES);

    // T x U must divide a cell's side into whole texels at every level, and
    // visible-list entries keep 24 bits for the cell.
    const uint64_t cells = uint64_t(l.Width) * l.Height;
    // The level limit lets the side halve down to one: a tile size of 64 allows 7 levels, 64 to 1.
    // The size stored in the index must equal that of the data file, which ties the two files
    // together. These tests come before any allocation, so the cell count is bounded by then.
    if (!IsPowerOfTwo(l.TileSize) || l.TileSize > GRID_MAX_TILE_SIZE || !std::isfinite(l.TexelUnits) ||
        !(l.TexelUnits > 0.0f) || l.LevelCount < 1 || l.LevelCount > Log2(l.TileSize) + 1 ||
        l.Kind >= GRID_KIND_COUNT || cells == 0 || cells >= GRID_MAX_CELLS || l.LayerBytes != layerBytes ||
        (layerBytes && !layerData))
        return false;

    SDecoded out;
    out.CellCount = uint32_t(cells);
    SIndexCursor in{index, indexBytes, GRID_INDEX_HEADER_BYTES};
    // Two words per cell, checked once for both tables; the loops below can then read without
    // asking again.
    if (!in.Has(cells * 8))
        return false;
    out.Chains.reset(new uint32_t[cells]);
    out.Drawn.reset(new uint32_t[cells]);
    for (uint64_t i = 0; i < cells; ++i)
        out.Chains[i] = in.U32();
    for (uint64_t i = 0; i < cells; ++i)
        out.Drawn[i] = in.U32();
    if (!CheckChains(l, out.Chains.get(), layerData, layerBytes))
        return false;
    // Other kinds, and geometry layers without triangles, keep null Lists, Triangles and Vertices.
    if (l.Kind == GRID_KIND_GEOMETRY && l.TriangleCount > 0 && !DecodeGeometry(l, in, out))
        return false;
    out.Cells.reset(new SGridCellRecord[cells]());
    // At least one byte is allocated, so LayerData is not null even when the data file is empty.
    out.Data.reset(new uint8_t[layerBytes ? layerBytes : 1]);
    if (layerBytes)
        std::memcpy(out.Data.get(), layerData, layerBytes);

    SetInMemoryHeader(l, index);
    // All allocations and checks are done by now, so nothing can fail between these releases and
    // leave an array without an owner.
    l.Cells = out.Cells.release();
    l.CellChains = out.Chains.release();
    l.CellDrawn = out.Drawn.release();
    l.TriangleLists = out.Lists.release();
    l.Triangles = out.Triangles.release();
    l.Vertices = out.Vertices.release();
    l.LayerData = out.Data.release();
    *layer = l;
    return true;
}

// Frees the arrays but not the record. Meshes and textures named by the cells are not released
// here, so ReleaseGridLayer has to run first, while Cells still exists.
void FreeGridLayerArrays(SGridLayer* layer)
{
    if (!layer)
        return;
    // The numbers of each cell go before the array that points to them. The count comes from Width
    // and Height, which are left unchanged.
    if (layer->TriangleLists)
        for (uint32_t i = 0; i < GetGridCellCount(layer); ++i)
            delete[] layer->TriangleLists[i].Data;
    delete[] layer->TriangleLists;
    delete[] layer->Cells;
    delete[] layer->CellChains;
    delete[] layer->CellDrawn;
    delete[] layer->Triangles;
    delete[] layer->Vertices;
    delete[] layer->LayerData;
    // With the pointers null, a second call finds nothing to delete. The companion is only a
    // reference and is not freed.
    layer->TriangleLists = nullptr;
    layer->Cells = nullptr;
    layer->CellChains = layer->CellDrawn = layer->Triangles = nullptr;
    layer->Vertices = nullptr;
    layer->LayerData = nullptr;
    layer->Companion = nullptr;
}

bool ReadGridLayerFiles(SGridLayer* layer, const char* path, CWorld* world)
{
    char indexPath[1024], layerPath[1024];
    std::snprintf(indexPath, sizeof indexPath, "%s.index", path);
    std::snprintf(layerPath, sizeof layerPath, "%s.layer", path);
    std::vector<uint8_t> index, data;
    if (!ReadWholeFile(indexPath, index))
        FatalFileError(FILE_NOT_FOUND, indexPath);
    if (!ReadWholeFile(layerPath, data))
        FatalFileError(FILE_NOT_FOUND, layerPath);
    if (!DecodeGridLayerFiles(layer, index.data(), index.size(), data.data(), data.size()))
        FatalFileError(INVALID_LAYER, indexPath);

    // The cell meshes are built at once only for a geometry layer with a world whose root has no
    // GridBudgetA set. Without a world the layer is just decoded.
    const SEngineRoot* root = world ? world->Root : nullptr;
    if (world && layer->Kind == GRID_KIND_GEOMETRY && !(root && root->GridBudgetA))
    {
        // Cells are stored row by row: in a layer 8 wide, column 3 of row 2 is cell 19.
        for (uint32_t r = 0; r < layer->Height; ++r)
            for (uint32_t c = 0; c < layer->Width; ++c)
                layer->Cells[r * layer->Width + c].Mesh = BuildGridCellMesh(world, layer, c, r);
        UnlockGridMeshBuffers(world);
    }
    layer->Companion = nullptr;
    return true;
}

} // namespace VELMOR
