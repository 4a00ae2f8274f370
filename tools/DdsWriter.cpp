/*
 * Builds DDS files in memory from pictures: the magic, a 124-byte header, then the encoded levels.
 * The entry points that take top pictures make one mip chain per face and pass an SDdsTexture to
 * the main WriteDds, which checks the chains, encodes them level by level and puts the header in
 * front. DXT formats go to the block encoder, while the others are packed here pixel by pixel.
 * Header masks and uncompressed level sizes come from one table, DdsPixelFormatFor. No state
 * outlives a call, and an empty vector means the texture was refused.
 */
#include "tools/DdsWriter.h"

#include <algorithm>
#include <bit>

namespace zvtools
{
namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Shifting instead of copying memory gives little-endian words whatever the byte order of the
    // host.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Anything that is not DXT1 or DXT3 falls through to DXT5, so callers must test IsDxt first.
DxtFormat DxtOf(DdsFormat format)
{
    return format == DdsFormat::Dxt1   ? DxtFormat::Dxt1
           : format == DdsFormat::Dxt3 ? DxtFormat::Dxt3
                                       : DxtFormat::Dxt5;
}

// Maps 0..255 onto 0..max with rounding to nearest: 128 with max 31 gives (3968 + 127) / 255 = 16,
// and 255 gives exactly max, so the result never spills into the neighbouring bit field.
uint32_t Quantise(uint32_t v, uint32_t max)
{
    return (v * max + 127) / 255;
}
} // namespace

bool IsDxt(DdsFormat format)
{
    return format == DdsFormat::Dxt1 || format == DdsFormat::Dxt3 || format == DdsFormat::Dxt5;
}

SDdsPixelFormat DdsPixelFormatFor(DdsFormat format)
{
    SDdsPixelFormat pf;
    switch (format)
    {
    // The block formats are named by FourCC alone; their bit count and masks stay 0.
    case DdsFormat::Dxt1:
        pf.Flags = DDPF_FOURCC;
        pf.FourCC = MakeFourCC('D', 'X', 'T', '1');
        break;
    case DdsFormat::Dxt3:
        pf.Flags = DDPF_FOURCC;
        pf.FourCC = MakeFourCC('D', 'X', 'T', '3');
        break;
    case DdsFormat::Dxt5:
        pf.Flags = DDPF_FOURCC;
        pf.FourCC = MakeFourCC('D', 'X', 'T', '5');
        break;
    case DdsFormat::R5G6B5:
        // The values follow the field order of SDdsPixelFormat: size, flags, FourCC, bit count,
        // then the red, green, blue and alpha masks. The masks must agree with the shifts in
        // EncodeDdsLevel.
        pf = {32, DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
        break;
    case DdsFormat::A4R4G4B4:
        pf = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
        break;
    case DdsFormat::A8R8G8B8:
        pf = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        break;
    case DdsFormat::R8G8B8:
        pf = {32, DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
        break;
    case DdsFormat::P8:
        pf = {32, DDPF_PALETTE8, 0, 8, 0xFF, 0, 0, 0};
        break;
    case DdsFormat::A1R5G5B5:
        pf = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
        break;
    }
    return pf;
}

uint32_t DdsBytesPerPixel(DdsFormat format)
{
    return IsDxt(format) ? 0 : DdsPixelFormatFor(format).BitCount / 8;
}

uint32_t DdsLevelBytes(DdsFormat format, uint32_t width, uint32_t height)
{
    // A 5 x 3 DXT1 level takes 2 x 1 blocks, 16 bytes. The lower bound of 1 only matters for a
    // side of 0, and EncodeDxtImage applies the same bound.
    if (IsDxt(format))
        return std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4) * DxtBlockBytes(DxtOf(format));
    return width * height * DdsBytesPerPixel(format);
}

int DdsFullChainLevels(uint32_t width, uint32_t height)
{
    const uint32_t side = std::max(width, height);
    // The bit width counts the halvings down to 1: a longer side of 5 gives 3 levels (5, 2, 1),
    // and 256 gives 9.
    return side == 0 ? 1 : int(std::bit_width(side));
}

int DdsLoadedLevels(uint32_t width, uint32_t height, int fileLevels)
{
    const uint32_t smaller = std::min(width, height);
    // Bit width minus 1 is floor(log2). For 256 x 64 the smaller side gives 7 - 1 - 3 = 3 levels,
    // with smaller sides 64, 32 and 16; below 16 the cap drops to 0 or less and the final max
    // restores 1.
    const int cap = smaller == 0 ? 1 : int(std::bit_width(smaller)) - 1 - 3;
    return std::max(1, std::min(fileLevels, cap));
}

SDdsHeader MakeDdsHeader(DdsFormat format, uint32_t width, uint32_t height, int levels, uint32_t cubeFaces)
{
    SDdsHeader h;
    h.Flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    h.Width = width;
    h.Height = height;
    h.MipMapCount = uint32_t(std::max(1, levels));
    h.PixelFormat = DdsPixelFormatFor(format);
    h.Caps = DDSCAPS_TEXTURE;
    if (IsDxt(format))
    {
        h.Flags |= DDSD_LINEARSIZE;
        // For DXT the field holds the bytes of the whole top level; for the other formats it holds
        // the bytes of one row, without padding, so an R8G8B8 row of 5 pixels counts 15.
        h.PitchOrLinearSize = DdsLevelBytes(format, width, height);
    }
    else
    {
        h.Flags |= DDSD_PITCH;
        h.PitchOrLinearSize = width * DdsBytesPerPixel(format);
    }
    if (levels > 1)
    {
        h.Flags |= DDSD_MIPMAPCOUNT;
        h.Caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    if (cubeFaces != 0)
    {
        h.Caps |= DDSCAPS_COMPLEX;
        // The mask keeps stray bits of the argument out of Caps2, where they would read as other
        // capabilities.
        h.Caps2 = DDSCAPS2_CUBEMAP | (cubeFaces & DDS_CUBE_ALL_FACES);
    }
    return h;
}

std::vector<uint8_t> EncodeDdsLevel(DdsFormat format, const SImage& image, const SDxtOptions& options)
{
    if (IsDxt(format))
        return EncodeDxtImage(DxtOf(format), image, options);
    std::vector<uint8_t> out;
    out.reserve(DdsLevelBytes(format, image.Width, image.Height));
    for (const SPixel& p : image.Pixels)
    {
        // Only the 16-bit formats fill this word and reach the two-byte append below the switch;
        // the 8-, 24- and 32-bit cases write their own bytes and continue with the next pixel.
        uint32_t word = 0;
        switch (format)
        {
        case DdsFormat::A8R8G8B8:
            out.insert(out.end(), {p.B, p.G, p.R, p.A});
            continue;
        case DdsFormat::R8G8B8:
            out.insert(out.end(), {p.B, p.G, p.R});
            continue;
        case DdsFormat::P8:
            out.push_back(p.R);
            continue;
        case DdsFormat::R5G6B5:
            // Pure red becomes 31 << 11 = 0xF800, stored as the bytes 00 F8.
            word = Quantise(p.R, 31) << 11 | Quantise(p.G, 63) << 5 | Quantise(p.B, 31);
            break;
        case DdsFormat::A4R4G4B4:
            word =
                Quantise(p.A, 15) << 12 | Quantise(p.R, 15) << 8 | Quantise(p.G, 15) << 4 | Quantise(p.B, 15);
            break;
        case DdsFormat::A1R5G5B5:
            word = (p.A >= 128 ? 0x8000u : 0u) | Quantise(p.R, 31) << 10 | Quantise(p.G, 31) << 5 |
                   Quantise(p.B, 31);
            break;
        default:
            break;
        }
        out.insert(out.end(), {uint8_t(word), uint8_t(word >> 8)});
    }
    return out;
}

std::vector<uint8_t> SerializeDds(const SDdsHeader& h, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out{'D', 'D', 'S', ' '};
    // The fixed part is 4 bytes of magic, 28 of leading words, 44 reserved, 32 of pixel format and
    // 20 of trailing words, 128 in all. Height goes before width in the file.
    out.reserve(128 + payload.size());
    for (uint32_t v : {h.Size, h.Flags, h.Height, h.Width, h.PitchOrLinearSize, h.Depth, h.MipMapCount})
        Put32(out, v);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    const SDdsPixelFormat& pf = h.PixelFormat;
    for (uint32_t v :
         {pf.Size, pf.Flags, pf.FourCC, pf.BitCount, pf.RedMask, pf.GreenMask, pf.BlueMask, pf.AlphaMask})
        Put32(out, v);
    for (uint32_t v : {h.Caps, h.Caps2, h.Caps3, h.Caps4, 0u})
        Put32(out, v);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> WriteDds(const SDdsTexture& texture)
{
    // One chain is expected for each face bit set, or a single chain for a 2D texture.
    const size_t faces =
        texture.CubeFaces == 0 ? 1 : size_t(std::popcount(texture.CubeFaces & DDS_CUBE_ALL_FACES));
    if (texture.Faces.size() != faces || texture.Faces[0].empty())
        return {};
    const std::vector<SImage>& first = texture.Faces[0];
    const uint32_t width = first[0].Width, height = first[0].Height;
    if (width == 0 || height == 0)
        return {};
    std::vector<uint8_t> payload;
    // All levels of one face come before the next face, so the payload order is the order of
    // Faces. Every chain is measured against the first, since the header has room for one size and
    // one level count.
    for (const std::vector<SImage>& chain : texture.Faces)
    {
        if (chain.size() != first.size())
            return {};
        uint32_t w = width, h = height;
        for (const SImage& level : chain)
        {
            if (level.Width != w || level.Height != h || level.Pixels.size() != size_t(w) * h)
                return {};
            const std::vector<uint8_t> bytes = EncodeDdsLevel(texture.Format, level, texture.Dxt);
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            // Each side halves rounding down and stops at 1 on its own: 8 x 2 is followed by 4 x
            // 1, 2 x 1 and 1 x 1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return SerializeDds(MakeDdsHeader(texture.Format, width, height, int(first.size()), texture.CubeFaces),
                        payload);
}

std::vector<uint8_t> WriteDds(DdsFormat format, const SImage& top, int levels, const SDxtOptions& options)
{
    SDdsTexture texture;
    texture.Format = format;
    texture.Dxt = options;
    texture.Faces.push_back(BuildMipChain(top, levels));
    return WriteDds(texture);
}

// The tops must come in face order and match the number of bits in cubeFaces, or WriteDds returns
// an empty vector. Tops of different sizes are refused there too.
std::vector<uint8_t> WriteDdsCube(DdsFormat format, const std::vector<SImage>& faceTops, int levels,
                                  uint32_t cubeFaces, const SDxtOptions& options)
{
    SDdsTexture texture;
    texture.Format = format;
    texture.CubeFaces = cubeFaces;
    texture.Dxt = options;
    for (const SImage& top : faceTops)
        texture.Faces.push_back(BuildMipChain(top, levels));
    return WriteDds(texture);
}

} // namespace zvtools
