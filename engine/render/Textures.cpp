/*
 * Fills texture records from DDS files, DDS images in memory or a bare descriptor, and locks,
 * creates and releases their device textures. LoadTexture gets the bytes, parses the header,
 * writes size and format into the record, creates the texture and then walks the data face by face
 * and level by level. The locked surfaces are one set in Resources, shared by LoadTexture,
 * LockTextureLevels and UnlockTextureLevels, so one texture must be unlocked before another is
 * locked. An unreadable file makes a load return false, while a bad format or failed creation goes
 * to FatalErrorWithPath.
 */
#include "engine/kernel/FatalError.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace VELMOR
{
namespace
{
using namespace plat::gfx;

// The main thread restores a lost device; only other threads wait for it.
const std::thread::id g_MainThread = std::this_thread::get_id();

// An empty file counts as a failure. The handle is closed even when the read fails, and out may
// then hold zeros or partial data, so it is meaningful only on true.
bool ReadFile(const char* path, std::vector<uint8_t>& out)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    uint32_t size = 0;
    int32_t handle = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK || size == 0)
        return false;
    if (fs->Open(0, path, &handle, false) != VMRFILESYSTEM::FS_OK)
        return false;
    out.assign(size, 0);
    const int32_t r = fs->Read(handle, out.data(), size, 0, nullptr, nullptr, nullptr);
    fs->Close(handle);
    return r == VMRFILESYSTEM::FS_OK;
}

// Keeps the low 24 bits, which hold the size. A8R8G8B8 replaces the format byte, DXT1 (code 0)
// leaves it, and other codes are ORed in: a DXT5 cube on an empty byte gives 0x04 | 0x80 = 0x84.
void StoreFormatByte(uint32_t& sizeWord, uint8_t code, bool cube)
{
    uint8_t byte = TextureFormatByte(sizeWord);
    if (code == TEXTURE_CODE_A8R8G8B8)
        byte = code;
    else if (code != TEXTURE_CODE_DXT1)
        byte |= code;
    if (cube)
        byte |= TEXTURE_CUBE_BIT;
    sizeWord = (sizeWord & 0x00FFFFFF) | uint32_t(byte) << 24;
}

// Copies one level into a locked surface row by row, honouring its pitch.
void CopyLevel(const SDdsInfo& info, const uint8_t* src, uint32_t width, uint32_t height,
               const LockedRect& rect)
{
    const uint32_t rows = FormatRowCount(info.TextureFormat, height);
    // Three-byte pixels are widened to four: the first and third bytes change places and the
    // fourth becomes 0. Source rows follow each other without padding; destination rows start
    // Pitch bytes apart.
    if (info.FileBytesPerPixel == 3)
    {
        for (uint32_t y = 0; y < rows; ++y)
        {
            const uint8_t* s = src + size_t(y) * width * 3;
            uint8_t* d = rect.Bits + size_t(y) * rect.Pitch;
            for (uint32_t x = 0; x < width; ++x, s += 3, d += 4)
            {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 0;
            }
        }
        return;
    }
    const uint32_t rowBytes =
        info.FileBytesPerPixel ? width * info.FileBytesPerPixel : FormatRowBytes(info.TextureFormat, width);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(rect.Bits + size_t(y) * rect.Pitch, src + size_t(y) * rowBytes,
                    std::min(rowBytes, rect.Pitch));
}

Result LevelSurface(Texture* texture, bool cube, uint32_t face, uint32_t level, Surface** out)
{
    return cube ? texture->GetCubeMapSurface(CubeFace(face), level, out)
                : texture->GetSurfaceLevel(level, out);
}
} // namespace

// The meaning of image depends on keepLocked: without it, image is a DDS file in memory of
// imageSize bytes; with it, image is an array that receives level pointers and the file is read
// from disk. A descriptor takes precedence over both as the source of the format. A negative level
// loads the chain, any other makes a one-level texture from that level. The record's former
// texture is overwritten without a release, so the caller must release it first.
bool CRenderPC::LoadTexture(const char* folder, STextureRecord* record, void* image, uint32_t imageSize,
                            const void* descriptor, bool keepLocked, int32_t level)
{
    if (!record)
        return false;
    // A loader thread waits for the main thread to restore a lost device.
    while (IsDeviceLost() && std::this_thread::get_id() != g_MainThread)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    char path[1100];
    if (record->Name)
        std::snprintf(path, sizeof path, "%s\\%s.dds", folder ? folder : "", record->Name);
    else
        std::snprintf(path, sizeof path, "%s", folder ? folder : "");

    Device* d = Cache.Device;
    SDdsInfo info;
    std::vector<uint8_t> file;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (descriptor)
    {
        // The descriptor supplies one edge for a square texture in its first two bytes and the
        // level count at byte 32; a count of 0 becomes 1.
        const auto* header = static_cast<const uint8_t*>(descriptor);
        uint16_t edge;
        uint32_t levels;
        std::memcpy(&edge, header, 2);
        std::memcpy(&levels, header + 32, 4);
        info.Width = info.Height = edge;
        info.FileLevels = info.UsedLevels = std::max(levels, 1u);
        info.FormatCode = TEXTURE_CODE_A8R8G8B8;
        info.TextureFormat = Format::A8R8G8B8;
        info.FileBytesPerPixel = info.TextureBytesPerPixel = 4;
        info.PowerOfTwo = IsTextureSizeValid(edge);
        if (edge == 0 || edge > 4096 || info.FileLevels > 32)
            FatalErrorWithPath("Unsupported texture format file format", path);
    }
    else
    {
        if (image && !keepLocked)
        {
            bytes = static_cast<const uint8_t*>(image);
            size = imageSize;
        }
        else
        {
            if (!ReadFile(path, file))
            {
                record->StateFlags |= TEXTURE_STATE_UNREADABLE;
                record->Texture = nullptr;
                return false;
            }
            bytes = file.data();
            size = uint32_t(file.size());
        }
        switch (ReadDdsHeader(bytes, size, info))
        {
        case EDdsError::None:
            break;
        case EDdsError::InvalidFormat:
            FatalErrorWithPath("Invalid DDs file format", path);
        case EDdsError::UnsupportedFormat:
            FatalErrorWithPath("Unsupported texture format file format", path);
        }
    }

    // Each edge gets twelve bits: 1024 by 512 is stored as 0x400 << 12 | 0x200 = 0x400200. An edge
    // of 4096 wraps to 0, which TextureWidth and TextureHeight read back as 4096. The top byte is
    // kept for StoreFormatByte.
    record->SizeWord = (record->SizeWord & 0xFF000000) | (info.Width & 0xFFF) << 12 | (info.Height & 0xFFF);
    StoreFormatByte(record->SizeWord, info.FormatCode, info.Cube);

    uint32_t levels = info.UsedLevels;
    uint32_t width = info.Width, height = info.Height;
    if (level >= 0)
    {
        // Level 2 of a 1024 by 512 image makes a texture of 256 by 128; an edge stops at 1.
        levels = 1;
        width = std::max(width >> level, 1u);
        height = std::max(height >> level, 1u);
    }
    Texture* texture = nullptr;
    const Result created =
        !d          ? Result::InvalidCall
        : info.Cube ? d->CreateCubeTexture(width, levels, 0, info.TextureFormat, Pool::Managed, &texture)
                    : d->CreateTexture(width, height, levels, 0, info.TextureFormat, Pool::Managed, &texture);
    if (created != Result::Ok || !texture)
        FatalErrorWithPath("Cannot create texture", path);
    // A descriptor brings no pixels, so the texture is handed over with its levels unfilled.
    if (descriptor)
    {
        record->Texture = texture;
        return true;
    }

    void** lockedOut = keepLocked ? static_cast<void**>(image) : nullptr;
    IRenderWorldSeams* seams = GetRenderWorldSeams();
    uint32_t position = DDS_DATA_OFFSET;
    // A single level from the file: the chain is read from the requested level on.
    const uint32_t firstLevel = level >= 0 ? uint32_t(level) : 0;
    for (uint32_t f = 0; f < info.Faces; ++f)
    {
        const uint32_t face = info.Cube ? info.FaceOrder[f] : 0;
        uint32_t lw = info.Width, lh = DdsFaceHeight(info);
        for (uint32_t i = 0; i < info.FileLevels; ++i)
        {
            const uint32_t levelBytes = DdsLevelSize(info, lw, lh);
            // Unused levels are still walked, because position must pass over their bytes. For
            // level 2, file levels 0 and 1 just advance it, and file level 2 goes into texture
            // level 0.
            const bool used = i >= firstLevel && i - firstLevel < levels;
            if (used)
            {
                const uint32_t target = i - firstLevel;
                Surface* surface = nullptr;
                if (LevelSurface(texture, info.Cube, face, target, &surface) != Result::Ok || !surface)
                    FatalErrorWithPath("Cannot lock texture", path);
                const SurfaceDesc desc = surface->GetDesc();
                LockedRect rect;
                if (surface->LockRect(rect, 0) != Result::Ok)
                    FatalErrorWithPath("Cannot lock texture", path);
                // With keepLocked the caller gets the locked memory and no file pixels are copied
                // into it. The surface reference and its lock stay in Resources until
                // UnlockTextureLevels, so neither is given up here.
                if (lockedOut && target < 16)
                {
                    SafeRelease(Resources.LockedSurfaces[target]);
                    Resources.LockedSurfaces[target] = surface;
                    Resources.LockedBits[target] = rect.Bits;
                    lockedOut[target] = rect.Bits;
                }
                else
                {
                    // The level's size comes from the file's own chain, checked against the data.
                    CopyLevel(info, bytes + position, std::min(desc.Width, lw), std::min(desc.Height, lh),
                              rect);
                    surface->UnlockRect();
                    surface->Release();
                }
                // The library gets the average colour of the first 4x4 block of the file's level
                // 0, or 0 for formats other than DXT1 and DXT5. A load that starts at a smaller
                // level skips this, and a cube makes the call once per face.
                if (i == 0 && info.PowerOfTwo && info.FileBytesPerPixel != 3 && seams)
                {
                    uint32_t colour = 0;
                    uint32_t pixels[16];
                    if (info.FormatCode == TEXTURE_CODE_DXT1)
                        DecodeDXT1Block(bytes + position, pixels), colour = AverageBlock4x4(pixels);
                    else if (info.FormatCode == TEXTURE_CODE_DXT5)
                        DecodeDXT5Block(bytes + position, pixels), colour = AverageBlock4x4(pixels);
                    seams->BindLibraryTexture(colour, record);
                }
            }
            position += levelBytes;
            lw = std::max(lw / 2, 1u);
            lh = std::max(lh / 2, 1u);
        }
    }
    record->Texture = texture;
    return true;
}

bool CRenderPC::LoadTextureSlot(const char* path, uint32_t slot)
{
    if (slot >= 9)
        return false;
    // The slot's old texture is released before the record is cleared; afterwards its pointer
    // would be lost.
    STextureRecord*& r = Resources.TextureSlots[slot];
    if (r)
        ReleaseTexture(r);
    else
        r = new STextureRecord;
    *r = STextureRecord{};
    // The cleared record has no Name, so LoadTexture takes path as the complete file name.
    return LoadTexture(path, r, nullptr, 0, nullptr, false, -1);
}

bool CRenderPC::LoadSpecialTexture(const char* path)
{
    return LoadTextureSlot(path, 8);
}

// Writes the pointers to out[first] onwards, so out needs room for first plus up to 16 entries:
// start 2 with three levels fills out[2] to out[4]. The returned count includes levels that got a
// null pointer, so each pointer needs its own check.
uint32_t CRenderPC::LockTextureLevels(STextureRecord* record, void** out, int32_t start)
{
    if (!record || !record->Texture || !out)
        return 0;
    Texture* t = record->Texture;
    const uint32_t levels = std::min(t->GetLevelCount(), 16u);
    const uint32_t first = start < 0 ? 0 : uint32_t(start);
    for (uint32_t l = 0; l < levels; ++l)
    {
        // A level already locked is not locked again; its stored pointer is handed out, whichever
        // texture it was locked for.
        if (!Resources.LockedBits[l])
        {
            // A level that cannot be locked gets no pointer, not a stale one the caller would write through.
            out[first + l] = nullptr;
            Surface* surface = nullptr;
            if (t->GetSurfaceLevel(l, &surface) != Result::Ok || !surface)
                continue;
            LockedRect rect;
            if (surface->LockRect(rect, 0) != Result::Ok)
            {
                surface->Release();
                continue;
            }
            SafeRelease(Resources.LockedSurfaces[l]);
            Resources.LockedSurfaces[l] = surface;
            Resources.LockedBits[l] = rect.Bits;
            Resources.LockedPitch = rect.Pitch;
        }
        out[first + l] = Resources.LockedBits[l];
    }
    return levels;
}

// Call this before ReleaseTexture and with the record that was locked: a null Texture returns at
// once with the locks still held, and the texture's level count decides how many entries are
// undone. Each surface is unlocked before its reference is dropped.
void CRenderPC::UnlockTextureLevels(STextureRecord* record)
{
    if (!record || !record->Texture)
        return;
    const uint32_t levels = std::min(record->Texture->GetLevelCount(), 16u);
    for (uint32_t l = 0; l < levels; ++l)
    {
        if (Resources.LockedSurfaces[l] && Resources.LockedBits[l])
            Resources.LockedSurfaces[l]->UnlockRect();
        SafeRelease(Resources.LockedSurfaces[l]);
        Resources.LockedBits[l] = nullptr;
    }
}

bool CRenderPC::CreateRenderTexture(STextureRecord* record)
{
    Device* d = Cache.Device;
    if (!record || !d)
        return false;
    // The size must already be in SizeWord. The raw fields are read here, so a 0, which
    // TextureWidth would report as 4096, counts as no size and fails.
    const uint32_t w = (record->SizeWord >> 12) & 0xFFF;
    const uint32_t h = record->SizeWord & 0xFFF;
    if (w == 0 || h == 0)
        return false;
    Texture* t = nullptr;
    if (d->CreateTexture(w, h, 1, USAGE_RENDER_TARGET, Format::A8R8G8B8, Pool::Default, &t) != Result::Ok ||
        !t)
        return false;
    record->Texture = t;
    return true;
}

void CRenderPC::ReleaseTexture(STextureRecord* record)
{
    if (!record || !record->Texture)
        return;
    // A bound texture must not outlive its binding.
    for (auto& bound : Cache.Textures)
        if (bound == record->Texture)
        {
            // Cache.Textures is indexed by stage, so the entry's position in the array is the
            // stage to unbind. The loop goes on after a match, since one texture may be bound to
            // several stages.
            if (Cache.Device)
                Cache.Device->SetTexture(uint32_t(&bound - Cache.Textures), nullptr);
            bound = nullptr;
        }
    // Drops the record's reference; the record itself stays with its owner and can be loaded
    // again.
    record->Texture->Release();
    record->Texture = nullptr;
}

} // namespace VELMOR
