#pragma once
#include <cstdint>
#include <vector>

#include "engine/render/VertexFormats.h"

namespace VMRKERNEL
{
struct SEntityMessage;
}

namespace VELMOR
{

class CBufferManager;
class CWorld;
struct SModel;
struct SPendingLoad;

// A tag word: the four-character constant with its first character high.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// The engine file header: endian tag, engine tag, kind, version.
constexpr uint32_t ENGINE_HEADER_BYTES = 16;
constexpr uint32_t FILE_TAG_LEND = 0x444E454C; // "LEND" read on this host
constexpr uint32_t FILE_TAG_BEND = 0x444E4542; // "BEND"
constexpr uint32_t ENGINE_TAG = FourCC('V', 'M', 'R', '_');
constexpr uint32_t FILE_KIND_MODEL = FourCC('M', 'D', 'L', '_');
constexpr uint32_t FILE_KIND_SCENE = FourCC('S', 'C', 'N', '_');
constexpr uint32_t FILE_KIND_ANIMATION = FourCC('A', 'N', 'M', '_');
constexpr uint32_t MODEL_FILE_VERSION = 389; // the lowest version of models and scenes

// Chunks of a model file body, in this order.
constexpr uint32_t CHUNK_MATERIALS = FourCC('M', 'T', 'R', '_');
constexpr uint32_t CHUNK_MODELS = FILE_KIND_MODEL;
constexpr uint32_t CHUNK_SHAPES = FourCC('S', 'H', 'A', 'P');
constexpr uint32_t CHUNK_VERTICES = FourCC('V', 'E', 'R', 'T');
constexpr uint32_t CHUNK_INDICES = FourCC('I', 'N', 'D', 'X');

// Limits of one read: the work area's tables.
constexpr uint32_t MODEL_FILE_MAX_MODELS = 16384;
constexpr uint32_t MODEL_FILE_MAX_TEXTURES = 8192;
constexpr uint32_t MODEL_FILE_MAX_MATERIALS = 2048;
constexpr uint32_t MODEL_WORK_AREA_BYTES = 81920; // model-slot table, then the texture list

constexpr uint32_t MATERIAL_RECORD_BYTES = 60;

// The first 24 bytes of a texture entry, laid out as the library's records.
struct STextureHeader
{
    uint32_t NameHash;    // recomputed from the name
    uint32_t NameWord;    // not read
    uint32_t TextureWord; // 0 in files; never taken as a texture
    uint32_t SizeWord;    // bits 24-31 the attribute byte kept in the record
    uint16_t Flags;       // texture flags kept in the record
    uint16_t PackFolder;  // replaced on load
    uint32_t LibraryWord; // replaced on load
};
static_assert(sizeof(STextureHeader) == 24);
constexpr uint32_t TEXTURE_HEADER_BYTES = sizeof(STextureHeader);

// Boxes of the reader; each names the file and stops the program.
extern const char* const MODEL_FILE_INVALID;     // "Invalid model format file"
extern const char* const MODEL_FILE_VERSION_BOX; // "Invalid model file version"

// Reads a model file held whole in memory (the message's data, else the
// pending load's, of the load's DataBytes) into the pending load's library.
// Returns true. completion is 1 from the world's completion handler.
bool ProcessModelFile(SPendingLoad* pending, CWorld* world, VMRKERNEL::SEntityMessage* message,
                      int completion);

// Reads the body from *offset on: materials, models, shape blocks, vertices
// and indices. modelSlots has MODEL_FILE_MAX_MODELS entries, textureList
// MODEL_FILE_MAX_TEXTURES. Returns 0.
uint32_t ReadSceneBody(int32_t* modelSlots, uint16_t* textureList, CWorld* world, SPendingLoad* pending,
                       CBufferManager* vertices, CBufferManager* indices, const uint8_t* data, uint32_t bytes,
                       uint32_t* offset, bool scene);

// The vertex ranges of a model's parts (all levels, walk order) merged into
// runs of one format sorted by start, in stored bytes.
void CollectVertexStreams(const SModel* model, std::vector<SVertexStreamRange>& streams);
// Adds one range to a sorted stream list, joining runs of its format that it touches.
void AddVertexStream(std::vector<SVertexStreamRange>& streams, uint32_t format, uint32_t start,
                     uint32_t size);

} // namespace VELMOR
