#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

class CBufferManager;
class CRender;
class CRenderView;
struct SEngineRoot;

constexpr uint32_t PARTICLE_VERTEX_BUFFER_BYTES = 0x600000;
constexpr uint32_t PARTICLE_INDEX_BUFFER_BYTES = 0x600; // 128 quads of six 16-bit indices
constexpr uint32_t PARTICLE_MASK_WORDS = PARTICLE_BLOCK_COUNT / 32;

// Every particle of a world: the fixed block pool, the emitters (templates
// and spawned copies) and the frame's vertices. Made by GetParticleManager;
// all storage is sized once, so a frame allocates nothing.
class CParticleManager
{
public:
    CParticleManager();
    // Frees what ReleaseParticles did not (it may run first; nothing twice).
    ~CParticleManager();
    CParticleManager(const CParticleManager&) = delete;
    CParticleManager& operator=(const CParticleManager&) = delete;

    SEngineRoot* Root = nullptr;
    CRender* Renderer = nullptr;        // bound by InitParticleBuffers
    CRenderView* CurrentView = nullptr; // of the frame being simulated
    uint32_t GlowCount = 0;
    SParticleEmitter* GlowList[PARTICLE_LIST_CAPACITY] = {};
    uint32_t EmitterCount = 0;
    SParticleEmitter* EmitterList[PARTICLE_LIST_CAPACITY] = {}; // creation order
    SParticleBlock* BlockHeaders = nullptr;                     // PARTICLE_BLOCK_COUNT
    uint32_t BlockMask[PARTICLE_MASK_WORDS] = {};               // bit set while a block is held
    SParticle* ParticleMemory = nullptr;                        // block i owns slots 128 i .. 128 i + 127
    float FrameTime = 0.0f; // written by the kernel, consumed by the simulation
    float TimeScale = 1.0f;
    uint8_t Simulated = 0;  // the frame's simulation ran
    uint8_t SecondFlag = 0; // cleared each frame; nothing reads it
    uint32_t FindCursor[2] = {};
    CBufferManager* VertexBuffers[2] = {};
    CBufferManager* IndexBuffer = nullptr;
    uint32_t CurrentBuffer = 0;
    SParticleVertex* VertexPointer = nullptr; // the locked buffer while the frame is written
    uint32_t VertexCount = 0;
    uint32_t IndexCount = 0;
    SMatrix44 Billboard = {};
    float CameraPosition[3] = {};
    SPooledEmitter* Pool = nullptr; // POOLED_EMITTER_COUNT spawned copies
    uint8_t PoolUsed[POOLED_EMITTER_COUNT] = {};
};

// Manager.
void InitParticleBuffers(CParticleManager* manager, CRender* render);
void ReleaseParticles(CParticleManager* manager);
// One of the view's three particle passes; the simulating one runs the frame.
void UpdateParticles(CParticleManager* manager, CRenderView* view, bool simulate, bool glowPass);

// Emitters.
SParticleEmitter* CreateParticleEmitter(CParticleManager* manager, const char* name, const char* texturePath);
void InitParticleEmitter(CParticleManager* manager, SParticleEmitter* emitter, bool copySettings);
void SetEmitterSettings(SParticleEmitter* emitter, SParticleSettings* settings);
// Null while the device is lost or the pool is full.
SParticleEmitter* SpawnParticleEmitter(CParticleManager* manager, SParticleEmitter* source, bool transient,
                                       const void* user);
SPooledEmitter* AllocatePooledEmitter(CParticleManager* manager);
SParticleEmitter* FindParticleEmitterByKey(CParticleManager* manager, uint32_t key, const void* user,
                                           bool matchKey);
SParticleEmitter* FindParticleEmitterByName(CParticleManager* manager, const char* name);
void ResetParticleEmitters(CParticleManager* manager);
void RemoveParticleEmitter(CParticleManager* manager, SParticleEmitter* emitter);
void SetEmitterDirection(SParticleEmitter* emitter, const float direction[4]);
void SetEmitterShootRate(SParticleEmitter* emitter, float rate);
// The texture comes through the world's resource library and texture folders.
void SetEmitterTexture(CParticleManager* manager, SParticleEmitter* emitter, const char* path);
void SetEmitterStretchFromStrength(SParticleEmitter* emitter, float strength);

// The frame (ParticleSimulation.cpp).
void SimulateParticles(CParticleManager* manager, CRenderView* view);
void BeginParticleVertices(CParticleManager* manager);
void EndParticleVertices(CParticleManager* manager);
// The emitter's block at list index i goes back to the pool (its slots dead).
void ReturnParticleBlock(CParticleManager* manager, SParticleEmitter* emitter, uint32_t index);
void AllocateParticleBlocks(CParticleManager* manager, SParticleEmitter* emitter, uint32_t need,
                            SParticleSettings* settings);
void EmitParticle(SParticleEmitter* emitter, SParticleSettings* settings, SParticle* particle);
uint32_t WriteParticleBlock(CParticleManager* manager, SParticleEmitter* emitter, SParticleBlock* block,
                            uint32_t count);
// Two dynamic vertex buffers of that size and an index buffer of quads
// (4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3), each made where missing: on the device
// when the renderer has one, else in system memory.
void MakeQuadBuffers(CRender* render, CBufferManager* (&vertexBuffers)[2], uint32_t vertexBytes,
                     CBufferManager*& indexBuffer, uint32_t quads);
// The bounding-sphere test against a view's clip volume (radius widened by
// the view's size scale); testY false leaves out the top and bottom planes.
bool IsSphereInView(const CRenderView& view, const float centre[3], float radius, bool testY);
bool IsParticleBlockVisible(const CParticleManager* manager, const SParticleBlock* block);
// out = b x a over the rotation parts of two 3 x 4 matrices (rows of four).
void MultiplyMatrix33(float out[3][4], const float a[3][4], const float b[3][4]);

} // namespace VELMOR
