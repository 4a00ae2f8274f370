#include "engine/world/GridCellDecode.h"

#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace VELMOR
{

struct SGridJpeg
{
    jpeg_decompress_struct Info;
    jpeg_error_mgr Error;
    std::jmp_buf Jump;
};

namespace
{
// libjpeg's default exits the process; a bad stream ends only its job.
void GridJpegErrorExit(j_common_ptr info)
{
    std::longjmp(static_cast<SGridJpeg*>(info->client_data)->Jump, 1);
}

void GridJpegSilence(j_common_ptr, int) {}

uint32_t EntriesPerLevel(uint8_t kind)
{
    return kind == GRID_KIND_ALPHA ? 2 : 1;
}

// The entry of the cell's chain at the given index: its offset in the
// layer's data and its length E. False when the chain does not hold it.
bool FindGridEntry(const SGridLayer* layer, uint32_t cell, uint32_t index, uint32_t& offset, uint32_t& length)
{
    if (!layer || !layer->CellChains || !layer->LayerData || cell >= GetGridCellCount(layer))
        return false;
    uint64_t at = layer->CellChains[cell];
    if (at == GRID_NO_CHAIN)
        return false;
    const uint64_t size = layer->LayerBytes;
    for (uint32_t e = 0;; ++e)
    {
        if (at > size || size - at < GRID_ENTRY_HEADER_BYTES)
            return false;
        uint32_t e32;
        std::memcpy(&e32, layer->LayerData + at, 4);
        if (e32 < GRID_ENTRY_HEADER_BYTES || e32 > size - at)
            return false;
        if (e == index)
        {
            offset = uint32_t(at);
            length = e32;
            return true;
        }
        at += e32;
    }
}

void EndJob(CGridCellCache* cache)
{
    cache->InProgress = 0;
    cache->DecoderOpen = 0;
    cache->StreamOffset = -1;
}
} // namespace

SGridJpeg* MakeGridJpeg()
{
    auto* jpeg = new SGridJpeg{};
    jpeg->Info.err = jpeg_std_error(&jpeg->Error);
    jpeg->Error.error_exit = GridJpegErrorExit;
    jpeg->Error.emit_message = GridJpegSilence;
    jpeg->Info.client_data = jpeg;
    return jpeg;
}

void FreeGridJpeg(SGridJpeg* jpeg)
{
    delete jpeg;
}

void AbortGridJpeg(CGridCellCache* cache)
{
    if (cache && cache->DecoderOpen && cache->Jpeg)
        jpeg_destroy_decompress(&cache->Jpeg->Info);
    if (cache)
        cache->DecoderOpen = 0;
}

EGridDecodeStep DecodeGridCellTexture(CGridCellCache* cache, uint8_t* texels, const SGridDecodeJob& job)
{
    const SGridLayer* layer = job.Layer;
    if (!cache || !cache->Jpeg || !layer || layer->Kind == GRID_KIND_GEOMETRY ||
        layer->Kind >= GRID_KIND_COUNT)
        return EGridDecodeStep::Nothing;
    const uint32_t cell = uint32_t(job.Row) * layer->Width + job.Column;
    if (job.Column >= layer->Width || job.Row >= layer->Height || !layer->CellChains ||
        layer->CellChains[cell] == GRID_NO_CHAIN)
        return EGridDecodeStep::Nothing;

    if (!cache->InProgress)
    {
        cache->StreamIndex = 0;
        cache->StreamOffset = -1;
    }
    cache->InProgress = 1;
    cache->LevelIndex = job.Level;
    const uint32_t stream = cache->StreamIndex;
    const SGridLayer* source = stream == 0 ? layer : job.AlphaLayer;
    if (stream > 1 || (stream == 1 && (!job.Alpha || !source)) || !texels || job.Level >= layer->LevelCount)
    {
        AbortGridJpeg(cache);
        EndJob(cache);
        return EGridDecodeStep::Error;
    }
    const uint32_t side = uint32_t(layer->TileSize) >> job.Level;
    // The colour image is the first entry of a level; the alpha image the
    // kind-1 layer's second, or the companion's own (first) one.
    const bool colour = stream == 0;
    const uint32_t within = !colour && source->Kind == GRID_KIND_ALPHA ? 1 : 0;
    // Greyscale: alpha images and a kind-3 layer's pictures.
    const int components = !colour || source->Kind == GRID_KIND_SHADOW ? 1 : 3;
    uint32_t offset = 0, length = 0;
    if (job.Level >= source->LevelCount ||
        !FindGridEntry(source, cell, EntriesPerLevel(source->Kind) * job.Level + within, offset, length))
    {
        AbortGridJpeg(cache);
        EndJob(cache);
        return EGridDecodeStep::Error;
    }

    SGridJpeg* jpeg = cache->Jpeg;
    jpeg_decompress_struct& info = jpeg->Info;
    // Only the cache's fields are read after a jump back here.
    if (setjmp(jpeg->Jump))
    {
        jpeg_destroy_decompress(&info);
        EndJob(cache);
        return EGridDecodeStep::Error;
    }
    if (!cache->DecoderOpen)
    {
        cache->StreamOffset = int32_t(offset);
        jpeg_create_decompress(&info);
        cache->DecoderOpen = 1;
        jpeg_mem_src(&info, source->LayerData + offset + GRID_ENTRY_HEADER_BYTES,
                     static_cast<unsigned long>(length - GRID_ENTRY_HEADER_BYTES));
        // A picture of another size or kind than its level would write past
        // the level's rows or leave them half filled: refused before any row.
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width != side ||
            info.image_height != side || info.num_components != components)
        {
            jpeg_destroy_decompress(&info);
            EndJob(cache);
            return EGridDecodeStep::Error;
        }
        info.out_color_space = colour ? JCS_EXT_BGRA : JCS_GRAYSCALE;
        info.dct_method = JDCT_IFAST;
        jpeg_start_decompress(&info);
        if (info.output_width != side || info.output_height != side ||
            info.output_components != (colour ? 4 : 1))
        {
            jpeg_destroy_decompress(&info);
            EndJob(cache);
            return EGridDecodeStep::Error;
        }
    }

    const uint32_t pitch = side * 4;
    while (info.output_scanline < info.output_height)
    {
        const uint32_t y = info.output_scanline;
        JSAMPROW row = colour ? texels + size_t(y) * pitch : cache->AlphaRow;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
        {
            // The memory source never suspends; a row not read is a broken stream.
            jpeg_destroy_decompress(&info);
            EndJob(cache);
            return EGridDecodeStep::Error;
        }
        if (!colour)
        {
            uint8_t* texel = texels + size_t(y) * pitch + 3;
            for (uint32_t x = 0; x < side; ++x, texel += 4)
                *texel = cache->AlphaRow[x];
        }
        cache->BytesThisFrame += colour ? pitch : side;
        if (cache->BytesThisFrame >= cache->Budget && info.output_scanline < info.output_height)
            return EGridDecodeStep::BudgetSpent;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cache->StreamOffset = int32_t(offset + length);
    cache->StreamIndex = uint8_t(stream + 1);
    cache->InProgress = 0;
    cache->DecoderOpen = 0;
    return EGridDecodeStep::StreamEnded;
}

} // namespace VELMOR
