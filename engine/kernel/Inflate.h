#pragma once
#include <cstddef>
#include <cstdint>

namespace VMRFILESYSTEM
{

// How a raw DEFLATE decode ended. Anything but Ok means the stream was
// corrupt or did not fit: the destination then holds what was decoded
// before the fault and nothing past the destination was touched.
enum class EInflateResult
{
    Ok,
    Truncated,       // the input ended inside a block
    BadBlockType,    // the reserved block kind 3
    BadStoredLength, // a stored block whose length and its complement disagree
    BadCodeTable,    // over-subscribed or incomplete code lengths, bad counts, no end-of-block code
    BadSymbol,       // a code not in the table, or length symbols 286 and 287
    BadDistance,     // distance symbols 30 and 31, or a distance before the start of the output
    OutputFull,      // the stream holds more than the destination
};

// Decodes a raw DEFLATE stream (no zlib or gzip wrapper) into the
// destination, up to and including its final block. The bytes written are
// reported through outWritten (optional) whatever the result.
EInflateResult Inflate(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize,
                       size_t* outWritten);

} // namespace VMRFILESYSTEM
