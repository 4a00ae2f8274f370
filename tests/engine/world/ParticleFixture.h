#pragma once
#include "WorldFixture.h"
#include "engine/kernel/CrtRand.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/ParticleManager.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A world on the null device with a 640 x 480 display, one view looking
// along +z from (0, 0, -20) at the origin, and the world's particle manager.
struct ParticleWorld : WorldFixture
{
    VELMOR::CRenderView* View = nullptr;
    VELMOR::CParticleManager* Manager = nullptr;

    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        View = Root->Renderer->CreateView(nullptr, 0);
        LookAt(0.0f, 0.0f, 0.0f);
        Manager = VELMOR::GetParticleManager(World);
        ASSERT_NE(Manager, nullptr);
        CrtSrand(1234);
    }
    // The camera 20 units before the point along -z, looking at it.
    void LookAt(float x, float y, float z)
    {
        const float position[4] = {x, y, z - 20.0f, 1.0f}, target[4] = {x, y, z, 1.0f};
        for (int k = 0; k < 4; ++k)
        {
            View->Position[k] = position[k];
            View->Target[k] = target[k];
        }
        View->CameraMode = VELMOR::CAMERA_MODE_LOOK_AT;
        VELMOR::UpdateViewCamera(*View);
    }
    // A code-made emitter that emits from the start, with its settings set by the caller.
    VELMOR::SParticleEmitter* Emitter(const char* name = "test")
    {
        VELMOR::SParticleEmitter* e = VELMOR::CreateParticleEmitter(Manager, name, nullptr);
        VELMOR::SetEmitterShootRate(e, 1.0f);
        return e;
    }
    // One displayed frame's simulation with this frame time.
    void Frame(float seconds)
    {
        Manager->FrameTime = seconds;
        Manager->Simulated = 0;
        VELMOR::UpdateParticles(Manager, View, true, false);
    }
    plat::gfx::NullCallLog* DeviceLog()
    {
        auto* render = static_cast<VELMOR::CRenderPC*>(Root->Renderer);
        return static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log.get();
    }
    // The device's lines since the last call that start with the prefix.
    std::vector<std::string> Take(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : DeviceLog()->Take())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    // The live particles of the emitter, in block and slot order.
    static std::vector<VELMOR::SParticle*> Live(VELMOR::SParticleEmitter* e)
    {
        std::vector<VELMOR::SParticle*> out;
        for (uint32_t b = 0; b < e->Blocks; ++b)
            for (uint32_t i = 0; i < e->BlockList[b]->Used; ++i)
                if (e->BlockList[b]->Particles[i].Life)
                    out.push_back(&e->BlockList[b]->Particles[i]);
        return out;
    }
    // The vertices the frame wrote for the block.
    const VELMOR::SParticleVertex* Vertices(const VELMOR::SParticleBlock* b)
    {
        VELMOR::CBufferManager* vb = Manager->VertexBuffers[Manager->CurrentBuffer & 1];
        return reinterpret_cast<const VELMOR::SParticleVertex*>(vb->Lock() + b->VertexOffset);
    }
    void Unlock() { Manager->VertexBuffers[Manager->CurrentBuffer & 1]->Unlock(); }
};
