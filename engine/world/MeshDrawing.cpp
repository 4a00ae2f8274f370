/*
 * Draws a model's mesh parts through the renderer, in colour or into a shadow map.
 * CMeshPartDrawer's methods forward to the free functions of the same names: DrawModelNow brings a
 * skinned model up to date and hands its root to DrawModelTree, which walks the nodes and calls
 * DrawModelPart per part, while DrawShadowCasterNode does its own walk with a much shorter setup.
 * The view carries the state between calls: CurrentModel has to be set before a part or tree is
 * drawn, and LastWorldMatrix and LastMaterial let a part skip constants that the part before it
 * already sent. Code that overwrites those constants has to reset the matching field, or the next
 * part draws with stale values.
 */
#include "engine/world/MeshDrawing.h"

#include <cmath>
#include <cstring>

#include "engine/kernel/Matrix.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/AnimationLayers.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

namespace VELMOR
{

namespace
{

constexpr uint32_t ROOT_MODE_FIXED_SHADERS = 0x200;
constexpr uint32_t ROOT_MODE_SPECIAL_DRAW = 0x44;
constexpr uint16_t TEXTURE_SPECIAL_SLOT = 0x8000;
constexpr uint32_t LEVEL_TILE_SCALE = 0x80000;
constexpr uint32_t LEVEL_ALPHA_ONLY = 0x400000;
// DrawModelTree draws only the parts with PART_DEPTH_WRITE for models of these kinds.
constexpr uint32_t MODEL_KIND_SHADOW_ONLY_A = 5, MODEL_KIND_SHADOW_ONLY_B = 7, MODEL_KIND_SHADOW_ONLY_C = 21;
// Same layout as blendWord in DrawModelPart: 0x54 << 13 gives 0xA8000, and bit 3 adds the 8.
constexpr uint32_t TRANSLUCENT_BLEND = 0xA8008;
// Sent when the model has no colour set, or when a long part's bit 31 opts out of the model's
// colour.
constexpr uint32_t NO_COLOUR = 0xFF404040;

// Takes `count` bits from `shift` upwards as an unsigned value: Bits(0x1A0, 4, 4) is 0xA. The
// count must stay below 32, since shifting 1u by 32 is undefined.
uint32_t Bits(uint32_t word, uint32_t shift, uint32_t count)
{
    return (word >> shift) & ((1u << count) - 1);
}

SEngineRoot* RootOf(CRenderView& view)
{
    return AsEngineRoot(view.Root);
}

// A draw item carries its library as an integer. A context of 0 becomes a null library, which
// LibraryTexture and LibraryMaterial answer with null, so such a part draws without library
// textures or material constants.
CResourceLibrary* LibraryOf(uintptr_t context)
{
    return reinterpret_cast<CResourceLibrary*>(context);
}

// The result points into the model's own data and is not a copy. DrawModelPart and
// DrawShadowCasterNode rely on that, because they compare this address with LastWorldMatrix to see
// whether the matrix has to be sent again.
const SMatrix44* NodeWorld(SModel* model, SModelNode* node)
{
    if (const float* m = GetNodeMatrix(model, node))
        return reinterpret_cast<const SMatrix44*>(m);
    return reinterpret_cast<const SMatrix44*>(node->Transform);
}

// The world matrix of a bone or a root: its own block with flag 0x10, else its matrix.
const SMatrix44* BoneWorld(SModel* model, SModelNode* node)
{
    if (const float* m = GetNodeWorldMatrix(model, node))
        return reinterpret_cast<const SMatrix44*>(m);
    return reinterpret_cast<const SMatrix44*>(node->Transform);
}

// Two hops inside the model's block: the level's Holder leads to a word array, and the word at
// byte offset HOLDER_PALETTE leads to the palette. Null means that the level is not skinned, or
// that it has no holder.
const uint8_t* LevelPalette(SModel* model, const SMeshLod* level)
{
    if (!(level->Word0 & LEVEL_SKIN_PALETTE))
        return nullptr;
    const uint32_t* holder = BlockAt<uint32_t>(model, level->Holder);
    return holder ? BlockAt<uint8_t>(model, holder[HOLDER_PALETTE / 4]) : nullptr;
}

// Palette fields are read from a byte pointer; memcpy keeps that valid whatever the alignment or
// the type stored there.
uint16_t Half(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

STextureRecord* LibraryTexture(CResourceLibrary* library, uint16_t index)
{
    if (!library || IsPartTextureNone(index))
        return nullptr;
    return static_cast<STextureRecord*>(library->Names.At(index));
}

SMaterial* LibraryMaterial(CResourceLibrary* library, uint16_t index)
{
    return library ? static_cast<SMaterial*>(library->Materials.At(index)) : nullptr;
}

// The slot's vertex manager and its linked index manager.
CBufferManager* SlotManager(CRender* render, const SMeshLod* level)
{
    return render->BufferManagers[GetLevelBufferSlot(level)];
}

// Binds the part's textures on samplers 0 up to `bound` - 1 and returns the
// special slot its bit-15 entries name (0 without one). Such an entry is not
// bound, but for the first: a part whose own texture names a slot draws
// with the renderer's slot texture (the level's sky map for slot 0, which
// the sky dome shows), where sampler 0 would keep whatever the part before
// left there.
uint32_t BindPartTextures(CRender* render, CResourceLibrary* library, SMeshPart* part, uint32_t count,
                          uint32_t bound, bool recordAddressing)
{
    uint32_t special = 0;
    // The loop runs over the part's textures, at most seven, even past `bound`, because a later
    // entry may still name the special slot. With several such entries the last one wins.
    for (uint32_t i = 0; i < count && i < 7; ++i)
    {
        const uint16_t index = part->Textures[i];
        if ((index & TEXTURE_SPECIAL_SLOT) && index != PART_NO_TEXTURE)
        {
            special = index & 0x7FFF;
            if (i == 0 && bound)
                render->SetTexture(render->GetSlotTexture(special), 0, 0, 0);
            continue;
        }
        STextureRecord* record = i < bound ? LibraryTexture(library, index) : nullptr;
        if (!record)
            continue;
        // The part's two addressing bits are stored in bits 24 and 25 of the shared texture
        // record, but only while both are clear, so the first part that brings a non-zero value
        // decides for the texture. A value of 2 sets 0x2000000.
        const uint32_t addressing = Bits(part->Word0, 1, 2);
        if (recordAddressing && addressing && !(record->LibraryWord & 0x3000000))
            record->LibraryWord |= addressing << 24;
        render->SetTexture(record->Texture, i, 0, 0);
    }
    return special;
}

constexpr uint32_t NO_COPY_REGISTER = 12;

// Binds the back-buffer copy on sampler 3 and tells the program in pc[12].x
// whether there is one to show: the copy is made only with post-processing
// on. Without it the programs that show the copy leave the picture to the
// part's blend state (kind 27 its lit texture by its alpha, kinds 18 and 29
// nothing) instead of showing black.
void BindBackBufferCopy(CRender* render)
{
    plat::gfx::Texture* copy = render->GetBackBufferCopyTexture();
    render->SetTexture(copy, 3, 0, 0);
    const float noCopy[4] = {copy && render->IsPostProcessEnabled() ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f};
    render->SetPixelConstants(NO_COPY_REGISTER, noCopy, 1);
}

// The render targets and slot textures shader kinds 27, 18 and 29 sample,
// and kind 29's environment constants.
void BindKindTextures(CRender* render, uint32_t kind, uint32_t special, uint32_t passByte)
{
    if (kind == 27)
    {
        render->SetTexture(render->GetShadowBufferTexture(), 1, 0, 0);
        render->SetTexture(render->GetSlotTexture(special), 2, 0, 0);
        BindBackBufferCopy(render);
        render->SetTexture(render->GetGlowBlurTexture(), 4, 0, 0);
    }
    else if (kind == 18)
    {
        render->SetTexture(render->GetShadowBufferTexture(), 1, 0, 0);
        BindBackBufferCopy(render);
    }
    else if (kind == 29)
    {
        render->SetTexture(render->GetSlotTexture(special), 2, 0, 0);
        BindBackBufferCopy(render);
        float vector[4] = {0.0f, 0.0f, 0.0f, 0.0f}, floats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        render->GetEnvironmentParams(vector, floats);
        render->SetPixelConstants(10, vector, 1);
        render->SetPixelConstants(11, floats, 1);
        // Only pass byte 4 gets this stencil state. DrawModelPart puts 0x2010000 back after
        // drawing any part of kind 29, so the state does not reach the parts that follow.
        if (passByte == 4)
            render->SetStencilState(0x2010020);
    }
}

// The shadow map a part samples: 1 for third-word bit 15, 0 for bit 16 or 17, else none.
int32_t ShadowMapIndex(uint32_t word2)
{
    // Bit 15 is tested first, so a part that also has bit 16 or 17 still samples map 1.
    if (word2 & 0x8000)
        return 1;
    return (word2 & 0x30000) ? 0 : -1;
}

// Offsets and scales of the part's texture coordinates this frame.
void AnimateTextureCoordinates(SEngineRoot* root, SMeshPart* part, SMaterial* material, float uv[4])
{
    // The neutral transform, no offset and full scale, is what the caller gets from every early
    // return that follows, so uv is filled in all cases.
    uv[0] = uv[1] = 0.0f;
    uv[2] = uv[3] = 1.0f;
    if (!material || !root)
        return;
    const uint32_t anim = material->Word48;
    const uint32_t frameWord = material->Word52;
    SLongMeshPart* longPart = GetLongPart(part);
    // Bits 20 to 31 hold two signed 6-bit scroll speeds, U in 20-25 and V in 26-31. If either is
    // non-zero the texture scrolls and the frame-sheet code below is not reached.
    if (frameWord >> 20)
    {
        // Shifting left by 6 puts the field's top bit into the sign bit, so the arithmetic shift
        // back gives -32 to 31.
        const int32_t speedU = int32_t(frameWord << 6) >> 26;
        const int32_t speedV = int32_t(frameWord) >> 26;
        const double ms = root->EngineTime;
        if (speedU)
        {
            // The texture moves one full width every 10000 / speed milliseconds. With speed 5 at
            // 3000 ms, t is 1.5 and the fraction 0.5; a start field of 16 adds 16 / 64, giving
            // 0.75. Dropping the whole part keeps the float small and precise however long the
            // engine runs, and a negative speed keeps its negative fraction.
            const double t = ms * speedU / 10000.0;
            uv[0] = float(t - std::trunc(t) + Bits(frameWord, 8, 6) / 64.0);
        }
        if (speedV)
        {
            const double t = ms * speedV / 10000.0;
            uv[1] = float(t - std::trunc(t) + Bits(frameWord, 14, 6) / 64.0);
        }
        return;
    }
    const uint32_t first = Bits(frameWord, 0, 10), last = Bits(frameWord, 10, 10);
    const uint32_t columns = Bits(anim, 10, 6), rows = Bits(anim, 16, 6);
    // Without a sheet or with the frames reversed there is nothing to step through.
    if ((first == 0 && last == 0) || last < first || columns == 0 || rows == 0)
        return;
    const uint32_t n = last - first + 1;
    const uint32_t fps = Bits(anim, 4, 6);
    // A one-shot animation needs a frame rate as well as its flag, since with a rate of 0 its
    // timer would never reach the last frame.
    const bool oneShot = (anim & 0x4) && fps;
    uint32_t frame, offset = 0;
    SMeshBufferSlot* slot = nullptr;
    uint32_t slotIndex = 0;
    if (oneShot)
    {
        CWorld* world = root->World;
        // Only a long part has room for a slot index. A short part gets the table size instead,
        // which fails the range test below, so longPart is known to be non-null wherever oneShot
        // is still true further down.
        slotIndex = longPart ? Bits(longPart->LongWord, PART_SLOT_SHIFT, 10) : MESH_BUFFER_SLOT_COUNT;
        if (!world || slotIndex >= MESH_BUFFER_SLOT_COUNT)
            return;
        slot = &world->MeshBufferSlots[slotIndex];
        // The timer advances each time the part goes through here, by the length of the last
        // frame, so the animation runs from the slot's own start and not from the engine clock.
        slot->TimerMs += root->LastFrameTime;
        // With first 0, last 7, 10 frames a second and a timer of 450 ms, 4 frames have passed and
        // frame 4 is shown. The product is taken in 64 bits because milliseconds times the rate
        // can exceed 32 bits.
        frame = first + uint32_t(uint64_t(slot->TimerMs) * fps / 1000) % n;
        offset = slot->FrameOffset;
    }
    else
    {
        const uint64_t elapsed = uint64_t(root->EngineTime) * fps / 1000;
        const uint32_t pause = Bits(anim, 22, 6);
        frame = first + uint32_t(elapsed % (n + 10 * pause));
        // For a looping animation the same ten bits that name a slot for a one-shot part are read
        // as a plain frame offset.
        offset = longPart ? Bits(longPart->LongWord, PART_SLOT_SHIFT, 10) : 0;
    }
    if (frame >= last)
    {
        if (fps == 0)
            frame = last;
        else if (oneShot)
        {
            // The one-shot has reached its last frame. Clearing the flag and the rate in the
            // library's material ends it for every part that uses the record. The slot goes back
            // to the table, and its index in the part is replaced by the final frame plus offset,
            // which later draws read through the looping path.
            material->Word48 &= ~(0x4u | (0x3Fu << 4));
            frame = last;
            FreeMeshBufferSlot(int32_t(slotIndex), root->World);
            longPart->LongWord = (longPart->LongWord & ~(PART_SLOT_MASK << PART_SLOT_SHIFT)) |
                                 (((last + offset) & PART_SLOT_MASK) << PART_SLOT_SHIFT);
        }
    }
    frame += offset;
    // Frames run along a row and then down the sheet: frame 4 on a sheet of 4 columns and 2 rows
    // is column 0, row 1, so the offsets are 0 and 0.5.
    uv[0] = float(frame % columns) / float(columns);
    uv[1] = float(frame / columns) / float(rows);
    // Only a long part with bit 20 has its coordinates scaled down to one cell; otherwise the
    // scale stays 1 and only the offset moves.
    if (longPart && (longPart->LongWord & 0x100000))
    {
        uv[2] = 1.0f / float(columns);
        uv[3] = 1.0f / float(rows);
    }
}

// Sends the material's vectors as its flags ask: bit 0 of Word48 sends the first to register 0,
// and bit 1 sends the rest in a layout that depends on the shader kind. Kinds 27 and 21 return
// early because they use register 1 and up in their own way.
void SendMaterialConstants(CRender* render, CRenderView& view, SMaterial* material, uint32_t kind,
                           uint32_t word2)
{
    // Floats 0-11 from the start of the record: three constant vectors.
    const float* f = reinterpret_cast<const float*>(material);
    if (material->Word48 & 0x1)
        render->SetPixelConstants(0, f, 1);
    if (!(material->Word48 & 0x2))
        return;
    if (kind == 27)
    {
        float t0, t1, m1, m2, q1, q2;
        render->GetTintParams(t0, t1, m1, m2);
        render->GetShadowQuadParams(q1, q2, nullptr);
        // Blends from m1 to 1 by t1: m1 0.5 and t1 0.5 give s 0.75. With f7 at 0.5 the second
        // component is then 0.5 + 0.5 / 0.75, about 1.17, and with f7 at 0 it is exactly 1, so f7
        // sets how strongly the tint is divided out.
        const float s = m1 + (1.0f - m1) * t1;
        const float f7 = f[7];
        // A tint that scales to nothing would put an infinity into the constant: its share is dropped.
        const float c1[4] = {t0 * f7, 1.0f - f7 + (s != 0.0f ? f7 / s : 0.0f), (word2 & 0x8000) ? q1 : 0.0f,
                             q2 + 1.0f};
        render->SetPixelConstants(1, c1, 1);
        return;
    }
    if (kind == 21)
    {
        // The wave is written into the library's material before floats 4 to 11 are sent, so it
        // replaces whatever float 7 held. It swings between -0.04 and 0.04 and repeats about every
        // 314 presented frames.
        float* f7 = reinterpret_cast<float*>(material) + 7;
        *f7 = 0.04f * std::sin(0.02f * float(render->PresentedFrames));
        render->SetPixelConstants(1, f + 4, 2);
        return;
    }
    // Forgetting the material makes the next part send its constants again even if it uses the
    // same one.
    if (kind == 20)
        view.LastMaterial = -1;
    // Register 3 collects the fourth component of each of the three vectors; registers 1 and 2
    // then take the second and third vectors whole.
    const float c3[4] = {f[3], f[7], f[11], 0.0f};
    render->SetPixelConstants(3, c3, 1);
    render->SetPixelConstants(1, f + 4, 2);
}

// The next node of an immediate walk: the first child (when wanted), else
// the next sibling, else the latest pending sibling. A stack that is full
// drops the siblings that do not fit.
SModelNode* NextInWalk(SModel* model, SModelNode* node, bool children, SModelNode** stack, uint32_t& depth)
{
    // If node A has child B and sibling C, C is pushed and B returned; once B has neither child
    // nor sibling, C is popped. With `children` false the subtree is skipped but the siblings are
    // still visited. Null with an empty stack ends the walk.
    SModelNode* next = GetNextSiblingNode(model, node);
    SModelNode* child = children ? GetFirstChildNode(model, node) : nullptr;
    if (child)
    {
        if (next && depth < MESH_DRAW_STACK)
            stack[depth++] = next;
        return child;
    }
    return next ? next : (depth ? stack[--depth] : nullptr);
}

} // namespace

// Multiplies the two matrices and sends the result transposed. DrawShadowCasterNode passes a
// shadow map's matrix here in place of the camera's.
void SendViewProjection(CRender* render, const SMatrix44& world, const SMatrix44& viewProjection)
{
    SMatrix44 product, transposed;
    MultiplyMatrix4(product, viewProjection, world); // the world matrix first
    TransposeMatrix4To(product, transposed);
    render->SetViewProjection(transposed.m);
}

// Draws one part with all its state. The order matters: the part's own states come first, then the
// overrides for mirror, flat colour, translucent model and phantom, each replacing what was set
// before it. The view's CurrentModel is used, not the item's, so callers must set it first.
void DrawModelPart(CRenderView& view, SMeshPart* part, SModelNode* node, const SDrawItem& item)
{
    CRender* render = view.Renderer;
    SModel* model = view.CurrentModel;
    if (!render || !part || !node || !model || (part->Word1 & PART_HIDDEN))
        return;
    const uint32_t kind = Bits(part->Word2, 8, 6);
    const bool glow = (item.Flags & DRAW_ITEM_GLOW) != 0;
    // Kinds 4 and 23 are drawn only by items that carry the glow flag.
    if (!glow && (kind == 4 || kind == 23))
        return;
    CRenderEvent event(render, "DrawModelPart");
    SEngineRoot* root = RootOf(view);
    const uint32_t mode = root ? root->Mode : 0;
    const bool special = mode == ROOT_MODE_SPECIAL_DRAW || view.Camera.SpecialDraw;
    if (GetNodeType(node) != NODE_TYPE_MESH)
        return;
    const SMeshLod* level = GetNodeMeshData(model, node);
    CBufferManager* vertices = level ? SlotManager(render, level) : nullptr;
    if (!vertices)
        return; // a slot without a manager has nothing to draw from
    // The vertex manager's Reserved field holds the linked index manager; without one a null index
    // buffer is bound.
    auto* indices = static_cast<CBufferManager*>(vertices->Reserved);
    render->SetIndexBuffer(indices ? indices->IndexBuffer : nullptr, 0);

    SLongMeshPart* longPart = GetLongPart(part);
    const SMatrix44* world = NodeWorld(model, node);
    SMatrix44 billboard;
    if (longPart && Bits(longPart->LongWord, 21, 3) == 1)
    {
        ExtractScaleMatrix(*world, billboard);
        world = &billboard;
        // The cache compares addresses, not contents. The replacement matrix is a local whose
        // address may be the same in the next call, so the cached pointer is cleared to force this
        // matrix to be sent.
        view.LastWorldMatrix = nullptr;
    }
    if (world != view.LastWorldMatrix)
    {
        SMatrix44 transposed;
        TransposeMatrix4To(*world, transposed);
        render->SetWorldMatrix(transposed.m);
        SendViewProjection(render, *world, view.ViewProjection);
        view.LastWorldMatrix = world;
    }
    uint32_t streamCount = 1;
    if (level->Word0 & LEVEL_TILE_SCALE)
        render->SetTileScale(level->RendererValue);
    uint32_t pass = Bits(part->Word2, 0, 8);
    if (const uint8_t* palette = LevelPalette(model, level))
    {
        const bool bound = (Half(palette + PALETTE_FLAGS) & PALETTE_BOUND) != 0;
        // Without bone constants the skinning bit is taken out of the pass before the shader is
        // selected, so a part whose palette is unbound or unusable is not drawn with a program
        // chosen for skinning.
        if (!bound || !SetSkinConstants(render, palette, part, model))
            pass &= ~0x2u;
    }
    SVertexStream streams[2] = {};
    const uint32_t format = GetPartVertexFormat(part);
    if (longPart && (longPart->LongWord & PART_MORPH_STREAM) && root && root->World)
    {
        // The two streams alternate by frame: at FrameCounter 7 the parity is 1, and stream 1 is
        // read from dynamic buffer 1. If that buffer does not exist, pass bit 0x20 stays clear and
        // the part draws from its static stream alone.
        const uint32_t parity = root->FrameCounter & 1;
        if (CBufferManager* dynamic = root->World->DynamicVertexBuffers[parity])
        {
            pass |= 0x20;
            streams[0].Offset1 = longPart->Streams[parity];
            streams[0].Buffer1 = dynamic->VertexBuffer;
            streamCount = 2;
        }
    }
    SShaderSelectionEntry entry = (mode & ROOT_MODE_FIXED_SHADERS)
                                      ? render->GetShaderSelection(10, 4, format)
                                      : render->GetShaderSelection(kind, pass, format);
    // 255 marks a combination that has no program, and a fixed entry takes its place.
    if (entry.VertexShader == 255)
        entry = {0, 0, 1};
    int32_t vs = entry.VertexShader, ps = entry.PixelShader;
    const bool shadowCopy = (item.Flags & DRAW_ITEM_SHADOW_COPY) != 0;
    // The item's flags replace one or both programs, with shadow copy taking precedence over
    // mirror, depth test and plain colour. The entry itself stays unchanged, because the blend
    // choice below still looks at the program first selected.
    if (shadowCopy)
    {
        ps = 127;
        vs = pass == 8 ? 73 : 72;
    }
    else if (item.Flags & DRAW_ITEM_MIRROR)
        vs = 71;
    else if (item.Flags & DRAW_ITEM_DEPTH_TEST)
        ps = 5;
    else if (item.Flags & DRAW_ITEM_PLAIN_COLOUR)
        ps = 16;

    const uint32_t w0 = part->Word0;
    // Bit 23 goes to bit 3 and the top byte to bits 13 to 20. A Word0 of 0x54800000 gives 0xA8008,
    // the same value as TRANSLUCENT_BLEND.
    const uint32_t blendWord = ((w0 >> 23) & 1) << 3 | (w0 >> 24) << 13;
    if (render->UpdateDrawKey(part->Word0, part->Word1, part->Word2, ps))
    {
        // Repacks three fields: the function into bits 0-2, the enable bit into bit 4 and the
        // reference value from bit 5 up. A Word0 of 0x80B00 gives 5 | 0x10 | 0x1000, or 0x1015.
        render->SetAlphaTestState(Bits(w0, 9, 3) | Bits(w0, 8, 1) << 4 | Bits(w0, 12, 8) << 5);
        // Bits 15 to 20 of Word1 as a signed number, -32 to 31.
        render->SetDepthBias(int32_t(part->Word1 << 11) >> 26);
        if (!(part->Word1 & 0x40000000))
            render->SetCullMode((w0 & 0x400000) ? 0x8000000 : 0x4000000);
        static constexpr uint32_t FUNCTIONS[4] = {3, 2, 7, 3};
        const uint32_t write = (glow || kind == 4 || kind == 23) ? 0 : Bits(w0, 21, 1);
        // Bit 4 is the write flag, bits 1 to 3 the function and bit 0 is Word0's bit 20. Selector
        // 0 with writing and bit 20 set gives 16 + 6 + 1 = 23. The plain values 6 and 7 used
        // further down are therefore function 3 without depth writing. Glow items and kinds 4 and
        // 23 never write depth.
        render->SetDepthState(uint8_t(write << 4 | FUNCTIONS[Bits(w0, 4, 2)] << 1 | Bits(w0, 20, 1)));
        render->SetSamplerFilter(Bits(w0, 1, 2), 0, false);
        if (view.Camera.SecondPass)
        {
            vs = format == 0 ? 45 : 46;
            render->SetPixelShader(format == 0 ? 54 : 55);
            render->SetBlendMode(blendWord, 0);
        }
        else
        {
            // A changed pixel program invalidates the cached material, so its constants are sent
            // again for the new program.
            if (render->SetPixelShader(ps))
                view.LastMaterial = -1;
            const uint8_t e = entry.PixelShader;
            if (e == 111 || e == 112 || e == 109 || e == 52 || e == 24)
                render->SetBlendMode(blendWord, 2);
            else if (shadowCopy)
                render->SetBlendMode(0x22008, 0);
            else
                render->SetBlendMode(blendWord, 0);
        }
    }
    if (item.Flags & DRAW_ITEM_MIRROR)
    {
        render->SetCullMode(0x8000000);
        render->SetDepthState(6);
        render->SetDepthBias(0);
    }
    CResourceLibrary* library = LibraryOf(item.Context);
    const uint32_t textureCount = GetPartTextureCount(part);
    // Kind 27 binds only its first texture from the library, since BindKindTextures fills samplers
    // 1 to 4 for it. That call has to come second: it needs the special slot found here, and for
    // kinds 18 and 29 its targets must replace any part texture on the same samplers.
    const uint32_t specialSlot =
        BindPartTextures(render, library, part, textureCount, kind == 27 ? 1 : textureCount, true);
    if (kind == 5)
        render->BindReflectionTextures(10, 11);
    render->BindShadowMaps(*world, ShadowMapIndex(part->Word2));
    if (!shadowCopy)
        BindKindTextures(render, kind, specialSlot, item.Key & DRAW_KEY_PASS_MASK);

    streams[0].Format = int32_t(format);
    streams[0].Offset0 = part->VertexOffset;
    streams[0].Buffer0 = vertices->VertexBuffer;
    streams[0].VertexShader = vs;
    render->SetVertexSource(streamCount, streams, true, 0);

    SMaterial* material = LibraryMaterial(library, part->Material);
    render->SetWireframe(view.Camera.Wireframe != 0);
    if (view.Camera.FlatColor && !(part->Word1 & 0x20))
    {
        render->SetPixelShader(5);
        const float flat[4] = {1.0f, 1.0f, 1.0f, view.Camera.FlatColorAlpha};
        render->SetPixelConstants(0, flat, 1);
        render->SetDepthState(7);
        render->SetBlendMode(TRANSLUCENT_BLEND, 0);
    }
    if ((model->Flags & MODEL_COLOUR_SET) && !(longPart && (longPart->LongWord & 0x80000000)))
    {
        uint32_t colour = model->Colour;
        // Taken before the alpha is forced to opaque below. A model colour of 0x80FFFFFF with the
        // Word0 flag is sent as 0xFFFFFFFF but still blends as translucent.
        const bool translucent = (colour >> 24) < 0xFF;
        if ((model->Word0 & MODEL_WORD0_COLOUR_FLAG) && !(item.Flags & DRAW_ITEM_PHANTOM))
            colour |= 0xFF000000;
        if (kind == 23)
            colour = 0xFF000000;
        render->SetColorConstant(colour);
        if (translucent && !shadowCopy)
        {
            // Below 0x40, about a quarter opaque, the part stops writing depth so that what lies
            // behind it can still be drawn. A colour forced to full alpha does not get here.
            if ((colour >> 24) < 0x40)
                render->SetDepthState(uint8_t(6 | Bits(w0, 20, 1)));
            render->SetBlendMode(TRANSLUCENT_BLEND, 0);
            // The blend state no longer matches the part's words, so the key is fed zeros;
            // otherwise a following part with the same words could be taken as already set up.
            render->UpdateDrawKey(0, 0, 0, 0);
        }
    }
    else
        render->SetColorConstant(NO_COLOUR);
    float uv[4];
    AnimateTextureCoordinates(root, part, material, uv);
    render->SetUvTransform((part->Word2 >> 24) & 1, (part->Word2 >> 25) & 1, uv[0], uv[1], uv[2], uv[3]);
    if (material && int32_t(part->Material) != view.LastMaterial)
    {
        // Stored before the constants are sent, because SendMaterialConstants may reset it to -1
        // for kind 20 and that reset must last.
        view.LastMaterial = part->Material;
        SendMaterialConstants(render, view, material, kind, part->Word2);
    }
    if (item.Flags & DRAW_ITEM_PHANTOM)
    {
        // Comes after the colour handling so that a phantom keeps the model's own alpha and never
        // writes depth, whatever was decided above.
        render->SetDepthState(6);
        render->SetColorConstant(model->Colour);
        render->SetBlendMode(TRANSLUCENT_BLEND, 0);
    }
    const bool measured = special || (item.Flags & DRAW_ITEM_DEPTH_TEST);
    if (measured)
        render->BeginOcclusionQuery(model, part);
    // Both branches set the write mask, so a mask left by the part before does not carry over into
    // this draw.
    const bool alphaOnly = (level->Word0 & LEVEL_ALPHA_ONLY) || (item.Flags & DRAW_ITEM_DEPTH_TEST);
    if (alphaOnly)
    {
        render->SetBlendMode(TRANSLUCENT_BLEND, 0);
        render->SetColorWriteMask(0x80000000);
    }
    else
        render->SetColorWriteMask(0xF0000000);
    const uint32_t smallIndices = (w0 >> 3) & 1;
    // A draw that does not return Ok is tried once more with pixel program 1 and the same
    // geometry.
    if (render->DrawIndexedTriangles(part->VertexCount, part->TriangleCount, part->IndexOffset / 2,
                                     smallIndices) != plat::gfx::Result::Ok)
    {
        render->SetPixelShader(1);
        render->DrawIndexedTriangles(part->VertexCount, part->TriangleCount, part->IndexOffset / 2,
                                     smallIndices);
    }
    if (kind == 29)
        render->SetStencilState(0x2010000);
    if (level->Word0 & LEVEL_ALPHA_ONLY)
        render->SetColorWriteMask(0xF0000000);
    if (measured)
        render->EndOcclusionQuery(true, false, false);
    if ((part->Word1 & 0x8) && view.Camera.WireframeOverlay)
    {
        render->SetWireframe(true);
        render->SetPixelShader(15);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        render->SetPixelConstants(0, white, 1);
        // The white constant has replaced the material's register 0, so the next part must send
        // its material again.
        view.LastMaterial = -1;
        render->DrawIndexedTriangles(part->VertexCount, part->TriangleCount, part->IndexOffset / 2,
                                     smallIndices);
        render->SetWireframe(view.Camera.Wireframe != 0);
    }
}

// Sends the matrices for a part's bone group: three registers from 40 for the root, then three per
// bone. It returns false before sending anything if the part is short, the group index is out of
// range or the group has too many bones, and the caller then selects a shader without skinning. A
// group without bones still succeeds.
bool SetSkinConstants(CRender* render, const uint8_t* palette, const SMeshPart* part, SModel* model)
{
    if (!render || !palette || !part || !(part->Word0 & PART_LONG_FORM))
        return false;
    const auto* longPart = reinterpret_cast<const SLongMeshPart*>(part);
    const uint32_t groupIndex = Bits(longPart->LongWord, 25, 5);
    if (groupIndex >= Half(palette + PALETTE_GROUP_COUNT))
        return false;
    const uint8_t* group =
        BlockAt<uint8_t>(model, Word(palette + PALETTE_GROUPS) + groupIndex * PALETTE_GROUP_BYTES);
    const uint32_t bones = group ? Half(group) : 0;
    if (!group || bones > SKIN_MAX_BONES)
        return false;
    SMatrix44 a, b;
    std::memcpy(a.m, palette, sizeof a.m);
    std::memcpy(b.m, palette + 64, sizeof b.m);
    SModelNode* rootNode = GetModelRoot(model);
    SMatrix44 product;
    // The right-hand matrix applies first, so a vertex goes through the palette's second matrix
    // and then the root's world matrix.
    MultiplyMatrix4(product, *BoneWorld(model, rootNode), b);
    float columns[12];
    // Keeps the first three columns, each as one register. The fourth is dropped as it carries
    // nothing for an affine matrix, and the translation in elements 12 to 14 ends up in the fourth
    // component of each register.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 4; ++r)
            columns[c * 4 + r] = product.m[r * 4 + c];
    render->SetVertexConstants(40, columns, 3);
    float block[SKIN_MAX_BONES * 12];
    const uint8_t* boneWords = BlockAt<uint8_t>(model, Word(group + 4));
    for (uint32_t i = 0; i < bones; ++i)
    {
        SModelNode* bone = boneWords ? BlockAt<SModelNode>(model, Word(boneWords + 4 * i)) : nullptr;
        SMatrix44 bind, step, m;
        // Only a bind-matrix node's data is a matrix.
        const float* data =
            bone && GetNodeType(bone) == NODE_TYPE_BIND_MATRIX ? BlockAt<float>(model, bone->Data) : nullptr;
        if (data)
            std::memcpy(bind.m, data, sizeof bind.m);
        else
            bind = SMatrix44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        // A vertex goes through the palette's first matrix, then the bind matrix, then the bone's
        // world matrix. Where a bone is missing, bind is the identity and the palette's matrix
        // alone is used, so the registers of the other bones keep their places.
        MultiplyMatrix4(step, bind, a);
        if (bone)
            MultiplyMatrix4(m, *BoneWorld(model, bone), step);
        else
            m = step;
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t r = 0; r < 4; ++r)
                block[i * 12 + c * 4 + r] = m.m[r * 4 + c];
    }
    if (bones)
        render->SetVertexConstants(SKIN_FIRST_BONE_REGISTER, block, 3 * bones);
    return true;
}

// Walks from `start` through its children and siblings and draws the opaque parts at once, without
// queueing them. The level index is clamped per node, so a model may mix nodes with different
// numbers of levels.
void DrawModelTree(SModelNode* start, CRenderView& view, uintptr_t context, uint32_t levelIndex)
{
    SModel* model = view.CurrentModel;
    if (!model || !start)
        return;
    // Pending siblings; a child is walked before its parent's next sibling.
    SModelNode* stack[MESH_DRAW_STACK];
    uint32_t depth = 0;
    SModelNode* node = start;
    while (node)
    {
        const uint32_t type = GetNodeType(node);
        if (type == NODE_TYPE_GRID_LAYER)
        {
            CWorld* world = view.World;
            const void* layer = GetModelSide(model)->GridLayer;
            uint8_t pass = 0;
            IViewListEffects* effects = world ? world->ViewEffects : nullptr;
            // Without effects or a layer the whole walk ends here, pending siblings included.
            if (!effects || !layer)
                return;
            effects->GetGridLayerFiling(layer, pass);
            const SDrawItem item{pass, 0, 0, nullptr, node, model, context};
            effects->DrawLayerCell(view, item);
        }
        else if (type == NODE_TYPE_MESH && !(node->Flags & NODE_SKIP_CONTENT))
        {
            const SMeshLod* first = GetNodeMeshData(model, node);
            if (first)
            {
                const uint32_t count = GetLevelCount(first);
                // With 3 levels an index of 5 becomes 2. The test for a zero count keeps count - 1
                // from wrapping to a huge unsigned number.
                const uint32_t l = count ? (levelIndex < count - 1 ? levelIndex : count - 1) : 0;
                const SMeshLod* level = first + l;
                // The walk ends after this node if the drawn level has the end flag; with the
                // camera's LevelSwitch off, the node's first level must have it too.
                const SMeshLod* tested =
                    (level->Word0 & LEVEL_END_WALK) && !view.Camera.LevelSwitch ? first : level;
                const uint32_t modelKind = GetModelKind(model);
                const bool kindSkipped = modelKind == MODEL_KIND_SHADOW_ONLY_A ||
                                         modelKind == MODEL_KIND_SHADOW_ONLY_B ||
                                         modelKind == MODEL_KIND_SHADOW_ONLY_C;
                for (uint32_t i = 0; i < GetLevelPartCount(level); ++i)
                {
                    SMeshPart* part = GetLevelPart(model, level, i);
                    // Blended parts are left out of this immediate draw.
                    if (!part || (part->Word1 & PART_HIDDEN) || (part->Word0 & PART_BLENDING) ||
                        (kindSkipped && !(part->Word0 & PART_DEPTH_WRITE)))
                        continue;
                    const SDrawItem item{Bits(part->Word1, PART_PASS_SHIFT, 8),
                                         part->Textures[0],
                                         0,
                                         part,
                                         node,
                                         model,
                                         context};
                    DrawModelPart(view, part, node, item);
                }
                if (tested->Word0 & LEVEL_END_WALK)
                    return;
            }
        }
        if (node->Flags & NODE_SHOW_AXES)
        {
            SMatrix44 frame;
            GetNodeParentFrame(frame, model, node);
            DrawNodeAxes(frame, view);
        }
        node = NextInWalk(model, node, !(node->Flags & NODE_SKIP_CHILDREN), stack, depth);
    }
}

// Skips hidden models and rigs. For a skinned model the linked models are updated first, then its
// own layers, then its transforms, and the drawing comes last because it reads the node matrices
// these steps produce. CurrentModel still points to this model afterwards.
void DrawModelNow(SModel* model, CRenderView& view, uintptr_t context, uint32_t level)
{
    if (!model || (model->Word0 & MODEL_WORD0_HIDDEN) || (model->Flags & MODEL_RIG))
        return;
    if (SSkinRecord* skin = GetModelSkin(model))
    {
        SModelSide* side = GetModelSide(model);
        const uint32_t linked = skin->Flags & SKIN_LINKED_COUNT_MASK;
        if (linked && (skin->Flags & SKIN_LINKED))
            for (uint32_t i = 0; i < linked && i < 4; ++i)
                if (SModel* other = side->LinkedModels[i])
                {
                    UpdateAnimationLayers(other);
                    UpdateNodeTransforms(other, GetModelRoot(other), nullptr, nullptr, 0, nullptr);
                }
        if ((skin->Flags >> SKIN_LAYER_SHIFT) & SKIN_LAYER_MASK)
            UpdateAnimationLayers(model);
        SModelNode* root = GetModelRoot(model);
        // A root already marked as evaluated is not computed again.
        if (root && !(root->Flags & NODE_EVALUATED))
            UpdateNodeTransforms(model, root, nullptr, nullptr, 0, nullptr);
    }
    view.CurrentModel = model;
    DrawModelTree(GetModelRoot(model), view, context, level);
}

// Draws a model's parts with shadow programs and hardly any per-part state, so the caller has to
// set the target and render states. Unlike DrawModelTree it also enters the children of nodes
// marked NODE_SKIP_CHILDREN.
void DrawShadowCasterNode(SModelNode* start, CRenderView& view, uint32_t flags)
{
    SModel* model = view.CurrentModel;
    CRender* render = view.Renderer;
    if (!model || !render || !start)
        return;
    SModelNode* stack[MESH_DRAW_STACK];
    uint32_t depth = 0;
    SModelNode* node = start;
    const uint32_t modelKind = GetModelKind(model);
    while (node)
    {
        const SMeshLod* level = GetNodeType(node) == NODE_TYPE_MESH ? GetNodeMeshData(model, node) : nullptr;
        CBufferManager* vertices = level ? SlotManager(render, level) : nullptr;
        if (vertices)
        {
            auto* indices = static_cast<CBufferManager*>(vertices->Reserved);
            render->SetIndexBuffer(indices ? indices->IndexBuffer : nullptr, 0);
            const uint8_t* palette = LevelPalette(model, level);
            for (uint32_t i = 0; i < GetLevelPartCount(level); ++i)
            {
                SMeshPart* part = GetLevelPart(model, level, i);
                if (!part || (part->Word1 & PART_HIDDEN))
                    continue;
                int32_t vs;
                CResourceLibrary* library = LibraryOf(view.CurrentContext);
                // Outside a shadow-caster camera, models of kinds 18 and 5 with flag 0x80 draw
                // with their own textures and pixel program, and they are not subject to the flag
                // filter in the last branch.
                if (!view.Camera.ShadowCaster && modelKind == 18 && (model->Flags & 0x80))
                {
                    vs = 34;
                    BindPartTextures(render, library, part, GetPartTextureCount(part),
                                     GetPartTextureCount(part), false);
                    if (SMaterial* material = LibraryMaterial(library, part->Material))
                    {
                        float* f = reinterpret_cast<float*>(material);
                        f[7] = 0.04f * std::sin(0.02f * float(render->PresentedFrames));
                        render->SetPixelConstants(1, f + 4, 2);
                    }
                    render->SetPixelShader(48);
                }
                else if (!view.Camera.ShadowCaster && modelKind == 5 && (model->Flags & 0x80))
                {
                    vs = 47;
                    BindPartTextures(render, library, part, GetPartTextureCount(part),
                                     GetPartTextureCount(part), false);
                    render->SetTileScale(level->RendererValue);
                    render->SetPixelShader(56);
                }
                else
                {
                    // Bit 0 turns the filter on; without it every visible part is drawn. The other
                    // bits each admit one group, and one match is enough: flags 0x11 draw only
                    // parts with Word2 bit 15, the bit that makes ShadowMapIndex choose map 1, and
                    // 0x20 admits skinned parts.
                    if (flags & 0x1)
                    {
                        const uint32_t w2 = part->Word2;
                        const bool wanted = ((flags & 0x10) && (w2 & 0x8000)) ||
                                            ((flags & 0x02) && (w2 & 0x4000)) ||
                                            ((flags & 0x04) && (w2 & 0x20000)) ||
                                            ((flags & 0x08) && (w2 & 0x10000)) || ((flags & 0x20) && palette);
                        if (!wanted)
                            continue;
                    }
                    if (palette)
                    {
                        if (Half(palette + PALETTE_FLAGS) & PALETTE_BOUND)
                            SetSkinConstants(render, palette, part, model);
                        vs = 28;
                    }
                    else
                        vs = 27;
                }
                const SMatrix44* world = NodeWorld(model, node);
                if (world != view.LastWorldMatrix)
                {
                    view.LastWorldMatrix = world;
                    // The map being rendered; without the shadow stage, the view's own.
                    const SMatrix44* light = render->GetShadowMapMatrix();
                    SendViewProjection(render, *world, light ? *light : view.ViewProjection);
                }
                // Only the static stream is used here, so a part's per-frame morph stream has no
                // effect in this pass.
                SVertexStream stream{int32_t(GetPartVertexFormat(part)),
                                     part->VertexOffset,
                                     vertices->VertexBuffer,
                                     vs,
                                     0,
                                     0,
                                     nullptr};
                render->SetVertexSource(1, &stream, false, 0);
                render->DrawIndexedTriangles(part->VertexCount, part->TriangleCount, part->IndexOffset / 2,
                                             0);
            }
        }
        node = NextInWalk(model, node, true, stack, depth);
    }
}

void CMeshPartDrawer::DrawModelPart(CRenderView& view, const SDrawItem& item)
{
    if (!item.Part)
        return;
    // Queued items carry their model; the queue walks do not set it.
    if (item.Model)
        view.CurrentModel = item.Model;
    // The qualification is needed, since inside the class the plain name finds the member and not
    // the free function.
    VELMOR::DrawModelPart(view, item.Part, item.Node, item);
}

void CMeshPartDrawer::DrawShadowCasterNode(SModelNode* node, CRenderView& view, uint32_t flags)
{
    // Without the qualifier this would call itself without end, as the member takes the same
    // arguments.
    VELMOR::DrawShadowCasterNode(node, view, flags);
}

void CMeshPartDrawer::DrawModelNow(CRenderView& view, SModel* model, bool farLod)
{
    // Without a world the context is 0 and the parts draw without a library. The far level is
    // index 1, which DrawModelTree clamps to 0 for nodes with a single level.
    VELMOR::DrawModelNow(model, view, view.World ? reinterpret_cast<uintptr_t>(view.World->Library) : 0,
                         farLod ? 1 : 0);
}

CMeshPartDrawer* GetMeshPartDrawer()
{
    // Created on the first call and shared by all callers, who must not delete it.
    static CMeshPartDrawer drawer;
    return &drawer;
}

} // namespace VELMOR
