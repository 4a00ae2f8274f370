/*
 * Turns a scene description into one byte buffer. WriteModelFile lays down the model body, a fifth
 * word is spliced in behind its 16-byte header, then the optional proxy chunk and the map follow.
 * The map is checked before anything is written, so a refused scene gives an empty vector. The
 * body's recorded offsets are moved to match the splice, while the later chunks record theirs as
 * they are put and need no shift.
 */
#include "tools/SceneFileWriter.h"

#include "tools/EngineFileWords.h"

namespace zvtools
{

namespace
{
constexpr uint32_t FIELD = 0x3FF, LIST = 0xFFFFF, END = 0xFFFFFFFF;
constexpr size_t HEADER_BYTES = 16;

bool ValidMap(const SSceneMapDef& map)
{
    uint32_t cells = 0;
    for (const SSceneRowDef& row : map.Rows)
    {
        // Here cells is still the index of this row's first cell, since the row's own cells are
        // added only below. A row may therefore start at cell 1023 and run on past it.
        if (row.Z > FIELD || row.Cells.size() > FIELD || cells > FIELD)
            return false;
        for (const SSceneCellDef& cell : row.Cells)
            if (cell.Column > FIELD || cell.SizeClass > 3)
                return false;
        cells += uint32_t(row.Cells.size());
    }
    return true;
}

// The body's offsets move by the fifth word put in after the header.
void ShiftLayout(SModelFileLayout& l, size_t by)
{
    // A zero offset stays zero, so a chunk that was not recorded does not turn into a false offset
    // of 4.
    for (size_t* at : {&l.Materials, &l.Models, &l.Vertices, &l.Indices, &l.VertexData, &l.IndexData})
        if (*at)
            *at += by;
    for (size_t& at : l.MaterialRecords)
        at += by;
    for (size_t& at : l.TextureEntries)
        at += by;
    for (SModelImageLayout& image : l.Images)
    {
        image.SizesAt += by;
        image.Image += by;
        if (image.Shap)
            image.Shap += by;
    }
}

void PutMap(CFileWords& out, const SSceneMapDef& map, const SSceneFileFaults& faults,
            SSceneFileLayout& layout)
{
    std::vector<uint32_t> rows, cells, items;
    for (const SSceneRowDef& row : map.Rows)
    {
        // Read before this row's cells go in, cells.size() is the index of its first one. Z 5 with
        // 2 cells, after 3 earlier cells, packs to 5 | 2 << 10 | 3 << 20 = 0x300805.
        rows.push_back(row.Z | uint32_t(row.Cells.size()) << 10 | uint32_t(cells.size()) << 20);
        for (const SSceneCellDef& cell : row.Cells)
        {
            cells.push_back(cell.Column | (uint32_t(items.size()) & LIST) << 10 | cell.SizeClass << 30);
            items.insert(items.end(), cell.Models.begin(), cell.Models.end());
            // A cell without models still gets a list, holding just this end mark.
            items.push_back(END);
        }
    }
    // Done after the packing, so the list indices and array sizes stay those of a sound file.
    if (faults.ListWithoutEnd && !items.empty())
        items.back() = 0;
    const auto bytes = uint32_t(4 * (rows.size() + cells.size() + items.size()));
    layout.Map = out.Put32(ModelTag("MAP_"));
    layout.MapHeader = out.PutFloat(map.OriginX);
    out.Put32(map.Word4);
    out.PutFloat(map.OriginZ);
    for (int i = 0; i < 5; ++i)
        out.Put32(0);
    out.PutFloat(map.CellSize);
    out.Put32(map.Columns);
    out.Put32(uint32_t(rows.size()));
    out.Put32(faults.ArrayBytes.value_or(bytes));
    out.Put32(uint32_t(items.size()));
    out.Put32(uint32_t(cells.size()));
    for (int i = 0; i < 6; ++i)
        out.Put32(0);
    layout.RowTable = out.Size();
    for (uint32_t w : rows)
        out.Put32(w);
    layout.CellTable = out.Size();
    for (uint32_t w : cells)
        out.Put32(w);
    layout.ItemLists = out.Size();
    for (uint32_t w : items)
        out.Put32(w);
}
} // namespace

std::vector<uint8_t> WriteSceneFile(const SSceneFileDef& file, ModelByteOrder order,
                                    const SSceneFileFaults& faults, SSceneFileLayout* layoutOut)
{
    if (!ValidMap(file.Map))
        return {};
    SModelFileFaults bodyFaults;
    bodyFaults.NoEndianTag = faults.NoEndianTag;
    bodyFaults.Kind = faults.Kind;
    bodyFaults.Version = faults.Version;
    SSceneFileLayout layout;
    std::vector<uint8_t> body = WriteModelFile(file.Body, order, bodyFaults, &layout.Body);
    // An empty or short body ends here, which also keeps the two copies below inside the buffer.
    if (body.size() < HEADER_BYTES)
        return {};
    CFileWords out(order);
    out.PutBytes(body.data(), HEADER_BYTES);
    out.Put32(file.FifthWord);
    out.PutBytes(body.data() + HEADER_BYTES, body.size() - HEADER_BYTES);
    ShiftLayout(layout.Body, 4);
    if (file.Proxies)
    {
        layout.Proxies = out.Put32(ModelTag("PRX_"));
        out.Put32(faults.ProxyCount.value_or(uint32_t(file.Proxies->size())));
        for (const SSceneProxyDef& p : *file.Proxies)
        {
            out.Put32(p.Visible);
            out.Put32(p.Frame);
            out.Put32(ModelNameHash(p.Model));
        }
    }
    if (!faults.OmitMap)
        PutMap(out, file.Map, faults, layout);
    if (layoutOut)
        *layoutOut = std::move(layout);
    return std::move(out.Bytes);
}

} // namespace zvtools
