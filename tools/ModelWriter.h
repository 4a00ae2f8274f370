#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvtools
{

// Writes the engine's tagged model files (".mdl") from a description.
//
// File: "LEND" or "BEND", then the words 'VMR_', 'MDL_' and the version; the
// chunks 'MTR_' (material and texture counts, 60-byte materials, texture
// entries), 'MDL_' (model count, then per model the sizes A and B and the
// relocatable image, followed by a 'SHAP' block when its levels carry morph
// data), 'VERT' and 'INDX' (byte size, then the data). A "BEND" file is the
// "LEND" file with every 32-bit and 16-bit field reversed in place, except
// the fields the engine keeps in their stored order: the image's colour
// word, a level's words at 4 and 8, bytes that are not words and the padding
// of records. Vertex data are reversed as 32-bit words, indices as 16-bit.
//
// Image layout (offsets from the image's first byte; -1 for no pointer):
// the 36-byte header (88 with a skin record), then the nodes in order, each
// 96 bytes followed by its 64-byte matrix buffer when it has one, then each
// node's links record, constraints, bind matrix or mesh levels (the level
// array, then per level its parts, its holder, skin palette, bone groups and
// arrays, morph set, targets and channels). A = those bytes; B = the names
// (every node name and morph-target name, NUL-terminated, unpadded).
//
// Halfwords the engine leaves unswapped (after a bone count or a target
// count), a target's bytes 8-11, 14-15 and 20-23 (level, flags and weight,
// set at run time) and the holder's first word are written as 0;
// an absent holder, palette or set pointer as -1, so neither depends on the
// byte order. Matrix buffers and bind matrices are stored as they are (the
// engine computes them).
//
// The writer checks the description, not the engine's rules: the malformed
// variants that tests need come from SModelFileFaults or from patching the
// bytes at the offsets SModelFileLayout reports.

// The engine's name hash: h = rotate-left(h, 7) + byte (as a signed value).
uint32_t ModelNameHash(const std::string& name);

// A four-character tag as the engine compares it: first character highest.
constexpr uint32_t ModelTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

enum class ModelByteOrder
{
    Little, // "LEND"
    Big,    // "BEND"
};

// Node types (flag bits 0-3) and the flag bits a description sets.
constexpr uint32_t NODE_PLAIN = 0, NODE_MESH = 1, NODE_BIND_MATRIX = 4;
constexpr uint32_t NODE_MATRIX_IN_PLACE = 0x10;
constexpr uint32_t NODE_EULER_XZY = 0x2000000;
constexpr uint32_t NodeRole(uint32_t role)
{
    return role << 8; // 1 limb base, 2 limb bone, 3 limb end
}
constexpr uint32_t NodeSolverMode(uint32_t mode)
{
    return mode << 22;
}

// Model flags (header word 3).
constexpr uint32_t MODEL_RIG = 0x800;
constexpr uint32_t MODEL_SKINNED = 0x2000; // set by the writer when Skin is given
constexpr uint32_t MODEL_KIND_SPECIAL = 16u << 19;

// Part words: bit fields the descriptions use by name.
constexpr uint32_t PartShaderKind(uint32_t kind)
{
    return (kind & 63) << 8; // third word
}
constexpr uint32_t PartDrawPass(uint32_t pass)
{
    return (pass & 255) << 7; // second word
}
constexpr uint32_t PartScreenEffect(uint32_t kind)
{
    return (kind & 31) << 19; // third word
}
constexpr uint32_t PART_HIDDEN = 0x10;         // second word
constexpr uint32_t PART_CASTS_SHADOW = 0x4000; // third word
constexpr uint32_t PART_LONG_FORM = 0x1;       // first word; the writer sets it in long levels only

// One vertex; each stored format takes the elements it has.
struct SModelVertex
{
    std::array<float, 3> Position{};
    std::array<float, 3> Normal{0.0f, 1.0f, 0.0f}; // packed to 10 bits, or 16-bit normalised
    std::array<float, 3> Tangent{1.0f, 0.0f, 0.0f};
    std::array<float, 2> Uv{};
    std::array<float, 2> Uv1{};
    uint32_t Colour = 0xFFFFFFFF; // ARGB
    std::array<uint16_t, 4> Weights{};
    std::array<uint8_t, 4> Bones{};
};

// Bytes per vertex of a format (0 to 14); 0 for an unknown format.
uint32_t ModelVertexSize(uint32_t format);
// One vertex in a format's layout, little-endian (the caller's buffer holds
// ModelVertexSize bytes). Packed vectors: each component round(v * 511),
// clamped to +-511, in 10 bits; 16-bit normalised ones trunc(v * 32767), the
// fourth 32767.
void EncodeModelVertex(uint32_t format, const SModelVertex& vertex, uint8_t* out);
uint32_t PackModelNormal(const std::array<float, 3>& v);

struct SModelPartDef
{
    // The part's three words. The writer fills the texture count (second
    // word bits 0-2) and the vertex format (bits 26-29); bit 0 of the first
    // word is set in a level of long parts and cleared in others.
    uint32_t FirstWord = 0;
    uint32_t SecondWord = 0;
    uint32_t ThirdWord = 0;
    uint16_t Material = 0;          // index among the file's materials
    std::vector<uint16_t> Textures; // up to 7 indices among the file's texture entries
    uint32_t Format = 0;            // stored vertex format kind
    std::vector<SModelVertex> Vertices;
    std::vector<uint16_t> Indices; // three per triangle, from the part's first vertex
    // Long parts only: the word at 40 and the eight bytes after it.
    uint32_t LongWord = 0;
    std::array<uint8_t, 8> LongTail{};
};

struct SSkinGroupDef
{
    std::vector<uint32_t> Bones; // one word per bone: the bone node's name hash
    std::vector<uint8_t> Second; // the group's second array, stored as bytes (padded to 4); empty: -1
};

struct SSkinPaletteDef
{
    std::array<uint8_t, 128> Head{}; // the palette's first 128 bytes, stored as they are
    uint16_t Flags = 0;              // bit 0 bones bound: 0 in files
    std::vector<SSkinGroupDef> Groups;
};

// One channel of a morph target: per element a 16-bit vertex index (data A)
// and a 32-bit packed offset (data B), for one part of the level.
struct SMorphChannelDef
{
    std::vector<uint32_t> B;
    std::vector<uint16_t> A; // as many as B
    uint8_t Part = 0;        // the part's position in the level
};

struct SMorphTargetDef
{
    std::string Name;
    uint32_t Word0 = 0;
    uint32_t Word16 = 0x3F800000;           // the scale, 1.0
    std::vector<SMorphChannelDef> Channels; // at most 255
};

// The level's morph set. Channel data live in the model's 'SHAP' block: its
// E 32-bit values, then its E 16-bit values, in the order the engine's node
// walk meets the sets, target by target, channel by channel; in the image a
// channel's data B holds the byte offset of its 32-bit values in the block
// and data A that of its 16-bit values.
struct SMorphSetDef
{
    std::vector<SMorphTargetDef> Targets;
};

struct SModelLevelDef
{
    std::vector<SModelPartDef> Parts; // at most 63
    bool LongParts = false;           // 52-byte parts (level bit 23)
    uint32_t Word0 = 0;               // further level bits (19); the writer sets counts and bits 18, 23, 25
    uint32_t RendererValue = 0;       // the word at 4
    uint32_t Word8 = 0;               // the word at 8
    std::optional<SSkinPaletteDef> Skin;
    std::optional<SMorphSetDef> Morph;
};

struct SNodeConstraintDef
{
    uint32_t Kind = 0;            // flags bits 4-7
    uint32_t Component = 0;       // bits 0-3
    uint32_t Flags = 0;           // further flag bits (0x800 disabled ...)
    uint32_t Factor = 0x3F800000; // the word at 4: factor 1.0, or Euler x of kind 4
    uint32_t Word8 = 0;           // source channel or Euler y
    uint32_t Word12 = 0;          // destination channel or Euler z
    std::string Target;           // the target node's name: its hash is stored
    // A node of the same model (index in Nodes): the constraint is stored
    // bound (0x100) with the node's offset as target.
    int BoundNode = -1;
};

struct SModelNodeDef
{
    std::string Name;
    int Parent = -1; // index of an earlier node; node 0 is the root and has none
    uint32_t Type = NODE_PLAIN;
    uint32_t Flags = 0; // further flag bits (roles, solver mode, Euler order, 0x10)
    std::array<float, 3> Scale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> Euler{};
    float EulerW = 0.0f;
    std::array<float, 3> Translation{};
    // The whole 16-float block (a world matrix with flag 0x10); replaces the
    // local values above.
    std::optional<std::array<float, 16>> Block;
    std::optional<std::array<float, 16>> MatrixBuffer; // the 64 bytes after the node
    std::array<float, 16> BindMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // type 4 data
    std::vector<SModelLevelDef> Levels;                                               // mesh nodes: 1 to 3
    std::vector<SNodeConstraintDef> Constraints;                                      // at most 15
    uint32_t LinksWord0 = 0; // links word 0 beside the constraint count (bit 14)
    bool ForceLinks = false; // a links record even with no relative or constraint
    // Rest values in the links record; unset: the local values.
    std::optional<std::array<float, 9>> Rest;
    uint8_t CachedColour = 0; // byte 88
};

struct SModelDef
{
    std::vector<SModelNodeDef> Nodes; // at least the root
    uint32_t Word0 = 0;
    uint32_t Colour = 0xFF404040;
    uint32_t Word2 = 0;
    uint32_t Flags = 0; // MODEL_SKINNED is set when Skin is given
    float Radius = 1.0f;
    int32_t Next = -1; // file model index of the next model of its chain
    int32_t Prev = -1;
    std::optional<std::array<uint32_t, 13>> Skin; // the skin record's words
};

struct SModelMaterialDef
{
    std::array<uint32_t, 14> Words{}; // the 56 defining bytes
    uint16_t Slot = 0;                // bytes 56 and 58: ignored by the engine
    uint16_t References = 0;
};

struct SModelTextureDef
{
    std::string Name;
    uint8_t Attribute = 0; // bits 24-31 of header word 12
    uint16_t Flags = 0;    // bytes 16-17
    uint32_t Word4 = 0;    // not read
    uint32_t Word8 = 0;    // must be 0 in a valid file
    uint16_t Halfword18 = 0;
    uint32_t Word20 = 0;
};

struct SModelFileDef
{
    uint32_t Version = 389;
    std::vector<SModelMaterialDef> Materials;
    std::vector<SModelTextureDef> Textures;
    std::vector<SModelDef> Models;
    // Order of the models' vertex and index data in 'VERT' and 'INDX' (file
    // model indices; empty: file order; models left out get no data) and
    // zero bytes put before each model's data.
    std::vector<int> DataOrder;
    uint32_t DataGap = 0;
};

// Ways to spoil a file for the reader's tests.
struct SModelFileFaults
{
    bool NoEndianTag = false; // "XEND" in place of the endian tag
    uint32_t EngineTag = ModelTag("VMR_");
    uint32_t Kind = ModelTag("MDL_");
    std::optional<uint32_t> Version; // replaces the description's
    bool OmitMaterials = false;      // no 'MTR_' chunk (its tag word and contents)
    bool OmitModels = false;
    bool OmitShapes = false;
    bool OmitVertices = false;
    bool OmitIndices = false;
    bool EndAfterModels = false;           // the file ends after the model chunk (no tag past the end)
    std::optional<uint32_t> MaterialCount; // declared counts and sizes in place of the true ones
    std::optional<uint32_t> TextureCount;
    std::optional<uint32_t> ModelCount;
    std::optional<uint32_t> ShapeSize;
    std::optional<uint32_t> VertexSize;
    std::optional<uint32_t> IndexSize;
    bool TextureNameWithoutNul = false;         // every texture entry ends with its last name character
    std::optional<uint32_t> TextureEntryLength; // L of every texture entry (the bytes stay)
};

// Where things went, for patching and checks (file offsets unless said).
struct SModelImageLayout
{
    size_t SizesAt = 0; // the words A and B
    size_t Image = 0;   // first byte of the image
    uint32_t A = 0, B = 0;
    size_t Shap = 0; // the 'SHAP' tag, 0 when none
    uint32_t MorphElements = 0;
    // Image offsets.
    std::vector<uint32_t> Nodes, Links, Constraints, Levels, Names;
    std::vector<std::vector<uint32_t>> Parts; // per level in node order, its parts
    std::vector<uint32_t> Holders, Palettes, MorphSets;
    uint32_t VertexStart = 0, VertexBytes = 0; // within the 'VERT' data
    uint32_t IndexStart = 0, IndexBytes = 0;   // within the 'INDX' data
};

struct SModelFileLayout
{
    size_t Materials = 0, Models = 0, Vertices = 0, Indices = 0; // chunk tags (0 when left out)
    std::vector<size_t> MaterialRecords;
    std::vector<size_t> TextureEntries; // their length words
    std::vector<SModelImageLayout> Images;
    size_t VertexData = 0, IndexData = 0; // first data byte of the two blocks
};

// The file, or empty when the description breaks the format's own limits
// (a node without a valid parent, over 3 levels, 63 parts, 7 textures, 15
// constraints, 255 channels, 65535 vertices, an index past its part's
// vertices, a channel whose two arrays differ, an unknown vertex format).
std::vector<uint8_t> WriteModelFile(const SModelFileDef& file, ModelByteOrder order,
                                    const SModelFileFaults& faults = {}, SModelFileLayout* layout = nullptr);

// Stores a 32-bit word at a file offset in the file's byte order (its first
// four bytes say which), for patching fields that SModelFileLayout locates.
void PatchModelWord(std::vector<uint8_t>& file, size_t offset, uint32_t value);
uint32_t ReadModelWord(const std::vector<uint8_t>& file, size_t offset);

} // namespace zvtools
