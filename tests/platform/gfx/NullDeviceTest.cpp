/*
 * Tests the null device, which records its calls as text, keeps the states set on it and gives
 * scripted answers. The fixture creates an 8 x 4 device through NullSystem and then empties the
 * log, so a test compares its own calls and not those of creation. Tests drive the device through
 * the Device interface, and reach NullDevice itself to script answers or read kept values. The
 * last test makes its own system to check refused creation.
 */
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace plat::gfx;

namespace
{
SDL_Window* FakeWindow()
{
    // Only the address is used: a non-null handle that is never dereferenced here.
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

struct NullFixture : ::testing::Test
{
    // Declared before Dev, so it's destroyed after the device it made.
    NullSystem System;
    std::unique_ptr<Device> Dev;

    void SetUp() override
    {
        PresentParameters params;
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 4;
        params.BackBufferFormat = Format::A8R8G8B8;
        params.Windowed = true;
        Device* d = nullptr;
        ASSERT_EQ(System.CreateDevice(0, DeviceType::Hardware, FakeWindow(), 0x46, params, &d), Result::Ok);
        Dev.reset(d);
        System.Log->Take();
    }
    NullDevice& Null() { return static_cast<NullDevice&>(*Dev); }
};
} // namespace

TEST_F(NullFixture, RecordsCallsInOrderWithReadableValues)
{
    const float c[4] = {0.5f, 2, 12, 0.7f};
    Dev->SetRenderState(RenderState::ZFunc, Value(CompareFunc::LessEqual));
    // A float state travels as its 32-bit pattern; the log turns it back into -0.5.
    Dev->SetRenderState(RenderState::DepthBias, FloatBits(-0.5f));
    Dev->SetSamplerState(3, SamplerState::AddressU, Value(TextureAddress::Clamp));
    Dev->SetTextureStageState(1, TextureStageState::ColorOp, Value(TextureOp::Disable));
    Dev->SetPixelShaderConstantF(4, c, 1);
    Dev->SetTexture(2, nullptr);
    Dev->BeginEvent(0, "SwapBuffer");
    Dev->EndEvent();
    EXPECT_EQ(System.Log->Take(),
              (std::vector<std::string>{"SetRenderState ZFunc LessEqual", "SetRenderState DepthBias -0.5",
                                        "SetSamplerState 3 AddressU Clamp",
                                        "SetTextureStageState 1 ColorOp Disable",
                                        "SetPixelShaderConstantF 4 1 [0.5 2 12 0.7]", "SetTexture 2 null",
                                        "BeginEvent SwapBuffer", "EndEvent"}));
    EXPECT_EQ(Dev->GetRenderState(RenderState::ZFunc), Value(CompareFunc::LessEqual));
    EXPECT_EQ(Dev->GetSamplerState(3, SamplerState::AddressU), Value(TextureAddress::Clamp));
    EXPECT_FLOAT_EQ(Null().GetPixelConstant(4)[2], 12.0f);
}

TEST_F(NullFixture, ScriptedAnswersThenDefault)
{
    // Queued answers are given in order, one a call. Once the queue is empty Default answers,
    // which is Ok until a test changes it.
    Null().CooperativeLevel.Queue = {Result::DeviceLost, Result::DeviceNotReset};
    EXPECT_EQ(Dev->TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(Dev->TestCooperativeLevel(), Result::DeviceNotReset);
    EXPECT_EQ(Dev->TestCooperativeLevel(), Result::Ok);
    Null().PresentResult.Default = Result::DriverInternalError;
    EXPECT_EQ(Dev->Present(), Result::DriverInternalError);
}

TEST_F(NullFixture, ResetPutsStatesBackAndTakesClientSizeForZero)
{
    Dev->SetRenderState(RenderState::CullMode, Value(CullMode::None));
    Dev->SetSamplerState(0, SamplerState::MagFilter, Value(TextureFilter::Linear));
    // A copy, so the zeros reach the device only through Reset, which writes the client size back
    // into params when it succeeds.
    PresentParameters params = Null().GetPresentParameters();
    params.BackBufferWidth = 0;
    params.BackBufferHeight = 0;
    Null().ResetResult.Queue = {Result::DeviceLost};
    EXPECT_EQ(Dev->Reset(params), Result::DeviceLost);
    EXPECT_EQ(Dev->GetRenderState(RenderState::CullMode),
              Value(CullMode::None)); // a failed reset changes nothing
    ASSERT_EQ(Dev->Reset(params), Result::Ok);
    EXPECT_EQ(params.BackBufferWidth, System.ClientWidth);
    EXPECT_EQ(params.BackBufferHeight, System.ClientHeight);
    // CCW and Point are the defaults that a successful reset restores in place of None and Linear.
    EXPECT_EQ(Dev->GetRenderState(RenderState::CullMode), Value(CullMode::CCW));
    EXPECT_EQ(Dev->GetSamplerState(0, SamplerState::MagFilter), Value(TextureFilter::Point));
}

TEST_F(NullFixture, ClearFillsTheViewportOnly)
{
    Dev->Clear(CLEAR_TARGET, 0xFF112233, 1.0f, 0);
    // Starts at (2, 1), 3 wide and 2 high: columns 2 to 4, rows 1 to 2. The checks below take the
    // corners (2, 1) and (4, 2) inside it, then (4, 3) just below and (5, 1) just to the right.
    Dev->SetViewport(Viewport{2, 1, 3, 2, 0.0f, 1.0f});
    Dev->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFAABBCC, 1.0f, 0);
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Dev->ReadBackBuffer(pixels, w, h));
    ASSERT_EQ(w, 8u);
    ASSERT_EQ(h, 4u);
    EXPECT_EQ(pixels[0], 0xFF112233u);
    EXPECT_EQ(pixels[1 * 8 + 2], 0xFFAABBCCu);
    EXPECT_EQ(pixels[2 * 8 + 4], 0xFFAABBCCu);
    EXPECT_EQ(pixels[3 * 8 + 4], 0xFF112233u);
    EXPECT_EQ(pixels[1 * 8 + 5], 0xFF112233u);

    // A later clear of the whole buffer covers the earlier rectangle too.
    Dev->SetViewport(Viewport{0, 0, 8, 4, 0.0f, 1.0f});
    Dev->Clear(CLEAR_TARGET, 0xFF445566, 1.0f, 0);
    ASSERT_TRUE(Dev->ReadBackBuffer(pixels, w, h));
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0xFF445566u);
}

TEST_F(NullFixture, QueriesAnswerNotReadyThenTheirSamples)
{
    // Two polls answer NotReady, then the third gives Ok and the 200 samples.
    Null().QueryPendingPolls = 2;
    Null().QuerySamples = 200;
    Query* q = nullptr;
    ASSERT_EQ(Dev->CreateQuery(QueryKind::Occlusion, &q), Result::Ok);
    q->Issue(QueryIssue::Begin);
    q->Issue(QueryIssue::End);
    uint32_t samples = 0;
    EXPECT_EQ(q->GetData(&samples, true), Result::NotReady);
    EXPECT_EQ(q->GetData(&samples, true), Result::NotReady);
    EXPECT_EQ(q->GetData(&samples, true), Result::Ok);
    EXPECT_EQ(samples, 200u);
    q->Release();
}

TEST(NullSystem, DeviceCreationCanBeRefused)
{
    NullSystem system;
    system.CreateDeviceResult = Result::NotAvailable;
    PresentParameters params;
    // A non-null start value shows that a refused call writes null rather than leaving the pointer
    // alone.
    Device* d = reinterpret_cast<Device*>(1);
    EXPECT_EQ(system.CreateDevice(0, DeviceType::Hardware, FakeWindow(), 0, params, &d),
              Result::NotAvailable);
    EXPECT_EQ(d, nullptr);
    // Even with Ok scripted, a null window is refused as InvalidCall.
    system.CreateDeviceResult = Result::Ok;
    EXPECT_EQ(system.CreateDevice(0, DeviceType::Hardware, nullptr, 0, params, &d), Result::InvalidCall);
    EXPECT_EQ(d, nullptr);
}
