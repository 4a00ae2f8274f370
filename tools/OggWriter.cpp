/*
 * Encodes PCM samples to an Ogg Vorbis stream in memory. Samples pass through the Vorbis analysis
 * state into blocks, blocks become packets, and packets are gathered into Ogg pages that are
 * appended to the result. The three header packets must go first, and a write of zero samples must
 * close the input so that the encoder releases its last blocks.
 */
#include "tools/OggWriter.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>

namespace zvtools
{
namespace
{

// Copies the page at once because its pointers refer to memory of the stream state, which later
// calls reuse.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> WriteOggVorbis(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                                    float quality)
{
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Fails for a rate, channel count or quality the encoder has no mode for; the caller then gets
    // an empty vector, as for an unsupported channel count.
    if (vorbis_encode_init_vbr(&info, long(channels), long(rate), quality) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5A56); // any serial number will do

    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    ogg_page page;
    // Flushing forces the headers out even though the page is not full, so that audio starts on a
    // fresh page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // Counts samples per channel; the division drops an incomplete frame at the end.
    const size_t frames = pcm.size() / channels;
    const size_t chunk = 1024;
    size_t done = 0;
    bool finished = false;
    while (!finished)
    {
        const size_t n = frames - done < chunk ? frames - done : chunk;
        // Zero samples mark the end of the input. Empty pcm gets here on the first pass.
        if (n == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    buffer[c][i] = float(pcm[(done + i) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        // A chunk may complete no block or several, as the encoder chooses block sizes itself.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                // Unlike a flush, pageout gives a page only when enough data has gathered or the
                // stream ends.
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
        // Ends the loop after the closing write even if no end-of-stream page was seen.
        if (n == 0)
            finished = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // The info goes last because the analysis state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace zvtools
