#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures from memory (DDS, PNG, JPEG) decoded into 32-bit texels, each word
// 0xAARRGGBB (bytes B, G, R, A), rows top first. Pure functions of the bytes:
// safe on loader threads. A bad stream gives false, never a stop.

struct SPicture
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    // Level 0 first; a DDS file may bring smaller levels, each side halved (at least 1).
    std::vector<std::vector<uint32_t>> Levels;
    bool Opaque = false; // the file has no alpha channel (X8R8G8B8 DDS)
};

enum class PictureKind : uint8_t
{
    Unknown,
    Dds,
    Png,
    Jpeg,
};

PictureKind DetectPictureKind(const void* data, size_t size);

bool DecodePicture(const void* data, size_t size, SPicture& out);
bool DecodePng(const void* data, size_t size, SPicture& out);
bool DecodeJpeg(const void* data, size_t size, SPicture& out);
bool DecodeDds(const void* data, size_t size, SPicture& out);
