/*
 * Builds a world on a null-device display and moves the working directory into a temporary folder,
 * so a test can write packs and loose DDS files there and load them by relative folder name. Dds
 * and Pack make the file bytes, Record turns a name into a library record and its slot, and Load
 * passes such slots on as a texture list. PendingLoadsInUse and PacksKept then count what the load
 * left in the world's tables. Record and Load go through World, so they work only between SetUp
 * and TearDown.
 */
#pragma once
#include "WorldFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/TexturePackWriter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A world on the null device whose file system reads a temporary folder,
// with the message boxes recorded.
struct TexturePackFixture : WorldFixture
{
    // Declared before Chdir, so by reverse destruction the folder outlives the change into it.
    zvtest::TempDir Dir;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    zvtest::MessageBoxCapture Boxes;

    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        VELMOR::SetRenderWorldSeams(Root);
        Chdir = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
    }
    void TearDown() override
    {
        // The seams are cleared while Root still exists; the base TearDown destroys the root they
        // were given.
        VELMOR::SetRenderWorldSeams(nullptr);
        WorldFixture::TearDown();
        Chdir.reset();
        DeleteFileSystem();
    }

    // A one-level DXT1 texture of one colour.
    static std::vector<uint8_t> Dds(uint32_t side, zvtools::SPixel colour = {200, 100, 40, 255})
    {
        return zvtools::WriteDds(zvtools::DdsFormat::Dxt1, zvtools::SImage(side, side, colour));
    }

    // A pack by the pack writer; a count of -1 is the entries' own.
    static std::vector<uint8_t> Pack(const std::vector<zvtools::STexturePackEntry>& entries,
                                     uint32_t magic = VELMOR::TEXTURE_PACK_MAGIC, int64_t count = -1,
                                     zvtools::STexturePackLayout* layout = nullptr)
    {
        zvtools::STexturePackFaults faults;
        if (magic != VELMOR::TEXTURE_PACK_MAGIC)
            faults.Magic = magic;
        // The 64-bit signed parameter keeps -1 apart from all 32-bit counts: 0xFFFFFFFF is passed
        // on as a real count.
        if (count >= 0)
            faults.Count = uint32_t(count);
        return zvtools::WriteTexturePack(entries, faults, layout);
    }

    // The library record of a name and its slot.
    std::pair<VELMOR::STextureRecord*, uint16_t> Record(const char* name)
    {
        VELMOR::STextureRecord* r = VELMOR::FindOrAddLibraryName(World->Library, name, nullptr, false);
        return {r, uint16_t(VELMOR::GetLibraryNameSlot(r))};
    }

    // The slots come by value, so the list handed over is gone soon after Load returns, even when
    // async leaves the reads to a later Poll.
    void Load(const char* folder, std::vector<uint16_t> slots, uint8_t async = 0, uint8_t lowRes = 0)
    {
        VELMOR::LoadTexturePack(slots.data(), World, folder, uint32_t(slots.size()), lowRes, async);
    }

    static uint32_t Width(const VELMOR::STextureRecord* r) { return VELMOR::TextureWidth(r->SizeWord); }

    uint32_t PendingLoadsInUse() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < VELMOR::PENDING_LOAD_COUNT; ++i)
            n += World->PendingLoads[i].Kind != VELMOR::PENDING_FREE;
        return n;
    }
    uint32_t PacksKept() const
    {
        uint32_t n = 0;
        for (const VELMOR::STexturePack* p : World->TexturePacks)
            n += p != nullptr;
        return n;
    }
};
