/*
 * Keeps a list of particle emitters that draw on one fixed array of particle blocks, whose use is
 * tracked in a bit mask. Emitters are either templates, each in its own heap block, or pooled
 * copies that SpawnParticleEmitter links behind their source; both are prepared by
 * InitParticleEmitter and taken apart by FreeEmitter. InitParticleBuffers must run before
 * spawning, which needs the pool and the renderer. On removal an emitter's blocks go back first,
 * since returning them writes to the block arrays and the emitter alike.
 */
#include "engine/world/ParticleManager.h"

#include "engine/kernel/FatalError.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Vector.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace VELMOR
{
namespace
{

// Block 37, for example, is bit 5 of mask word 1.
void SetBlockBit(CParticleManager* m, uint32_t block, bool on)
{
    const uint32_t bit = 1u << (block & 31);
    if (on)
        m->BlockMask[block >> 5] |= bit;
    else
        m->BlockMask[block >> 5] &= ~bit;
}

} // namespace

// The index must be below the emitter's block count. Later entries move down one place, so the
// list stays dense and in order, but block indices held across the call go stale.
void ReturnParticleBlock(CParticleManager* m, SParticleEmitter* e, uint32_t i)
{
    SParticleBlock* b = e->BlockList[i];
    // The distance from the start of the header array is the block's number in the mask.
    SetBlockBit(m, uint32_t(b - m->BlockHeaders), false);
    // The test for zero keeps the unsigned counter from wrapping.
    if (b->DrawGroup == 1 && e->DrawGroupBlocks)
        --e->DrawGroupBlocks;
    for (SParticle* p = b->Particles; p != b->Particles + PARTICLES_PER_BLOCK; ++p)
        p->Life = 0;
    b->Live = b->Used = 0;
    b->Emitter = nullptr;
    b->Settings = nullptr;
    b->VertexCount = 0;
    for (uint32_t j = i + 1; j < e->Blocks; ++j)
        e->BlockList[j - 1] = e->BlockList[j];
    --e->Blocks;
    e->BlockList[e->Blocks] = nullptr;
}

namespace
{
void ReturnAllBlocks(CParticleManager* m, SParticleEmitter* e)
{
    // Taking the last block each time leaves nothing to shift.
    while (e->Blocks)
        ReturnParticleBlock(m, e, e->Blocks - 1);
    e->DrawGroupBlocks = 0;
}

bool IsPooled(const CParticleManager* m, const SParticleEmitter* e)
{
    return m->Pool && (e->Flags & EMITTER_POOLED);
}

// Settings, then the pool slot or the template's own block.
void FreeEmitter(CParticleManager* m, SParticleEmitter* e)
{
    // A pooled copy's settings live in its slot.
    if (!IsPooled(m, e))
        delete e->Settings;
    // Cleared for both kinds, so a freed pool slot keeps no pointer to settings.
    e->Settings = nullptr;
    if (IsPooled(m, e))
    {
        // The cast relies on the emitter being the first member of its pool slot, which also makes
        // the subtraction yield the slot's index.
        const auto* slot = reinterpret_cast<const SPooledEmitter*>(e);
        m->PoolUsed[slot - m->Pool] = 0;
        return;
    }
    // The emitter was placed in a byte array with its name behind it, so it is destroyed by hand
    // and the bytes are freed as the array they were allocated as.
    e->~SParticleEmitter();
    delete[] reinterpret_cast<uint8_t*>(e);
}

void Cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise3(float v[3])
{
    SVec4 t{v[0], v[1], v[2], 0.0f};
    NormalizeVec3(t, t);
    v[0] = t.x;
    v[1] = t.y;
    v[2] = t.z;
}

CWorld* ManagerWorld(const CParticleManager* m)
{
    return m->Root ? m->Root->World : nullptr;
}
} // namespace

CParticleManager::CParticleManager()
{
    BlockHeaders = new SParticleBlock[PARTICLE_BLOCK_COUNT]();
    ParticleMemory = new SParticle[PARTICLE_BLOCK_COUNT * PARTICLES_PER_BLOCK]();
    // Each header owns a fixed slice of the one big array: block 3 starts at particle 3 *
    // PARTICLES_PER_BLOCK. The link never changes while the manager lives.
    for (uint32_t i = 0; i < PARTICLE_BLOCK_COUNT; ++i)
        BlockHeaders[i].Particles = ParticleMemory + i * PARTICLES_PER_BLOCK;
    Billboard = SMatrix44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

CParticleManager::~CParticleManager()
{
    ReleaseParticles(this);
}

// Can be called again: an existing pool and existing buffers are kept, and only the renderer is
// replaced.
void InitParticleBuffers(CParticleManager* m, CRender* render)
{
    if (!m->Pool)
        m->Pool = new SPooledEmitter[POOLED_EMITTER_COUNT]();
    m->Renderer = render;
    MakeQuadBuffers(render, m->VertexBuffers, PARTICLE_VERTEX_BUFFER_BYTES, m->IndexBuffer,
                    PARTICLES_PER_BLOCK);
}

// Makes only what is missing, so a buffer that exists keeps its old size even if another is asked
// for. Without a device the buffers are plain memory.
void MakeQuadBuffers(CRender* render, CBufferManager* (&vertexBuffers)[2], uint32_t vertexBytes,
                     CBufferManager*& indexBuffer, uint32_t quads)
{
    const bool device = render && render->GetDevice();
    for (CBufferManager*& vb : vertexBuffers)
        if (!vb)
        {
            vb = CreateBufferManager(render, vertexBytes);
            vb->Allocate(vertexBytes, device ? CBufferManager::KIND_VERTEX : CBufferManager::KIND_MEMORY,
                         false, true);
        }
    if (indexBuffer)
        return;
    const uint32_t indexBytes = quads * 6 * uint32_t(sizeof(uint16_t));
    indexBuffer = CreateBufferManager(render, indexBytes);
    indexBuffer->Allocate(indexBytes, device ? CBufferManager::KIND_INDEX : CBufferManager::KIND_MEMORY,
                          false, false);
    if (auto* indices = reinterpret_cast<uint16_t*>(indexBuffer->Lock()))
    {
        for (uint32_t k = 0; k < quads; ++k)
        {
            // Two triangles share the diagonal of four vertices: quad 2 gives 8, 9, 10 and 8, 10,
            // 11. With 16-bit indices this reaches 16384 quads, whose last vertex is 65535.
            const uint16_t v = uint16_t(4 * k);
            const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2),
                                      v, uint16_t(v + 2), uint16_t(v + 3)};
            std::memcpy(indices + 6 * k, quad, sizeof quad);
        }
        indexBuffer->Unlock();
    }
}

// Every pointer and count is reset, so a second call, such as the destructor's, finds nothing to
// do. The block arrays are not remade by InitParticleBuffers.
void ReleaseParticles(CParticleManager* m)
{
    for (uint32_t i = 0; i < m->EmitterCount; ++i)
    {
        SParticleEmitter* e = m->EmitterList[i];
        ReturnAllBlocks(m, e);
        FreeEmitter(m, e);
        m->EmitterList[i] = nullptr;
    }
    m->EmitterCount = 0;
    m->GlowCount = 0;
    delete[] m->BlockHeaders;
    m->BlockHeaders = nullptr;
    delete[] m->ParticleMemory;
    m->ParticleMemory = nullptr;
    // A renderer that went first took its buffer managers along.
    CBufferManager** managers[3] = {&m->VertexBuffers[0], &m->VertexBuffers[1], &m->IndexBuffer};
    for (CBufferManager** manager : managers)
    {
        if (*manager && m->Renderer)
            DestroyBufferManager(m->Renderer, *manager);
        *manager = nullptr;
    }
    m->VertexPointer = nullptr;
    // Must come after the emitters: FreeEmitter tells pooled ones by the pool's presence, and
    // without it would try to delete settings that live inside a slot.
    delete[] m->Pool;
    m->Pool = nullptr;
    std::memset(m->PoolUsed, 0, sizeof m->PoolUsed);
}

SParticleEmitter* CreateParticleEmitter(CParticleManager* m, const char* name, const char* texturePath)
{
    if (!name)
        name = "";
    // Checked before anything is made, so that a stopped program leaves
    // nothing half-built behind.
    if (m->EmitterCount >= PARTICLE_LIST_CAPACITY)
        FatalError("ERROR", "MaxEmitters Overflow");
    const size_t length = std::strlen(name);
    // One allocation holds the emitter and its name with the closing zero, so both are freed
    // together.
    auto* bytes = new uint8_t[sizeof(SParticleEmitter) + length + 1];
    auto* e = new (bytes) SParticleEmitter();
    // Has to precede all other writes to the emitter. It also leaves the flags at zero, which
    // marks it as not pooled when it is freed.
    std::memset(e, 0, sizeof *e);
    const float forward[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    SetEmitterDirection(e, forward);
    e->Offset[2] = 0.2f;
    e->Name = reinterpret_cast<char*>(bytes + sizeof(SParticleEmitter));
    std::memcpy(e->Name, name, length + 1);
    e->Key = HashName(e->Name);
    // Creates the settings that the texture calls below work on, so it cannot move after them.
    InitParticleEmitter(m, e, false);
    if (texturePath)
        SetEmitterTexture(m, e, texturePath);
    SetEmitterTextureInfo(e->Settings, 1, 1, 1, 0);
    SetEmitterTextureSwitchTime(e->Settings, 0.5f, 0);
    // FindParticleEmitterByName passes over emitters with this bit; they can still be found by
    // key.
    e->Settings->RenderFlags |= PARTICLE_RENDER_MADE_BY_CODE;
    // Undoes the rate of 1 from InitParticleEmitter, so the emitter stays idle until
    // SetEmitterShootRate is called.
    e->ShootRate = 0.0f;
    m->EmitterList[m->EmitterCount++] = e;
    return e;
}

void InitParticleEmitter(CParticleManager* m, SParticleEmitter* e, bool copySettings)
{
    if (m->EmitterCount >= PARTICLE_LIST_CAPACITY)
        FatalError("ERROR", "MaxEmitters Overflow");
    // A spawned copy arrives with its source's block list copied in. Unless that is wiped, freeing
    // the copy would return blocks the source still uses.
    e->Blocks = e->DrawGroupBlocks = 0;
    std::memset(e->BlockList, 0, sizeof e->BlockList);
    e->Pending = 0.0f;
    e->Live = e->Emitted = 0;
    e->AlphaFactor = 1.0f;
    e->CarrierSpeed = 0.0f;
    e->User = nullptr;
    e->FrameBase = 0;
    SParticleSettings* settings;
    // Up to here a copy points at its source's settings. It gets its own, inside the slot for a
    // pooled emitter and on the heap otherwise, matching what FreeEmitter later deletes.
    if (copySettings && e->Settings && IsPooled(m, e))
    {
        settings = &reinterpret_cast<SPooledEmitter*>(e)->Settings;
        CopyParticleSettingsInto(*settings, *e->Settings);
    }
    else if (copySettings && e->Settings)
        settings = CopyParticleSettings(*e->Settings);
    else
    {
        settings = new SParticleSettings();
        e->ShootRate = 1.0f;
        e->TemplateLink = e->NextCopy = nullptr;
    }
    SetEmitterSettings(e, settings);
}

// Keeps the scaled inverse of the life in step: a life of 2 gives 32768. Blocks hold their own
// pointer to the settings and must follow. The former settings are not freed here.
void SetEmitterSettings(SParticleEmitter* e, SParticleSettings* s)
{
    e->Settings = s;
    if (s)
        s->LifeScaled = 65536.0f / s->Life;
    for (uint32_t i = 0; i < e->Blocks; ++i)
        e->BlockList[i]->Settings = s;
}

// First free slot in order, or null when all are taken. The slot may still hold an earlier
// emitter's data, which the caller overwrites.
SPooledEmitter* AllocatePooledEmitter(CParticleManager* m)
{
    if (!m->Pool)
        return nullptr;
    for (uint32_t i = 0; i < POOLED_EMITTER_COUNT; ++i)
        if (!m->PoolUsed[i])
        {
            m->PoolUsed[i] = 1;
            return &m->Pool[i];
        }
    return nullptr;
}

// Returns null for a lost device or a full pool, so callers must expect it. With a user given, a
// copy already made for that user is returned as it is, and the transient argument is then
// ignored.
SParticleEmitter* SpawnParticleEmitter(CParticleManager* m, SParticleEmitter* source, bool transient,
                                       const void* user)
{
    if (!source || !m->Renderer || m->Renderer->IsDeviceLost())
        return nullptr;
    if (user)
        if (SParticleEmitter* spawned = FindParticleEmitterByKey(m, source->Key, user, true))
            return spawned;
    // The list would reach its capacity: stop before the copy is half made.
    if (m->EmitterCount + 1 >= PARTICLE_LIST_CAPACITY)
        FatalError("ERROR", "MaxEmitters Overflow");
    SPooledEmitter* slot = AllocatePooledEmitter(m);
    if (!slot)
        return nullptr;
    SParticleEmitter* e = &slot->Body;
    std::memcpy(e, source, sizeof *e);
    std::snprintf(slot->Name, sizeof slot->Name, "%s", source->Name ? source->Name : "");
    e->Name = slot->Name;
    e->TemplateLink = source;
    // The copy goes in right behind the source: source, A becomes source, new, A. TemplateLink
    // thus names the previous emitter in the chain, which is the source only for the newest copy.
    e->NextCopy = source->NextCopy;
    if (source->NextCopy)
        source->NextCopy->TemplateLink = e;
    source->NextCopy = e;
    m->EmitterList[m->EmitterCount++] = e;
    // The pooled bit must be set before InitParticleEmitter, which uses it to choose where the
    // settings go.
    e->Flags =
        uint16_t((e->Flags & ~EMITTER_TRANSIENT) | EMITTER_POOLED | (transient ? EMITTER_TRANSIENT : 0));
    InitParticleEmitter(m, e, true);
    e->User = user;
    // Going through 0 forces a change from zero to non-zero, which clears a stopped bit copied
    // from the source even if the copied rate was already above zero.
    SetEmitterShootRate(e, 0.0f);
    SetEmitterShootRate(e, 1.0f);
    return e;
}

// With a user, only the chain behind the first emitter of that key is searched, and matchKey plays
// no part. With neither user nor matchKey the first emitter is returned whatever its key. The
// cursor keeps the list index last looked at, not the place in the chain.
SParticleEmitter* FindParticleEmitterByKey(CParticleManager* m, uint32_t key, const void* user, bool matchKey)
{
    m->FindCursor[0] = 0;
    if (m->EmitterCount == 0)
        return nullptr;
    if (!user && !matchKey)
        return m->EmitterList[0];
    for (uint32_t i = 0; i < m->EmitterCount; ++i)
    {
        m->FindCursor[0] = i;
        SParticleEmitter* e = m->EmitterList[i];
        if (e->Key != key)
            continue;
        if (!user)
            return e;
        for (SParticleEmitter* c = e; c; c = c->NextCopy)
            if (c->User == user)
                return c;
        return nullptr;
    }
    return nullptr;
}

SParticleEmitter* FindParticleEmitterByName(CParticleManager* m, const char* name)
{
    m->FindCursor[1] = 0;
    if (m->EmitterCount == 0)
        return nullptr;
    if (!name)
        return m->EmitterList[0];
    for (uint32_t i = 0; i < m->EmitterCount; ++i)
    {
        m->FindCursor[1] = i;
        SParticleEmitter* e = m->EmitterList[i];
        if (e->Name && std::strcmp(e->Name, name) == 0 && e->Settings &&
            !(e->Settings->RenderFlags & PARTICLE_RENDER_MADE_BY_CODE))
            return e;
    }
    return nullptr;
}

// Emitters stay listed with their settings and links; they lose their particles and stop shooting
// until given a new rate.
void ResetParticleEmitters(CParticleManager* m)
{
    for (uint32_t i = 0; i < m->EmitterCount; ++i)
    {
        SParticleEmitter* e = m->EmitterList[i];
        ReturnAllBlocks(m, e);
        e->Live = e->Emitted = 0;
        e->ShootRate = 0.0f;
    }
    m->GlowCount = 0;
}

// The pointer is only compared until it is found in the list, so one that is no longer listed is
// ignored without being read.
void RemoveParticleEmitter(CParticleManager* m, SParticleEmitter* e)
{
    uint32_t at = 0;
    while (at < m->EmitterCount && m->EmitterList[at] != e)
        ++at;
    if (at == m->EmitterCount)
        return;
    // Closes the chain around the emitter: source, e, A becomes source, A. Removing the head
    // leaves the next copy with a null link.
    if (e->TemplateLink && e->TemplateLink->NextCopy == e)
        e->TemplateLink->NextCopy = e->NextCopy;
    if (e->NextCopy && e->NextCopy->TemplateLink == e)
        e->NextCopy->TemplateLink = e->TemplateLink;
    for (uint32_t i = at + 1; i < m->EmitterCount; ++i)
        m->EmitterList[i - 1] = m->EmitterList[i];
    m->EmitterList[--m->EmitterCount] = nullptr;
    // The glow pass must not meet it in a list filled before it went.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m->GlowCount; ++i)
        if (m->GlowList[i] != e)
            m->GlowList[kept++] = m->GlowList[i];
    m->GlowCount = kept;
    ReturnAllBlocks(m, e);
    FreeEmitter(m, e);
}

// Builds three perpendicular axes and stores them as columns, with the direction third. Direction
// (0, 0, 1) gives x as (1, 0, 0) and y as (0, 1, 0).
void SetEmitterDirection(SParticleEmitter* e, const float direction[4])
{
    SVec4 d{direction[0], direction[1], direction[2], direction[3]};
    NormalizeVec3(d, d);
    e->Direction[0] = d.x;
    e->Direction[1] = d.y;
    e->Direction[2] = d.z;
    e->Direction[3] = d.w;
    float up[3] = {0.0f, 1.0f, 0.0f};
    // Close to vertical, the cross product with the y axis would shrink to nothing, so z serves as
    // up instead. A y of 0.9995 already switches.
    if (std::fabs(std::fabs(d.y) - 1.0f) < 0.001f)
    {
        up[1] = 0.0f;
        up[2] = 1.0f;
    }
    float x[3], y[3];
    Cross(x, up, e->Direction);
    Normalise3(x);
    Cross(y, e->Direction, x);
    Normalise3(y);
    for (int r = 0; r < 3; ++r)
    {
        e->Orientation[r][0] = x[r];
        e->Orientation[r][1] = y[r];
        e->Orientation[r][2] = e->Direction[r];
        e->Orientation[r][3] = 0.0f;
    }
}

// Only a step from zero to non-zero clears the stopped bit. Setting the rate to 0 does not set it.
void SetEmitterShootRate(SParticleEmitter* e, float rate)
{
    const float before = e->ShootRate;
    e->ShootRate = rate;
    if (before == 0.0f && rate != 0.0f)
        e->Flags = uint16_t(e->Flags & ~EMITTER_STOPPED);
}

void SetEmitterTexture(CParticleManager* m, SParticleEmitter* e, const char* path)
{
    SParticleSettings* s = e->Settings;
    CWorld* world = ManagerWorld(m);
    if (!s || !path || !world || !world->Library)
        return;
    char folder[TEXTURE_PATH_BYTES], name[TEXTURE_PATH_BYTES];
    SplitTexturePath(path, folder, sizeof folder, name, sizeof name);
    if (s->Texture && s->Texture->Texture)
    {
        // Comparing records rather than strings: the same record means the texture is already the
        // wanted one and keeps its reference.
        if (FindLibraryName(world->Library, name) != s->Texture)
        {
            ReleaseLibraryName(s->Texture, world->Library);
            s->Texture = nullptr;
        }
    }
    if (s->Texture && s->Texture->Texture)
        return;
    if (!s->Texture)
        s->Texture = FindOrAddLibraryName(world->Library, name, nullptr, false);
    // The record may have been loaded for another emitter; then neither the folder nor the pack is
    // needed.
    if (!s->Texture || s->Texture->Texture)
        return;
    e->TextureFolder = uint8_t(AddTextureFolder(world, folder));
    const uint16_t slot = uint16_t(GetLibraryNameSlot(s->Texture));
    LoadTexturePack(&slot, world, folder, 1, 0, 0);
}

void SetEmitterStretchFromStrength(SParticleEmitter* e, float strength)
{
    SParticleSettings* s = e->Settings;
    if (!s)
        return;
    // Written as a negated test so that a NaN also ends up as 0. From 0.01 up to 10 the stretch is
    // 1, and above that whole tens count: 37 gives 3.
    if (!(strength >= 0.01f))
        s->Stretch = 0.0f;
    else if (strength < 10.0f)
        s->Stretch = 1.0f;
    else
        s->Stretch = std::trunc(strength / 10.0f);
}

} // namespace VELMOR
