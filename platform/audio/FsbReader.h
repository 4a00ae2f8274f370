#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/SampleData.h"

namespace plat::audio
{

// FSB4 sound banks: a header, one header per sample, then the samples'
// data one after another in header order. All numbers little-endian.
//
// Bank header (48 bytes):
//   0  "FSB4"
//   4  u32 sample count
//   8  u32 size in bytes of the sample-header block (starts at 48)
//  12  u32 size in bytes of the data block (starts after the header block)
//  16  u32 version (0x00040000 or 0x00040001)
//  20  u32 bank flags: FSB_BASIC_HEADERS = samples after the first have an
//      8-byte header and take every other value from the first
//  24  8 zero bytes, 32  16-byte hash (ignored)
//
// Sample header (80 bytes, or its own size when that is larger):
//   0  u16 size of this header
//   2  char[30] name, zero-padded
//  32  u32 length in frames        36  u32 length of its data in bytes
//  40  u32 loop start (frame)      44  u32 loop end (last frame of the loop)
//  48  u32 mode (FSB_MODE_... below)
//  52  i32 default frequency in Hz
//  56  u16 default volume 0..255   58  i16 default pan 0..255 (128 centre)
//  60  u16 default priority        62  u16 channels (1 or 2)
//  64  f32 minimum distance        68  f32 maximum distance
//  72  i32, 76 u16, 78 i16: frequency, volume and pan variation (ignored)
// Basic sample header (8 bytes): u32 length in frames, u32 length in bytes.
//
// Sample formats by mode: FSB_MODE_MPEG (MPEG audio frames), FSB_MODE_IMAADPCM
// (see ImaAdpcm.h), FSB_MODE_8BITS (PCM8, unsigned with FSB_MODE_UNSIGNED,
// else signed), otherwise PCM16. Interleaved when stereo.
enum FsbModeFlags : uint32_t
{
    FSB_MODE_LOOP_OFF = 0x00000001,
    FSB_MODE_LOOP_NORMAL = 0x00000002,
    FSB_MODE_8BITS = 0x00000008,
    FSB_MODE_16BITS = 0x00000010,
    FSB_MODE_MONO = 0x00000020,
    FSB_MODE_STEREO = 0x00000040,
    FSB_MODE_UNSIGNED = 0x00000080,
    FSB_MODE_SIGNED = 0x00000100,
    FSB_MODE_MPEG = 0x00000200,
    FSB_MODE_IMAADPCM = 0x00400000,
};

enum FsbBankFlags : uint32_t
{
    FSB_BASIC_HEADERS = 0x00000002,
};

constexpr uint32_t FSB_HEADER_SIZE = 48;
constexpr uint32_t FSB_SAMPLE_HEADER_SIZE = 80;
constexpr uint32_t FSB_BASIC_HEADER_SIZE = 8;
constexpr uint32_t FSB_MAX_SAMPLES = 4096; // more than any bank needs; stops absurd counts

// Reads every sample of a bank. On false, out is empty and error says why.
bool ReadFsb4(const uint8_t* data, size_t size, std::vector<SampleData>& out, std::string& error);

} // namespace plat::audio
