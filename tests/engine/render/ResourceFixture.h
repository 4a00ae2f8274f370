#pragma once
#include "NullRenderFixture.h"
#include "engine/kernel/FileSystem.h"

// A renderer on the null device with its display made; the file system the
// loaders read through is deleted afterwards.
struct ResourceFixture : NullRenderFixture
{
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(640, 480, 32, 32, false, false));
        Take();
    }
    void TearDown() override
    {
        NullRenderFixture::TearDown();
        DeleteFileSystem();
    }
};
