/*
 * Encodes an SImage in memory as PNG through libpng's simplified API or as JPEG through libjpeg,
 * and writes byte vectors to disk. Both encoders first repack the SPixel data into tight channel
 * bytes, PNG as a whole picture and JPEG one row at a time.
 */
#include "tools/PictureWriter.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace zvtools
{

std::vector<uint8_t> WritePng(const SImage& image, bool withAlpha)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.Width;
    png.height = image.Height;
    // The format must match the order and number of channels pushed in the loop below.
    png.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> rows;
    rows.reserve(image.Pixels.size() * 4);
    for (const SPixel& p : image.Pixels)
    {
        rows.push_back(p.R);
        rows.push_back(p.G);
        rows.push_back(p.B);
        if (withAlpha)
            rows.push_back(p.A);
    }
    png_alloc_size_t size = 0;
    // With a null buffer this call only works out the size; the second call does the writing. A
    // row stride of 0 tells libpng that the rows are packed without gaps.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rows.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> WriteJpeg(const SImage& image, int quality, bool grey)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before the compressor is created. The standard one ends
    // the process on a fatal error, so no failure is returned from here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, the library allocates and grows it; the caller owns the result
    // and frees it at the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.Width;
    info.image_height = image.Height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // The quality comes after the defaults, which would otherwise reset it; TRUE limits the tables
    // to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(image.Width) * 3);
    while (info.next_scanline < info.image_height)
    {
        const SPixel* src = image.Pixels.data() + size_t(info.next_scanline) * image.Width;
        for (uint32_t x = 0; x < image.Width; ++x)
        {
            // Grey is the red channel alone, not a weighted mix: (200, 10, 10) becomes 200. It
            // fills just the first Width bytes of the row.
            if (grey)
                row[x] = src[x].R;
            else
            {
                row[3 * x] = src[x].R;
                row[3 * x + 1] = src[x].G;
                row[3 * x + 2] = src[x].B;
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only once compression has finished.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace zvtools
