/*
 * Turns the compact shader-selection source into a flat byte list, and that list into a table that
 * can be indexed directly. In the list, kinds, passes and entries stand in written order and 255
 * closes each level. BuildShaderSelectionTable moves each entry to the place given by its own
 * kind, pass and format, which lets ReadShaderSelection find it by arithmetic alone. The
 * pixel-shader lookup by slot is separate from both.
 */
#include "engine/render/ShaderTables.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/VertexFormats.h"

#include <cstring>

namespace VELMOR
{
namespace
{
struct SSelectionList
{
    uint8_t Bytes[SELECTION_TABLE_BYTES];

    SSelectionList()
    {
        // Filling with 255 first means that every level left short is already closed.
        std::memset(Bytes, SELECTION_END, sizeof Bytes);
        for (uint32_t k = 0; k < SHADER_SELECTION_KIND_COUNT; ++k)
        {
            const SSelectionListKind& kind = SHADER_SELECTION_KINDS[k];
            uint8_t* block = Bytes + k * SELECTION_KIND_BYTES;
            block[0] = kind.Kind;
            for (uint32_t p = 0; p < 10; ++p)
            {
                // Pass code 0 is valid, so an unused pass is recognised by an all-zero first entry
                // instead.
                const SSelectionListPass& pass = kind.Passes[p];
                const bool used =
                    pass.Entries[0].VertexShader || pass.Entries[0].PixelShader || pass.Entries[0].Format;
                if (!used)
                    break;
                uint8_t* passBlock = block + 1 + p * SELECTION_PASS_BYTES;
                passBlock[0] = pass.Pass;
                for (uint32_t e = 0; e < SELECTION_ENTRIES; ++e)
                {
                    const SShaderSelection& entry = pass.Entries[e];
                    if (!entry.Format && !entry.VertexShader && !entry.PixelShader)
                        break;
                    std::memcpy(passBlock + 1 + 3 * e, &entry, 3);
                }
            }
        }
    }
};
} // namespace

const uint8_t* GetShaderSelectionList()
{
    static const SSelectionList list;
    return list.Bytes;
}

void BuildShaderSelectionTable(const uint8_t* list, uint8_t* table)
{
    // The result is built aside and copied at the end, so list and table may be the same memory.
    // The buffer is static and shared, so two builds must not run at once.
    static uint8_t temporary[SELECTION_TABLE_BYTES];
    std::memset(temporary, SELECTION_END, sizeof temporary);
    for (uint32_t k = 0; k < SELECTION_KINDS; ++k)
    {
        const uint8_t* kindBlock = list + k * SELECTION_KIND_BYTES;
        const uint8_t kind = kindBlock[0];
        if (kind == SELECTION_END)
            break;
        for (uint32_t p = 0; p < SELECTION_PASSES; ++p)
        {
            const uint8_t* passBlock = kindBlock + 1 + p * SELECTION_PASS_BYTES;
            const uint8_t pass = passBlock[0];
            if (pass == SELECTION_END)
                break;
            // A kind or pass beyond the table's blocks has no place to go.
            if (kind >= SELECTION_KINDS || pass >= SELECTION_PASSES)
                continue;
            // The place comes from the kind id, not from the position k in the list: kind 5 listed
            // first still lands at 5 * 2945 = 14725.
            uint8_t* outKind = temporary + kind * SELECTION_KIND_BYTES;
            uint8_t* outPass = outKind + 1 + pass * SELECTION_PASS_BYTES;
            outKind[0] = kind;
            outPass[0] = pass;
            for (uint32_t e = 0; e < SELECTION_ENTRIES; ++e)
            {
                const uint8_t* entry = passBlock + 1 + 3 * e;
                const uint8_t format = entry[0];
                if (format == SELECTION_END)
                    break;
                const int row = FindVertexFormatRow(format);
                if (row < 0)
                    FatalError("ERROR", "vertex format not supported");
                if (format < SELECTION_ENTRIES)
                    std::memcpy(outPass + 1 + 3 * format, entry, 3);
                // The three bytes are copied unchanged, so an entry of format 2 that is also
                // stored under format 6 still reads back Format 2. A later list entry overwrites
                // an earlier one at the same place.
                for (uint32_t c = 0; c < VERTEX_FORMAT_COLUMNS; ++c)
                {
                    const uint32_t d = VERTEX_FORMAT_TABLE[row][c].Format;
                    if (d != format && d < SELECTION_ENTRIES)
                        std::memcpy(outPass + 1 + 3 * d, entry, 3);
                }
            }
        }
    }
    std::memcpy(table, temporary, sizeof temporary);
}

const SShaderTableRow* FindPixelShaderRow(int32_t slot)
{
    // The name test keeps the end row from matching, whatever slot it holds.
    for (const SShaderTableRow& row : SHADER_TABLE_PS)
        if (row.Name[0] && row.Slot == slot)
            return &row;
    return nullptr;
}

} // namespace VELMOR
