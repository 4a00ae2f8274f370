/*
 * Lets a test run the kernel against fake input, renderer, world, 2D layer and camera, then ask
 * what was called and in which order. Probes and fakes only refer to a CallJournal, which has to
 * outlive them; a ProbeEntity writes to it even from its destructor. Some fields, such as Lost,
 * are set by the test to steer the answers, others, such as the step lists, are filled by the
 * calls. A ScopedKernelSeams has to end before the fakes it was given, or the kernel is left with
 * pointers to dead objects.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/kernel/Entity.h"
#include "engine/kernel/KernelInput.h"
#include "engine/kernel/KernelSeams.h"

namespace zvtest
{

// One ordered record of what the kernel called, shared by the probes and
// the fake seams so a test can check the order across all of them.
struct CallJournal
{
    // Has no lock, so two threads must not add at the same time.
    std::vector<std::string> Calls;
    void Add(std::string call) { Calls.push_back(std::move(call)); }
    // The calls that start with the prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const;
    // Matches whole entries: "update 1" does not count "update 10", though With("update 1")
    // returns both.
    size_t Count(const std::string& call) const;
};

// An entity that writes its lifecycle into a journal as "<slot> <key>".
// Update answers true ("finished") on the update numbered FinishOnUpdate
// (1 = the first); 0 never finishes.
class ProbeEntity : public VMRKERNEL::CEntity
{
public:
    // The key only goes into the journal text here; it is not handed to CEntity.
    ProbeEntity(CallJournal& journal, uint32_t key, uint32_t finishOnUpdate = 0)
        : CEntity("ProbeEntity"), Journal(journal), Key(key), FinishOnUpdate(finishOnUpdate)
    {
    }
    ~ProbeEntity() override { Journal.Add("delete " + std::to_string(Key)); }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return true; }
    const char* GetClassName() override { return "ProbeEntity"; }
    bool Init() override { return Note("init"); }
    bool Start() override { return Note("start"); }
    bool Update() override
    {
        Note("update");
        ++Updates;
        // Equality, not a threshold: with FinishOnUpdate 2 the answers are false, true, then false
        // again if updates go on.
        return FinishOnUpdate && Updates == FinishOnUpdate;
    }
    bool PostUpdate() override { return Note("post"); }
    bool Draw() override { return Note("draw"); }
    bool Exit() override { return Note("exit"); }

    CallJournal& Journal;
    uint32_t Key;
    uint32_t FinishOnUpdate;
    uint32_t Updates = 0;

private:
    // Answers true for the slots that return it; Update drops that answer and forms its own.
    bool Note(const char* slot)
    {
        Journal.Add(std::string(slot) + " " + std::to_string(Key));
        return true;
    }
};

// Input seam: capture sets a pressed flag, clearing the step flags drops it.
class FakeInput : public VMRKERNEL::IKernelInput
{
public:
    // A null journal is allowed; the pressed flag and the capture count work without it.
    explicit FakeInput(CallJournal* journal = nullptr) : Journal(journal) {}
    void CaptureInput() override;
    void ClearStepFlags() override;

    CallJournal* Journal;
    bool Pressed = false;
    uint32_t Captures = 0;
};

// Renderer seam whose creation calls always succeed and whose swap fails while Lost is set. The
// display size and the back buffer size are separate fields, and CreateDisplay changes neither.
class FakeRender : public VMRKERNEL::IKernelRender
{
public:
    explicit FakeRender(CallJournal& journal) : Journal(journal) {}
    bool CreateRenderer(const char* shaderFolder, void* window) override;
    bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits, uint32_t depthBits,
                       bool fullScreen, bool flag6) override;
    uint32_t GetDisplayWidth() override { return DisplayWidth; }
    uint32_t GetDisplayHeight() override { return DisplayHeight; }
    void SetSceneLight(const float direction[3], const float colour[3], const float ambient[3]) override;
    void GetBackBufferSize(float* width, float* height, float* aspect) override;
    void ComputeLetterbox(float* width, float* height, float* marginX, float* marginY) override;
    void* GetDevice() override { return Device; }
    void ClearBackBuffer(uint32_t argb, bool target, bool depthStencil) override;
    bool PrepareForSwap() override;
    void DrawVideos(uint32_t key, bool doubleStep) override;
    bool SwapBuffer() override;
    bool IsDeviceLost() override { return Lost; }

    CallJournal& Journal;
    // Atomic, so that a test can flip it from another thread while IsDeviceLost or SwapBuffer
    // reads it.
    std::atomic<bool> Lost{false};
    uint32_t DisplayWidth = 1280;
    uint32_t DisplayHeight = 720;
    float BackBufferWidth = 1920.0f;
    float BackBufferHeight = 1200.0f;
    // A made-up non-null address: good for comparing, never for dereferencing.
    void* Device = reinterpret_cast<void*>(0x1234);
    std::string ShaderFolder;
    float LightDirection[3] = {};
    float LightColour[3] = {};
    float LightAmbient[3] = {};
};

// World seam: for the timed steps the journal gets only the name, while the time goes into that
// step's list, one entry a call.
class FakeWorld : public VMRKERNEL::IKernelWorld
{
public:
    explicit FakeWorld(CallJournal& journal) : Journal(journal) {}
    void EnsureWorld() override { Journal.Add("world ensure"); }
    VELMOR::CRenderView* CreateMainView(float x, float y, float width, float height, float aspect,
                                        float nearPlane, float farPlane) override;
    void PrepareWorldFrame() override { Journal.Add("world prepare"); }
    void RenderViews() override { Journal.Add("world views"); }
    void AdvanceEngineTime(uint32_t milliseconds) override;
    void UpdateSkidMarks(float seconds) override;
    void AdvanceParticles(float seconds) override;

    CallJournal& Journal;
    float View[7] = {}; // the CreateMainView arguments
    std::vector<float> SkidSteps;
    std::vector<float> ParticleSteps;
    std::vector<uint32_t> EngineTimeSteps;
};

// 2D layer seam; a handle counts in References from CreateHgeInterface until ReleaseHge, so zero
// at the end means the two were balanced.
class Fake2D : public VMRKERNEL::IKernel2D
{
public:
    explicit Fake2D(CallJournal& journal) : Journal(journal) {}
    HGE* CreateHgeInterface(uint32_t version) override;
    void SetHgeStateInt(HGE* hge, int32_t state, int32_t value) override;
    void SetHgeStateBool(HGE* hge, int32_t state, bool value) override;
    bool InitiateHge(HGE* hge, void* device) override;
    void ReleaseHge(HGE* hge) override;
    void DrawInterfaces() override { Journal.Add("interfaces"); }
    void Snapshot(HGE*, const char* file) override { Journal.Add(std::string("hge snapshot ") + file); }

    CallJournal& Journal;
    int References = 0;
    void* Device = nullptr;
};

// Camera seam that keeps the view it is given without touching it, so the placeholder from
// FakeWorld will do.
class FakeCamera : public VMRKERNEL::IKernelCamera
{
public:
    explicit FakeCamera(CallJournal& journal) : Journal(journal) {}
    void Attach(VELMOR::CRenderView* view) override
    {
        Attached = view;
        Journal.Add("camera attach");
    }
    void Smooth(float seconds) override
    {
        Steps.push_back(seconds);
        Journal.Add("camera smooth");
    }
    void Apply() override { Journal.Add("camera apply"); }

    CallJournal& Journal;
    VELMOR::CRenderView* Attached = nullptr;
    std::vector<float> Steps;
};

// Connects the fakes it is given for its lifetime and disconnects all.
class ScopedKernelSeams
{
public:
    // A null argument leaves that seam empty, so a test passes only the fakes it needs.
    ScopedKernelSeams(VMRKERNEL::IKernelInput* input, VMRKERNEL::IKernelRender* render,
                      VMRKERNEL::IKernelWorld* world, VMRKERNEL::IKernel2D* layer,
                      VMRKERNEL::IKernelCamera* camera);
    ~ScopedKernelSeams();
};

} // namespace zvtest
