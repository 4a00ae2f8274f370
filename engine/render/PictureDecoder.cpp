/*
 * Turns DDS, PNG or JPEG bytes in memory into the texels of an SPicture. DecodePicture recognises
 * the kind by its leading bytes and hands the buffer to one decoder: libpng's simplified API,
 * libjpeg with its errors turned into a false return, or the DDS helpers. The PNG and JPEG paths
 * touch the result only after the whole decode has succeeded, while the DDS path fills it level by
 * level. No state is kept between calls.
 */
#include "engine/render/PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "engine/render/DdsImage.h"

namespace
{

// Larger pictures than any device takes; refusing them keeps a forged
// header from asking for gigabytes.
constexpr uint32_t MAX_PICTURE_SIDE = 16384;

// Manager has to stay the first member: libjpeg hands back only a pointer to it, and JpegErrorExit
// casts that pointer to the whole struct to reach Jump.
struct SJpegError
{
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// libjpeg's default exits the process; here a bad stream ends only this decode.
void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<SJpegError*>(info->err)->Jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Only trivially destructible locals live between setjmp and longjmp.
bool DecodeJpegInto(const uint8_t* data, size_t size, std::vector<uint32_t>* pixels, uint32_t* width,
                    uint32_t* height)
{
    jpeg_decompress_struct info;
    SJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.emit_message = JpegSilence;
    // Control comes back here with 1 when a later libjpeg call fails. The half-filled pixels
    // belong to DecodeJpeg, which drops them.
    if (setjmp(error.Jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to follow jpeg_read_header, which picks a default colour space, and precede
    // jpeg_start_decompress, which fixes the conversion.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // Four components make a row exactly width * 4 bytes, the same as the width words it gets in
    // pixels.
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > MAX_PICTURE_SIDE ||
        info.output_height > MAX_PICTURE_SIDE || info.output_components != 4)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = info.output_width;
    *height = info.output_height;
    // resize may throw on exhaustion; that is not a stream error, and no
    // libjpeg frame sits between here and the caller.
    pixels->resize(size_t(*width) * *height);
    // jpeg_read_scanlines advances output_scanline itself. With a width of 100, scanline 2 is
    // written from texel 200 on.
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels->data() + size_t(info.output_scanline) * *width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

PictureKind DetectPictureKind(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p)
        return PictureKind::Unknown;
    // Size is tested before the bytes are compared, so a buffer shorter than a signature simply
    // fails to match.
    if (size >= 4 && std::memcmp(p, "DDS ", 4) == 0)
        return PictureKind::Dds;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureKind::Png;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

bool DecodePicture(const void* data, size_t size, SPicture& out)
{
    switch (DetectPictureKind(data, size))
    {
    case PictureKind::Dds:
        return DecodeDds(data, size, out);
    case PictureKind::Png:
        return DecodePng(data, size, out);
    case PictureKind::Jpeg:
        return DecodeJpeg(data, size, out);
    default:
        return false;
    }
}

bool DecodePng(const void* data, size_t size, SPicture& out)
{
    png_image image;
    // libpng wants the struct zeroed and the version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > MAX_PICTURE_SIDE ||
        image.height > MAX_PICTURE_SIDE)
    {
        png_image_free(&image);
        return false;
    }
    // Set between the two reads: libpng converts the file's own format to four 8-bit channels. The
    // stride of 0 below means tightly packed rows.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    out.Width = image.width;
    out.Height = image.height;
    out.Opaque = false;
    out.Levels.clear();
    out.Levels.push_back(std::move(pixels));
    return true;
}

bool DecodeJpeg(const void* data, size_t size, SPicture& out)
{
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    if (!data || !size || !DecodeJpegInto(static_cast<const uint8_t*>(data), size, &pixels, &width, &height))
        return false;
    out.Width = width;
    out.Height = height;
    out.Opaque = false;
    out.Levels.clear();
    out.Levels.push_back(std::move(pixels));
    return true;
}

bool DecodeDds(const void* data, size_t size, SPicture& out)
{
    // Cube maps are refused, since SPicture has room for one chain of levels only.
    SDdsImageInfo info;
    if (!ReadDdsImageInfo(data, size, info) || info.Cube)
        return false;
    out.Width = info.Width;
    out.Height = info.Height;
    out.Opaque = info.Kind == DdsPixelKind::Rgb && info.AlphaMask == 0;
    out.Levels.clear();
    uint32_t w = info.Width, h = info.Height;
    for (uint32_t level = 0; level < info.Levels; ++level)
    {
        std::vector<uint32_t> pixels(size_t(w) * h);
        if (!DecodeDdsLevel(data, size, info, level, pixels.data()))
        {
            // A short file keeps the levels it holds in full; without level 0 it is no picture.
            if (level == 0)
                return false;
            break;
        }
        out.Levels.push_back(std::move(pixels));
        // Follows the size of the next level, so that its buffer fits: 5x2 becomes 2x1, then 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}
