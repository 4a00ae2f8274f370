/*
 * Gathers a frame's texts and sprites and draws them as indexed triangles, and keeps the textures
 * and fonts they use, keyed by the hash of the upper-cased name. A caller takes an element from a
 * pool, fills it and queues it; DrawAll then sets each visible element's state and lets it append
 * quads through AllocBatch. DrawAll also rewinds the pools and the scratch block, so pointers from
 * AllocText, AllocSprite and CopyText serve one frame only. Clear frees the pools too, and only
 * the constructor makes them.
 */
#include "engine/render/InterfaceManager.h"

#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"

#include <cstring>

namespace VELMOR
{
namespace
{
constexpr const char* DEBUG_FONT_NAME = "DebugFont";
constexpr uint32_t NAME_MAX = 255;

// The blend words of the render flags' blend modes 0 to 5.
constexpr uint32_t BLEND_WORDS[6] = {688136, 163848, 8200, 786440, 65544, 139272};
constexpr uint32_t DEFAULT_VERTEX_SHADER = 9; // "BasicColor_P_t1"
constexpr uint32_t DEFAULT_PIXEL_SHADER = 5;  // "Modulate_s1"
constexpr uint32_t INTERFACE_VERTEX_FORMAT = 4;
constexpr float PERSPECTIVE_NEAR = 0.1f;
constexpr float PERSPECTIVE_FAR = 1000.0f;

// ASCII letters only, as the names' hashes expect.
void UpperCase(const char* in, char* out, size_t capacity)
{
    // Longer names are cut at capacity - 1 so that the terminator fits; names alike up to there
    // get the same hash.
    size_t i = 0;
    for (; in[i] && i + 1 < capacity; ++i)
        out[i] = in[i] >= 'a' && in[i] <= 'z' ? char(in[i] - 'a' + 'A') : in[i];
    out[i] = 0;
}
} // namespace

CInterfaceManager::CInterfaceManager(CRender* render, float screenWidth, float screenHeight, float aspect)
    : CEntity("CInterfaceManager"), Render(render)
{
    Vertices = new SInterfaceVertex[BATCH_VERTICES];
    Indices = new uint16_t[3 * BATCH_TRIANGLES];
    Texts = new CInterfaceText[TEXT_POOL];
    Sprites = new CInterfaceSprite[SPRITE_POOL];
    Scratch = new char[SCRATCH_BYTES];
    UpdateScreenSize(screenWidth, screenHeight, aspect);
}

CInterfaceManager::~CInterfaceManager()
{
    Clear();
}

const char* CInterfaceManager::GetClassName()
{
    SetTypeIdFromName("CInterfaceManager");
    return "CInterfaceManager";
}

bool CInterfaceManager::OnMessage(VMRKERNEL::SEntityMessage* message)
{
    if (!message || message->Kind != VMRKERNEL::SEntityMessage::KIND_FILE_READ)
        return true;
    for (uint32_t i = 0; i < PendingReads.GetCount(); ++i)
    {
        auto* read = PendingReads.ValueAtAs<SPendingRead>(i);
        if (read->File != message->File)
            continue;
        GetFileSystem()->Close(read->File);
        if (Render)
            Render->LoadTexture(InterfaceFolder, read->Record, read->Buffer, read->Size, nullptr, false, -1);
        // The key is read before the entry goes, and the loop ends here because i may no longer
        // name the same entry.
        PendingReads.Remove(PendingReads.KeyAt(i));
        delete[] read->Buffer;
        delete read;
        break;
    }
    return true;
}

STextureRecord* CInterfaceManager::FindOrAddTexture(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // Case must not matter: DebugFont and DEBUGFONT hash alike and share one record.
    char upper[NAME_MAX + 1];
    UpperCase(name, upper, sizeof upper);
    const uint32_t id = HashName(upper);
    if (auto* found = Textures.FindAs<STextureRecord>(id))
        return found;
    const size_t length = std::strlen(upper);
    char* text = new char[length + 1];
    std::memcpy(text, upper, length + 1);
    auto* record = new STextureRecord{};
    record->Id = id;
    record->Name = text;
    Textures.Insert(id, record);
    return record;
}

STextureRecord* CInterfaceManager::FindTexture(const char* name) const
{
    if (!name)
        return nullptr;
    char upper[NAME_MAX + 1];
    UpperCase(name, upper, sizeof upper);
    return Textures.FindAs<STextureRecord>(HashName(upper));
}

void CInterfaceManager::LoadPendingTextures(const char* folder)
{
    if (!Render)
        return;
    for (uint32_t i = 0; i < Textures.GetCount(); ++i)
    {
        auto* record = Textures.ValueAtAs<STextureRecord>(i);
        // Skips what is loaded or has a read pending. A record whose Texture is still null
        // afterwards is tried again at the next call.
        if (record->Texture || PendingReads.Contains(record->Id))
            continue;
        Render->LoadTexture(folder ? folder : "", record, nullptr, 0, nullptr, false, -1);
    }
}

void CInterfaceManager::SetInterfaceFolder(const char* folder)
{
    if (!folder)
        return;
    std::strncpy(InterfaceFolder, folder, FOLDER_MAX);
    // strncpy writes no terminator when the folder has FOLDER_MAX characters or more.
    InterfaceFolder[FOLDER_MAX] = 0;
}

SInterfaceFont* CInterfaceManager::FindFont(const char* name) const
{
    if (!name)
        return nullptr;
    char upper[NAME_MAX + 1];
    UpperCase(name, upper, sizeof upper);
    return Fonts.FindAs<SInterfaceFont>(HashName(upper));
}

bool CInterfaceManager::AddFont(const char* upperName, SInterfaceFont* font)
{
    // Hashes the name as given, while FindFont upper-cases first, so the name must already be
    // upper case to be found again.
    return font && Fonts.Insert(HashName(upperName), font);
}

void CInterfaceManager::FreeFontTable()
{
    Fonts.Clear();
}

void CInterfaceManager::FreeFontList()
{
    for (uint32_t i = 0; i < Fonts.GetCount(); ++i)
        FreeInterfaceFont(Fonts.ValueAtAs<SInterfaceFont>(i));
    FreeFontTable();
}

void CInterfaceManager::UpdateScreenSize(float width, float height, float aspect)
{
    // Until views exist the caller gives the back buffer's size.
    ScreenWidth = width;
    ScreenHeight = height;
    // BuildScreenProjection divides by Aspect, so it must not be zero.
    Aspect = aspect > 0.0f ? aspect : 1.0f;
    RescaleFonts();
}

void CInterfaceManager::RescaleFonts()
{
    for (uint32_t i = 0; i < Fonts.GetCount(); ++i)
    {
        auto* font = Fonts.ValueAtAs<SInterfaceFont>(i);
        // The same formula as in ParseGlyphTable. A font on its first read has line height 0 here
        // and gets its scale when parsed.
        font->Scale = ScreenHeight > 0.0f ? -2.0f * font->LineHeight / ScreenHeight : 0.0f;
    }
}

CInterfaceText* CInterfaceManager::AllocText()
{
    if (!Texts || TextsUsed >= TEXT_POOL)
        return nullptr;
    // Slots are reused each frame, so the element goes back to its defaults before it is handed
    // out.
    CInterfaceText* text = &Texts[TextsUsed++];
    *text = CInterfaceText{};
    return text;
}

CInterfaceSprite* CInterfaceManager::AllocSprite()
{
    if (!Sprites || SpritesUsed >= SPRITE_POOL)
        return nullptr;
    CInterfaceSprite* sprite = &Sprites[SpritesUsed++];
    *sprite = CInterfaceSprite{};
    return sprite;
}

const char* CInterfaceManager::CopyText(const char* text)
{
    if (!text || !Scratch)
        return nullptr;
    const size_t length = std::strlen(text);
    // Compared with the space left, terminator included: abc needs 4 bytes. ScratchUsed never
    // exceeds SCRATCH_BYTES, so the subtraction cannot wrap.
    if (length + 1 > SCRATCH_BYTES - ScratchUsed)
        return nullptr;
    char* out = Scratch + ScratchUsed;
    std::memcpy(out, text, length + 1);
    ScratchUsed += uint32_t(length + 1);
    return out;
}

bool CInterfaceManager::QueueElement(CInterfaceElement* element)
{
    if (!element || QueueCount >= QUEUE_CAPACITY)
        return false;
    // Only the pointer is kept, so the element must live until DrawAll. Queue order is drawing
    // order.
    Queue[QueueCount++] = element;
    return true;
}

void CInterfaceManager::EmptyBatch()
{
    VertexCount = 0;
    IndexCount = 0;
}

bool CInterfaceManager::AllocBatch(uint32_t vertices, uint32_t triangles, SInterfaceVertex** outVertices,
                                   uint16_t** outIndices, uint16_t* outFirstVertex)
{
    if (!Vertices || vertices > BATCH_VERTICES || triangles > BATCH_TRIANGLES)
        return false;
    // A batch without room is drawn first, under the current element's state, and the values
    // handed out below then start at 0 again. The caller adds the first vertex to its own indices:
    // with 8 vertices in use, a quad's order 0 1 2 2 1 3 becomes 8 9 10 10 9 11.
    if (VertexCount + vertices > BATCH_VERTICES || IndexCount + 3 * triangles > 3 * BATCH_TRIANGLES)
        FlushBatch();
    *outVertices = Vertices + VertexCount;
    *outIndices = Indices + IndexCount;
    *outFirstVertex = uint16_t(VertexCount);
    // Counted before the caller has written anything, so it must fill the whole range before the
    // next call, which may flush.
    VertexCount += vertices;
    IndexCount += 3 * triangles;
    return true;
}

void CInterfaceManager::FlushBatch()
{
    if (IndexCount == 0)
        return;
    if (Render)
    {
        // No effect records exist, so every batch takes the plain default.
        Render->SetVertexShader(int32_t(DEFAULT_VERTEX_SHADER), int32_t(INTERFACE_VERTEX_FORMAT), 1);
        Render->SetPixelShader(int32_t(DEFAULT_PIXEL_SHADER));
        Render->SetTexture(CurrentTexture ? CurrentTexture->Texture : nullptr, 0, 0, 0);
        // Modes 6 and 7 have no blend word and take that of mode 0.
        const uint32_t mode = RenderFlags & 7;
        Render->SetBlendMode(BLEND_WORDS[mode < 6 ? mode : 0], 0);
        Render->SetSamplerFilter((RenderFlags & 0x8) ? 7 : 0, 0, false);
        // The reference bits stay where the flags have them. INTERFACE_FLAGS_SPRITE, 0x58, leaves
        // 0x40 after the mask, a reference of 2, and passes 0x51.
        if (RenderFlags & 0x10)
            Render->SetAlphaTestState((RenderFlags & 0x1FE0) | 0x11);
        else
            Render->SetAlphaTest(0xFE0);
        // Bit 13's renderer option has an empty body.
        Render->SetColorConstant(0xFF404040);
        Render->DrawUserPrimitives(0, VertexCount, IndexCount / 3, 0, Indices, Vertices,
                                   sizeof(SInterfaceVertex));
    }
    // Emptied even without a renderer, so that AllocBatch has room again.
    EmptyBatch();
}

void CInterfaceManager::BuildScreenProjection(float m[16]) const
{
    std::memset(m, 0, 16 * sizeof(float));
    // Dividing by the aspect brings x from [-aspect, aspect] to [-1, 1] when the scale factor is
    // 1.
    const float sx = ScaleFactors[0] / Aspect, sy = ScaleFactors[1], sz = ScaleFactors[2];
    if (ProjectionMode == 1)
    {
        m[0] = sx;
        m[5] = sy;
        m[10] = 0.5f * sz;
        m[15] = 1.0f;
        return;
    }
    // 90 degrees vertically: a cotangent of 1.
    const float depth = PERSPECTIVE_FAR / (PERSPECTIVE_FAR - PERSPECTIVE_NEAR);
    m[0] = sx;
    m[5] = sy;
    m[10] = depth * sz;
    // w takes the value of z for the perspective divide. With scale factors of 1, z = 0.1 gives
    // depth 0 and z = 1000 gives depth 1; at an element's default Z of 1, x and y come out as in
    // mode 1.
    m[11] = 1.0f;
    m[14] = -PERSPECTIVE_NEAR * depth;
}

void CInterfaceManager::DrawAll()
{
    // Only the counters go back, so queued elements and their strings stay readable until a later
    // allocation writes over them.
    TextsUsed = 0;
    SpritesUsed = 0;
    ScratchUsed = 0;
    if (QueueCount == 0)
        return;
    if (!Render)
    {
        // Without this the queue would fill up and QueueElement would refuse further elements.
        QueueCount = 0;
        return;
    }
    Render->ResetDrawState(0);
    // The first view's view and projection come here once views exist.
    Render->BeginScene();
    RenderFlags = INTERFACE_FLAGS_SPRITE;
    Render->SetCullMode(0x8000000);
    Render->SetDepthBias(0);
    Render->SetBlendMode(688136, 0);
    Render->SetSamplerFilter(7, 0, false);
    Render->SetDepthState(6);
    Render->SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    EmptyBatch();
    float screen[16];
    BuildScreenProjection(screen);
    for (uint32_t i = 0; i < QueueCount; ++i)
    {
        CInterfaceElement* e = Queue[i];
        if (!e->Visible)
            continue;
        // The pending quads belong to the element before and must go out under its texture, flags
        // and transform, before those change. A batch thus holds quads of one element.
        FlushBatch();
        const float* own = e->GetTransform();
        Render->SetViewProjection(own ? own : screen);
        CurrentTexture = e->GetTexture();
        CurrentEffect = e->GetEffect();
        RenderFlags = e->GetRenderFlags();
        e->Draw(*this);
    }
    FlushBatch();
    QueueCount = 0;
    CurrentTexture = nullptr;
    CurrentEffect = nullptr;
    Render->ResetDrawState(0);
}

void CInterfaceManager::Clear()
{
    FreeFontList();
    for (uint32_t i = 0; i < Textures.GetCount(); ++i)
    {
        auto* record = Textures.ValueAtAs<STextureRecord>(i);
        if (Render)
            Render->ReleaseTexture(record);
        delete[] record->Name;
        delete record;
    }
    Textures.Clear();
    for (uint32_t i = 0; i < PendingReads.GetCount(); ++i)
    {
        auto* read = PendingReads.ValueAtAs<SPendingRead>(i);
        delete[] read->Buffer;
        delete read;
    }
    PendingReads.Clear();
    delete[] Vertices;
    delete[] Indices;
    delete[] Texts;
    delete[] Sprites;
    delete[] Scratch;
    Vertices = nullptr;
    Indices = nullptr;
    Texts = nullptr;
    Sprites = nullptr;
    Scratch = nullptr;
    QueueCount = 0;
    TextsUsed = SpritesUsed = 0;
    ScratchUsed = 0;
    CurrentTexture = nullptr;
}

SInterfaceFont* LoadDebugFont(CInterfaceManager& manager)
{
    char name[32];
    UpperCase(DEBUG_FONT_NAME, name, sizeof name);
    // A second display creation finds the font it already read.
    if (SInterfaceFont* known = manager.FindFont(name))
        return known;
    // Registered before Load, which only looks the texture up. The record stays in the registry
    // even when the load fails.
    manager.FindOrAddTexture(name);
    auto* font = new SInterfaceFont{};
    font->Loader = new CInterfaceFontLoader(manager, *font);
    if (!font->Loader->Load(name))
    {
        FreeInterfaceFont(font);
        return nullptr;
    }
    manager.AddFont(name, font);
    // Returned before the table has arrived: texts in this font draw nothing until the loader's
    // OnMessage has parsed it.
    return font;
}

} // namespace VELMOR
