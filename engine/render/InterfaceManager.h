#pragma once
#include <cstdint>

#include "engine/kernel/Entity.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/InterfaceElement.h"
#include "engine/render/InterfaceFont.h"

namespace VELMOR
{

class CRender;
struct STextureRecord;

// One vertex of the batch: 24 bytes, vertex format 4.
struct SInterfaceVertex
{
    float X, Y, Z;
    float U, V;
    uint32_t Colour; // ARGB
};
static_assert(sizeof(SInterfaceVertex) == 24);

// The engine's screen-space texts and sprites, drawn through the renderer
// once per displayed frame after the views.
class CInterfaceManager final : public VMRKERNEL::CEntity
{
public:
    static constexpr uint32_t QUEUE_CAPACITY = 1024;
    static constexpr uint32_t BATCH_VERTICES = 1024;
    static constexpr uint32_t BATCH_TRIANGLES = 512;
    static constexpr uint32_t TEXT_POOL = 256;
    static constexpr uint32_t SPRITE_POOL = 256;
    static constexpr uint32_t SCRATCH_BYTES = 4096;
    static constexpr uint32_t FOLDER_MAX = 255;

    // The screen size until views exist: the renderer's back buffer.
    CInterfaceManager(CRender* render, float screenWidth, float screenHeight, float aspect);
    ~CInterfaceManager() override; // Clear
    CInterfaceManager(const CInterfaceManager&) = delete;
    CInterfaceManager& operator=(const CInterfaceManager&) = delete;

    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override;

    // The registry's record of an upper-cased name, added when absent; null for no name.
    STextureRecord* FindOrAddTexture(const char* name);
    // The registry's record of a name, or null.
    STextureRecord* FindTexture(const char* name) const;
    // Loads every record that has no texture and no pending read, in key order.
    void LoadPendingTextures(const char* folder);
    void SetInterfaceFolder(const char* folder);
    const char* GetInterfaceFolder() const { return InterfaceFolder; }

    // The font table's font of a name (upper-cased), or null.
    SInterfaceFont* FindFont(const char* name) const;
    // Adds a font under the name's hash; false when one is there.
    bool AddFont(const char* upperName, SInterfaceFont* font);
    CSortedMap& GetFontTable() { return Fonts; }
    void FreeFontTable();
    void FreeFontList();

    void UpdateScreenSize(float width, float height, float aspect);
    void RescaleFonts();
    float GetScreenWidth() const { return ScreenWidth; }
    float GetScreenHeight() const { return ScreenHeight; }
    float GetAspect() const { return Aspect; }
    void SetProjectionMode(uint32_t mode) { ProjectionMode = mode ? 1 : 0; }

    // This frame's next text or sprite, reset; null once the pool is used up.
    CInterfaceText* AllocText();
    CInterfaceSprite* AllocSprite();
    // Copies a string into this frame's scratch block; null when it does not fit.
    const char* CopyText(const char* text);
    // False when the queue is full: the element is not drawn this frame.
    bool QueueElement(CInterfaceElement* element);
    uint32_t GetQueueCount() const { return QueueCount; }
    uint32_t GetTextsUsed() const { return TextsUsed; }
    uint32_t GetSpritesUsed() const { return SpritesUsed; }

    // Room for the vertices and triangles, flushing first when the batch
    // would overflow; false when the request is larger than the batch.
    bool AllocBatch(uint32_t vertices, uint32_t triangles, SInterfaceVertex** outVertices,
                    uint16_t** outIndices, uint16_t* outFirstVertex);
    void FlushBatch();
    // What the batch holds before its flush.
    const SInterfaceVertex* GetBatchVertices() const { return Vertices; }
    const uint16_t* GetBatchIndices() const { return Indices; }
    uint32_t GetBatchVertexCount() const { return VertexCount; }
    uint32_t GetBatchIndexCount() const { return IndexCount; }
    void DrawAll();
    // The projection of elements without a transform of their own (16 floats, rows).
    void BuildScreenProjection(float out[16]) const;

    void Clear();

private:
    void EmptyBatch();

    // A texture read under way: nothing starts one yet.
    struct SPendingRead
    {
        STextureRecord* Record;
        uint8_t* Buffer;
        uint32_t Size;
        int32_t File;
    };

    CRender* Render;
    CSortedMap PendingReads; // texture record id -> SPendingRead
    CInterfaceElement* Queue[QUEUE_CAPACITY] = {};
    uint32_t QueueCount = 0;
    CSortedMap Textures; // HashName of the upper-cased name -> STextureRecord
    STextureRecord* CurrentTexture = nullptr;
    const void* CurrentEffect = nullptr;
    uint32_t RenderFlags = 0;
    char InterfaceFolder[FOLDER_MAX + 1] = {};
    SInterfaceVertex* Vertices = nullptr; // BATCH_VERTICES
    uint16_t* Indices = nullptr;          // 3 x BATCH_TRIANGLES
    uint32_t VertexCount = 0;
    uint32_t IndexCount = 0;
    uint32_t ProjectionMode = 1; // 0 perspective, 1 orthographic
    float ScreenWidth = 0.0f;
    float ScreenHeight = 0.0f;
    float Aspect = 1.0f;
    float ScaleFactors[3] = {1.0f, 1.0f, 1.0f};
    CSortedMap Fonts;                    // HashName of the upper-cased name -> SInterfaceFont
    CInterfaceText* Texts = nullptr;     // TEXT_POOL
    CInterfaceSprite* Sprites = nullptr; // SPRITE_POOL
    char* Scratch = nullptr;             // SCRATCH_BYTES, the texts of this frame
    uint32_t ScratchUsed = 0;
    uint32_t TextsUsed = 0;
    uint32_t SpritesUsed = 0;
};

// Starts the font "DebugFont" with the registry texture of that name; the
// font table's entry, or null when its glyph table could not be read.
SInterfaceFont* LoadDebugFont(CInterfaceManager& manager);

} // namespace VELMOR
