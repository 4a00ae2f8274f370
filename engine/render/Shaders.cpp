/*
 * Loads and releases the device objects that drawing shares: shaders by slot, vertex declarations
 * by format, and the screen quad. SRenderResources hooks itself into its renderer on construction;
 * LoadShaders then fills the slots that are still empty, and ReleaseShaders empties them for a
 * later load. ReadShaderFile does the work for one shader and swaps in a built-in program where
 * the file holds foreign byte code. The selection table is kept here as well, in storage common to
 * all renderers, and must be built before lookups find anything.
 */
#include "engine/render/Shaders.h"

#include "engine/kernel/FileSystem.h"
#include "engine/render/BufferManager.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace VELMOR
{
namespace
{
using namespace plat::gfx;

uint8_t g_SelectionTable[SELECTION_TABLE_BYTES];
// Null until the first build; lookups before that get 255 in all three bytes.
const uint8_t* g_SelectionTablePointer = nullptr;

// The screen quad: {x, y, z, u, v}, two triangles over the unit square.
const float SCREEN_QUAD[30] = {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1,
                               1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0};
// The position's three floats fill bytes 0 to 11, so the texture coordinates start at 12 and one
// vertex takes 20 bytes.
const VertexElement SCREEN_QUAD_ELEMENTS[2] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                               {0, 12, DeclType::Float2, DeclUsage::TexCoord, 0}};

bool IsForeignByteCode(const std::vector<uint8_t>& code)
{
    if (code.size() < 4)
        return false;
    // The bytes are joined lowest first: 00 02 FE FF gives 0xFFFE0200, whose upper half 0xFFFE
    // marks byte code. Plain source text does not begin with such bytes.
    const uint32_t token =
        uint32_t(code[0]) | uint32_t(code[1]) << 8 | uint32_t(code[2]) << 16 | uint32_t(code[3]) << 24;
    return (token >> 16) == 0xFFFE || (token >> 16) == 0xFFFF;
}

// An empty file counts as a success and leaves the vector empty.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    uint32_t size = 0;
    int32_t handle = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK)
        return false;
    if (fs->Open(0, path, &handle, false) != VMRFILESYSTEM::FS_OK)
        return false;
    out.assign(size, 0);
    const int32_t read =
        size ? fs->Read(handle, out.data(), size, 0, nullptr, nullptr, nullptr) : VMRFILESYSTEM::FS_OK;
    // The handle is closed before the result is looked at, so a failed read does not leak it.
    fs->Close(handle);
    return read == VMRFILESYSTEM::FS_OK;
}

// Picks the column of the vertex-format table for the current platform; an index outside the table
// falls back to column 0.
uint32_t Column()
{
    const uint32_t c = GetRenderPlatformIndex();
    return c < VERTEX_FORMAT_COLUMNS ? c : 0;
}
} // namespace

bool ReadShaderFile(Device* device, const char* path, const char* name, VertexShader** outVertex,
                    PixelShader** outPixel)
{
    // The whole path is searched, so a folder name containing one of these endings would also
    // select the vertex stage.
    const bool vertex = std::strstr(path, ".vso") || std::strstr(path, ".xvu");
    if (outVertex)
        *outVertex = nullptr;
    if (outPixel)
        *outPixel = nullptr;
    std::vector<uint8_t> code;
    if (!ReadWholeFile(path, code))
        return false;
    // Without a device the call only tells whether the file can be read.
    if (!device)
        return true;
    const void* text = code.data();
    size_t size = code.size();
    if (IsForeignByteCode(code))
    {
        const SBuiltinShader* ours = FindBuiltinShader(name, !vertex);
        if (!ours)
        {
            std::fprintf(stderr, "Shader %s: no program of ours for it yet\n", name);
            return true;
        }
        text = ours->Source;
        size = std::strlen(ours->Source);
    }
    // Only the out pointer of the detected stage is passed on, so the caller has to supply the one
    // that matches the path.
    Result r = vertex ? device->CreateVertexShader(text, size, outVertex)
                      : device->CreatePixelShader(text, size, outPixel);
    if (r != Result::Ok)
        std::fprintf(stderr, "Shader %s does not compile: %s\n", name, device->GetShaderError());
    return true;
}

const uint8_t* GetShaderSelectionTable()
{
    return g_SelectionTablePointer;
}

SShaderSelectionEntry CRender::GetShaderSelection(uint32_t kind, uint32_t pass, uint32_t format)
{
    const SShaderSelection s = ReadShaderSelection(g_SelectionTablePointer, kind, pass, format);
    return {s.Format, s.VertexShader, s.PixelShader};
}

// The member has the same name as the free function, so the call below needs its namespace;
// unqualified, it would call itself.
void CRender::BuildShaderSelectionTable(const uint8_t* list)
{
    // The table has storage of its own, so the list stays as written and a
    // second renderer builds the same table.
    VELMOR::BuildShaderSelectionTable(list, g_SelectionTable);
    g_SelectionTablePointer = g_SelectionTable;
}

const uint8_t* CRenderPC::GetShaderSelectionSource()
{
    return GetShaderSelectionList();
}

const char* CRenderPC::FindPixelShaderEntry(int32_t slot)
{
    const SShaderTableRow* row = FindPixelShaderRow(slot);
    return row ? row->Name : nullptr;
}

SRenderResources::SRenderResources(CRenderPC& owner) : Owner(owner)
{
    // The hooks are read, changed and written back as a whole, so those set by others, such as the
    // shadow's, survive.
    SRenderHooks hooks = owner.GetHooks();
    hooks.Shaders = this;
    hooks.Buffers = this;
    owner.SetHooks(hooks);
}

// Can be called again: whatever already exists is kept and only gaps are filled.
void SRenderResources::LoadShaders(const char* folder)
{
    Device* d = Owner.GetDevice();
    if (!d)
        return;
    // Shader version 0x200 reads from a sibling folder: "shaders" becomes "shaders20".
    const bool version20 = Owner.GetVertexShaderVersion() == 0x200;
    char path[1100];
    // Filled slots are skipped below, so after a repeated call this counts only the shaders made
    // by that call.
    ShadersLoaded = 0;
    for (uint32_t i = 0; i < SHADER_TABLE_VS_ROWS && SHADER_TABLE_VS[i].Name[0]; ++i)
    {
        const SShaderTableRow& row = SHADER_TABLE_VS[i];
        // When two rows name the same slot, the first one that yields a shader keeps it.
        if (row.Slot < 0 || uint32_t(row.Slot) >= VERTEX_SHADER_SLOTS || VertexShaders[row.Slot])
            continue;
        std::snprintf(path, sizeof path, version20 ? "%s20\\%s.vso" : "%s\\%s.vso", folder, row.Name);
        ReadShaderFile(d, path, row.Name, &VertexShaders[row.Slot], nullptr);
        if (VertexShaders[row.Slot])
            ++ShadersLoaded;
        // "Cannot create Shader %s" is formatted and not shown: a missing file is skipped silently.
    }
    for (const SVertexDeclarationEntry& e : VERTEX_DECLARATION_TABLE)
    {
        SFormatDeclarations& f = Formats[e.Format];
        // A format can have two declarations, one for a single vertex stream and one for two.
        VertexDeclaration*& target = e.StreamCount == 2 ? f.TwoStreams : f.OneStream;
        if (!target && d->CreateVertexDeclaration(e.Elements, e.ElementCount, &target) != Result::Ok)
            target = nullptr;
    }
    const uint32_t column = Column();
    for (uint32_t fmt = 0; fmt < VERTEX_FORMAT_COUNT; ++fmt)
    {
        uint32_t stride = 0, second = 0;
        const uint32_t g = FindVertexElementFormat(column, fmt, &stride, nullptr, &second);
        SFormatDeclarations& f = Formats[fmt];
        // A format without a declaration of its own borrows the pointer of its equivalent on this
        // platform. No reference is added, which is why ReleaseShaders has to look for shared
        // pointers.
        if (g != fmt && g < VERTEX_FORMAT_COUNT)
        {
            if (!f.OneStream)
                f.OneStream = Formats[g].OneStream;
            if (!f.TwoStreams)
                f.TwoStreams = Formats[g].TwoStreams;
        }
        // Strides come from the platform's column even where the declaration is borrowed, and are
        // set only for a declaration that exists.
        if (f.OneStream)
            f.OneStreamStride0 = uint16_t(stride), f.OneStreamStride1 = 0;
        if (f.TwoStreams)
            f.TwoStreamStride0 = uint16_t(stride), f.TwoStreamStride1 = uint16_t(second);
    }
    for (uint32_t i = 0; i < SHADER_TABLE_PS_ROWS && SHADER_TABLE_PS[i].Name[0]; ++i)
    {
        const SShaderTableRow& row = SHADER_TABLE_PS[i];
        if (row.Slot < 0 || uint32_t(row.Slot) >= PIXEL_SHADER_SLOTS || PixelShaders[row.Slot])
            continue;
        std::snprintf(path, sizeof path, version20 ? "%s20\\%s.pso" : "%s\\%s.pso", folder, row.Name);
        ReadShaderFile(d, path, row.Name, nullptr, &PixelShaders[row.Slot]);
        if (PixelShaders[row.Slot])
            ++ShadersLoaded;
    }
    if (!ScreenQuadDeclaration &&
        d->CreateVertexDeclaration(SCREEN_QUAD_ELEMENTS, 2, &ScreenQuadDeclaration) != Result::Ok)
        ScreenQuadDeclaration = nullptr;
    if (!ScreenQuadBuffer)
    {
        ScreenQuadBuffer = Owner.CreateVertexBuffer(sizeof SCREEN_QUAD, false);
        if (void* p = Owner.LockVertexBuffer(ScreenQuadBuffer, false))
        {
            std::memcpy(p, SCREEN_QUAD, sizeof SCREEN_QUAD);
            Owner.UnlockVertexBuffer(ScreenQuadBuffer);
        }
    }
    if (IRenderWorldSeams* seams = GetRenderWorldSeams())
    {
        seams->SetInterfaceShaderPath(folder);
        seams->LoadDebugFont();
        seams->LoadPendingTextures();
    }
    GetFileSystem()->Poll(0);
}

void SRenderResources::ReleaseShaders()
{
    for (auto*& s : VertexShaders)
        SafeRelease(s);
    for (uint32_t i = 0; i < VERTEX_FORMAT_COUNT; ++i)
    {
        // A declaration shared by several formats goes once.
        VertexDeclaration* one = Formats[i].OneStream;
        VertexDeclaration* two = Formats[i].TwoStreams;
        // Each pointer is cleared in this and all later formats before its single release. If
        // formats 3 and 7 share one, step 3 clears both and step 7 finds null.
        for (uint32_t j = i; j < VERTEX_FORMAT_COUNT; ++j)
        {
            if (Formats[j].OneStream == one)
                Formats[j].OneStream = nullptr;
            if (Formats[j].TwoStreams == two)
                Formats[j].TwoStreams = nullptr;
        }
        SafeRelease(one);
        SafeRelease(two);
        Formats[i] = SFormatDeclarations{};
    }
    SafeRelease(ScreenQuadDeclaration);
    Owner.ReleaseVertexBuffer(ScreenQuadBuffer);
    // Cleared so that the next LoadShaders creates and fills the quad again.
    ScreenQuadBuffer = nullptr;
    for (auto*& s : PixelShaders)
        SafeRelease(s);
    ShadersLoaded = 0;
}

// The namespace is needed because this member hides the free function of the same name.
void SRenderResources::RecreateDynamicBuffers(bool create)
{
    VELMOR::RecreateDynamicBuffers(&Owner, create);
}

// Sets the remembered selections to marker values without touching the device.
void SRenderResources::ResetSelections()
{
    PixelShaderIndex = 255;
    PixelShaderChanged = 0;
    for (uint32_t& w : DrawKey)
        w = 0xFFFFFFFF;
    UvKnown = false;
}

void SRenderResources::ReleaseAll()
{
    for (STextureRecord*& slot : TextureSlots)
    {
        if (!slot)
            continue;
        // The renderer gives up the texture first; the record itself belongs to the slot and is
        // deleted here.
        Owner.ReleaseTexture(slot);
        delete slot;
        slot = nullptr;
    }
    for (uint32_t l = 0; l < 16; ++l)
    {
        // A surface that is still locked must be unlocked before its reference is dropped.
        if (LockedSurfaces[l] && LockedBits[l])
            LockedSurfaces[l]->UnlockRect();
        SafeRelease(LockedSurfaces[l]);
        LockedBits[l] = nullptr;
    }
    DestroyAllBufferManagers(&Owner);
    ReleaseShaders();
}

} // namespace VELMOR
