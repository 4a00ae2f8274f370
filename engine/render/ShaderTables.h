#pragma once
#include <cstdint>

namespace VELMOR
{

// A row of SHADER_TABLE_VS or SHADER_TABLE_PS: the shader's name, the slot it
// loads into and, for vertex shaders, its vertex format. An empty name ends a table.
struct SShaderTableRow
{
    char Name[32];
    int32_t Slot;
    int32_t Format; // 0 in the pixel-shader table
};

constexpr uint32_t VERTEX_SHADER_SLOTS = 81;
constexpr uint32_t PIXEL_SHADER_SLOTS = 142;
constexpr uint32_t SHADER_TABLE_VS_ROWS = 75; // 74 shaders and the end row
constexpr uint32_t SHADER_TABLE_PS_ROWS = 115;
extern const SShaderTableRow SHADER_TABLE_VS[SHADER_TABLE_VS_ROWS];
extern const SShaderTableRow SHADER_TABLE_PS[SHADER_TABLE_PS_ROWS];

// The shader-selection layout, shared by the list and the built table:
// 31 kind blocks {kind id, 64 pass blocks}; a pass block is {pass code, 15
// entries}; an entry is {vertex format, vertex-shader slot, pixel-shader slot}.
constexpr uint32_t SELECTION_KINDS = 31;
constexpr uint32_t SELECTION_PASSES = 64;
constexpr uint32_t SELECTION_ENTRIES = 15;
constexpr uint32_t SELECTION_PASS_BYTES = 1 + 3 * SELECTION_ENTRIES;
constexpr uint32_t SELECTION_KIND_BYTES = 1 + SELECTION_PASSES * SELECTION_PASS_BYTES;
constexpr uint32_t SELECTION_TABLE_BYTES = SELECTION_KINDS * SELECTION_KIND_BYTES; // 91295
constexpr uint8_t SELECTION_END = 255; // ends a level in the list; an empty place in the table

struct SShaderSelection
{
    uint8_t Format;
    uint8_t VertexShader;
    uint8_t PixelShader;
};

// The list in its compact source form, as written down.
struct SSelectionListPass
{
    uint8_t Pass;
    SShaderSelection Entries[SELECTION_ENTRIES];
};
struct SSelectionListKind
{
    uint8_t Kind;
    SSelectionListPass Passes[10];
};
constexpr uint32_t SHADER_SELECTION_KIND_COUNT = 28;
extern const SSelectionListKind SHADER_SELECTION_KINDS[SHADER_SELECTION_KIND_COUNT];

// SHADER_SELECTION_LIST in the shared layout (blocks one after another, 255 ending each level).
const uint8_t* GetShaderSelectionList();
// Expands a list into the table: entries at their kind, pass and format,
// and each also under the formats of its equivalence columns.
void BuildShaderSelectionTable(const uint8_t* list, uint8_t* table);
// The table's entry; 255, 255, 255 where no list line filled it.
// Inline: the part drawer asks for every part it draws.
inline SShaderSelection ReadShaderSelection(const uint8_t* table, uint32_t kind, uint32_t pass,
                                            uint32_t format)
{
    if (!table || kind >= SELECTION_KINDS || pass >= SELECTION_PASSES || format >= SELECTION_ENTRIES)
        return {SELECTION_END, SELECTION_END, SELECTION_END};
    const uint8_t* e = table + kind * SELECTION_KIND_BYTES + 1 + pass * SELECTION_PASS_BYTES + 1 + 3 * format;
    return {e[0], e[1], e[2]};
}

// The first pixel-shader row with that slot, or null.
const SShaderTableRow* FindPixelShaderRow(int32_t slot);

} // namespace VELMOR
