/*
 * Stands in for the kernel's seams in tests: apart from plain queries, calls are written to the
 * journal as text, and arguments a test may want as numbers are kept in the fake's fields. The
 * view and the 2D handle given out are the fakes' own addresses under another type, so they can be
 * passed round and compared but not used as the real objects. ScopedKernelSeams plugs the fakes
 * into the kernel and takes them out again.
 */
#include "support/KernelFakes.h"

#include <algorithm>
#include <cmath>

namespace zvtest
{

std::vector<std::string> CallJournal::With(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : Calls)
    {
        // A prefix longer than the entry compares unequal, so short entries need no check of their
        // own; an empty prefix matches them all.
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    }
    return out;
}

size_t CallJournal::Count(const std::string& call) const
{
    return size_t(std::count(Calls.begin(), Calls.end(), call));
}

void FakeInput::CaptureInput()
{
    ++Captures;
    Pressed = true;
    if (Journal)
        Journal->Add("input capture");
}

void FakeInput::ClearStepFlags()
{
    Pressed = false;
    if (Journal)
        Journal->Add("input clear");
}

bool FakeRender::CreateRenderer(const char* shaderFolder, void*)
{
    ShaderFolder = shaderFolder ? shaderFolder : "";
    Journal.Add("render create");
    return true;
}

bool FakeRender::CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits, uint32_t depthBits,
                               bool fullScreen, bool flag6)
{
    // Gives for example "render display 1280x720 32/24 window 0"; a test that matches the whole
    // entry depends on this layout.
    Journal.Add("render display " + std::to_string(width) + "x" + std::to_string(height) + " " +
                std::to_string(colourBits) + "/" + std::to_string(depthBits) +
                (fullScreen ? " full" : " window") + (flag6 ? " 1" : " 0"));
    return true;
}

void FakeRender::SetSceneLight(const float direction[3], const float colour[3], const float ambient[3])
{
    for (int i = 0; i < 3; ++i)
    {
        LightDirection[i] = direction[i];
        LightColour[i] = colour[i];
        LightAmbient[i] = ambient[i];
    }
    Journal.Add("render light");
}

void FakeRender::GetBackBufferSize(float* width, float* height, float* aspect)
{
    *width = BackBufferWidth;
    *height = BackBufferHeight;
    *aspect = 16.0f / 9.0f;
}

void FakeRender::ComputeLetterbox(float* width, float* height, float* marginX, float* marginY)
{
    // The renderer's rule: fit the back buffer's shape by widening one side.
    const float ey = BackBufferHeight / *height;
    // With the default 1920 x 1200 back buffer and a 1280 x 720 request, ey is 1.667 and ex 1.5,
    // so the height grows to 720 / 0.9 = 800 and marginY is (720 - 800) / 2 = -40.
    const float ex = BackBufferWidth / *width;
    *marginX = 0.0f;
    *marginY = 0.0f;
    if (ey < ex)
    {
        // ceil(x - 0.5) rounds to the nearest whole number; the old width must stay in place until
        // the margin is taken from it.
        const float w = std::ceil(*width / (ey / ex) - 0.5f);
        *marginX = std::fabs(*width - w) * 0.5f;
        *width = w;
    }
    else
    {
        const float h = std::ceil(*height / (ex / ey) - 0.5f);
        *marginY = (*height - h) * 0.5f;
        *height = h;
    }
}

void FakeRender::ClearBackBuffer(uint32_t argb, bool target, bool depthStencil)
{
    // The colour goes in as a decimal: 0xFF000000 with both flags reads "render clear 4278190080
    // td".
    Journal.Add("render clear " + std::to_string(argb) + (target ? " t" : " -") + (depthStencil ? "d" : "-"));
}

bool FakeRender::PrepareForSwap()
{
    Journal.Add("render prepare");
    return true;
}

void FakeRender::DrawVideos(uint32_t key, bool doubleStep)
{
    Journal.Add("videos " + std::to_string(key) + (doubleStep ? " double" : " single"));
}

bool FakeRender::SwapBuffer()
{
    Journal.Add("render swap");
    // The swap is journalled even when it fails; Lost is the one thing that makes it fail.
    return !Lost;
}

VELMOR::CRenderView* FakeWorld::CreateMainView(float x, float y, float width, float height, float aspect,
                                               float nearPlane, float farPlane)
{
    const float args[7] = {x, y, width, height, aspect, nearPlane, farPlane};
    std::copy(args, args + 7, View);
    Journal.Add("world view");
    return reinterpret_cast<VELMOR::CRenderView*>(this);
}

void FakeWorld::AdvanceEngineTime(uint32_t milliseconds)
{
    EngineTimeSteps.push_back(milliseconds);
    Journal.Add("world time");
}

void FakeWorld::UpdateSkidMarks(float seconds)
{
    SkidSteps.push_back(seconds);
    Journal.Add("world skids");
}

void FakeWorld::AdvanceParticles(float seconds)
{
    ParticleSteps.push_back(seconds);
    Journal.Add("world particles");
}

HGE* Fake2D::CreateHgeInterface(uint32_t version)
{
    Journal.Add("hge create " + std::to_string(version));
    // A refused version leaves its entry in the journal but takes no reference.
    if (version != 0x180)
        return nullptr;
    ++References;
    return reinterpret_cast<HGE*>(this);
}

void Fake2D::SetHgeStateInt(HGE*, int32_t state, int32_t value)
{
    Journal.Add("hge int " + std::to_string(state) + "=" + std::to_string(value));
}

void Fake2D::SetHgeStateBool(HGE*, int32_t state, bool value)
{
    Journal.Add("hge bool " + std::to_string(state) + "=" + (value ? "1" : "0"));
}

bool Fake2D::InitiateHge(HGE*, void* device)
{
    Device = device;
    Journal.Add("hge initiate");
    return true;
}

void Fake2D::ReleaseHge(HGE*)
{
    // Nothing stops the count at zero, so a surplus release shows as a negative number.
    --References;
    Journal.Add("hge release");
}

ScopedKernelSeams::ScopedKernelSeams(VMRKERNEL::IKernelInput* input, VMRKERNEL::IKernelRender* render,
                                     VMRKERNEL::IKernelWorld* world, VMRKERNEL::IKernel2D* layer,
                                     VMRKERNEL::IKernelCamera* camera)
{
    VMRKERNEL::SetKernelInput(input);
    VMRKERNEL::SetKernelRender(render);
    VMRKERNEL::SetKernelWorld(world);
    VMRKERNEL::SetKernel2D(layer);
    VMRKERNEL::SetKernelCamera(camera);
}

ScopedKernelSeams::~ScopedKernelSeams()
{
    // The seams found on entry were not kept, so the end of an inner scope also cuts off the outer
    // one's fakes.
    VMRKERNEL::SetKernelInput(nullptr);
    VMRKERNEL::SetKernelRender(nullptr);
    VMRKERNEL::SetKernelWorld(nullptr);
    VMRKERNEL::SetKernel2D(nullptr);
    VMRKERNEL::SetKernelCamera(nullptr);
}

} // namespace zvtest
