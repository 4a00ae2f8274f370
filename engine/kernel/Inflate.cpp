/*
 * Decodes raw DEFLATE data from one memory buffer into another without allocating. Inflate reads
 * each block's header and passes the same bit reader and output to DecodeStored, DecodeFixed or
 * DecodeDynamic, so a block starts at the bit where the last one stopped and can copy from output
 * of earlier blocks. The two compressed kinds differ only in where their Huffman tables come from,
 * and both finish in DecodeCodes. An error ends the decode and is passed up as the result, with
 * the bytes already written left in place.
 */
#include "engine/kernel/Inflate.h"

#include <cstring>

namespace VMRFILESYSTEM
{
namespace
{

constexpr int MAX_BITS = 15;
constexpr int FAST_BITS = 10; // codes up to this long decode with one table look-up
// Sized for the fixed code, which gives codes to symbols 286 and 287 too; a dynamic block may name
// 286 at most.
constexpr int MAX_LITLEN = 288;
constexpr int MAX_DIST = 32;

// Indexed by symbol - 257. Symbol 266 is entry 9: base 13 with one extra bit, so length 13 or 14.
const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol 10 has base 33 and four extra bits, which covers 33 to 48.
const uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code. Those it leaves
// off the end stay 0.
const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits least-significant first. Peeking past the end of the input yields
// zeros; consuming more bits than the input holds fails, which is how a
// truncated stream is caught without reading past it.
class CBitReader
{
public:
    CBitReader(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    // A refill leaves at least 57 bits while input lasts, far above the 15 that the longest peek
    // here needs.
    uint32_t Peek(uint32_t count)
    {
        if (Bits < count)
            Refill();
        return uint32_t(Buffer & ((uint64_t(1) << count) - 1));
    }
    // Does not refill, so a Peek of at least as many bits must come first. On failure nothing is
    // dropped.
    bool Consume(uint32_t count)
    {
        if (count > Bits)
            return false;
        Buffer >>= count;
        Bits -= count;
        return true;
    }
    // A count of 0 succeeds with value 0, which serves the symbols without extra bits. After a
    // failure the value is padded with zeros and must not be used.
    bool Take(uint32_t count, uint32_t& value)
    {
        value = Peek(count);
        return Consume(count);
    }
    // Drops the rest of the current byte and hands the whole bytes still in
    // the buffer back to the input, for a stored block's raw bytes.
    void AlignToByte()
    {
        // Refill adds whole bytes, so the odd bits are the rest of the byte in use. With 64 bits
        // loaded and a 3-bit header read, 61 remain: 5 are dropped and 7 bytes go back.
        Consume(Bits & 7);
        Pos -= Bits / 8;
        Buffer = 0;
        Bits = 0;
    }
    // This and the two below count from the next unloaded byte, so they fit the stream position
    // only after AlignToByte.
    size_t BytesLeft() const { return Size - Pos; }
    const uint8_t* Cursor() const { return Data + Pos; }
    void Skip(size_t count) { Pos += count; }

private:
    void Refill()
    {
        // Stops when another byte would no longer fit in the 64 bits.
        while (Bits <= 56 && Pos < Size)
        {
            Buffer |= uint64_t(Data[Pos++]) << Bits;
            Bits += 8;
        }
    }

    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
    uint64_t Buffer = 0;
    uint32_t Bits = 0;
};

// A canonical Huffman code: counts per length and symbols in code order for
// the bit-by-bit walk, plus a look-up table for the short codes (entry =
// symbol << 4 | length, 0 = not a short code).
struct SHuffman
{
    uint16_t Count[MAX_BITS + 1];
    // Only as many entries as there are used symbols get written; the counts keep a look-up inside
    // them.
    uint16_t Symbol[MAX_LITLEN];
    uint16_t Fast[1 << FAST_BITS];
};

enum class ECodeKind
{
    CodeLengths, // must be complete
    Symbols,     // may be empty, or a single code of length 1
};

// Huffman codes arrive top bit first while the reader packs bits from the bottom, so table indices
// need the code reversed: 011 of length 3 becomes 110.
uint32_t ReverseBits(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i)
    {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Each length must be at most MAX_BITS, since it indexes Count. On false the table is half built
// and must not be used for decoding.
bool BuildHuffman(SHuffman& h, const uint8_t* lengths, int count, ECodeKind kind)
{
    std::memset(h.Count, 0, sizeof(h.Count));
    std::memset(h.Fast, 0, sizeof(h.Fast));
    for (int s = 0; s < count; ++s)
        ++h.Count[lengths[s]];
    const int used = count - h.Count[0];
    h.Count[0] = 0;
    if (used == 0)
        return true; // every code then fails to decode, which is right for an unused distance table

    // Counts the codes still free at each length. Lengths 1, 2, 2 go 2 - 1 = 1, then 2 - 2 = 0, a
    // complete code; below zero there are more codes than bit patterns.
    int left = 1;
    int longest = 0;
    for (int len = 1; len <= MAX_BITS; ++len)
    {
        left = (left << 1) - h.Count[len];
        if (left < 0)
            return false; // over-subscribed
        if (h.Count[len])
            longest = len;
    }
    if (left > 0 && (kind == ECodeKind::CodeLengths || longest != 1))
        return false; // incomplete

    uint16_t offset[MAX_BITS + 2];
    uint32_t next[MAX_BITS + 1];
    // Finds where each length's symbols start in Symbol and the first code of each length. For
    // lengths 2, 1, 2 the codes start at 0 for length 1 and at binary 10 for length 2, and Symbol
    // becomes 1, 0, 2.
    offset[1] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= MAX_BITS; ++len)
    {
        offset[len + 1] = uint16_t(offset[len] + h.Count[len]);
        next[len] = code;
        code = (code + h.Count[len]) << 1;
    }
    for (int s = 0; s < count; ++s)
    {
        const int len = lengths[s];
        if (!len)
            continue;
        h.Symbol[offset[len]++] = uint16_t(s);
        const uint32_t c = next[len]++;
        // The bits above a short code belong to whatever follows it, so each index ending in that
        // code gets the entry. A 3-bit code reversed to 6 fills 6, 14, 22 and so on, 128 entries
        // in all.
        if (len <= FAST_BITS)
            for (uint32_t i = ReverseBits(c, len); i < (1u << FAST_BITS); i += 1u << len)
                h.Fast[i] = uint16_t(s << 4 | len);
    }
    return true;
}

// The next symbol, or -1 for a truncated stream, -2 for a code not in the table.
int DecodeSymbol(CBitReader& in, const SHuffman& h)
{
    // Near the end of the input these bits may be padding, so a match counts only once Consume
    // confirms that its bits exist.
    const uint32_t bits = in.Peek(MAX_BITS);
    const uint16_t entry = h.Fast[bits & ((1u << FAST_BITS) - 1)];
    if (entry)
        return in.Consume(entry & 15) ? entry >> 4 : -1;
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= MAX_BITS; ++len)
    {
        code |= int(bits >> (len - 1)) & 1;
        const int count = h.Count[len];
        // The codes of one length are consecutive from first. With one code of length 1 and two of
        // length 2, the bits 11 fail at length 1, then give code 3, first 2 and index 1, hence
        // Symbol[2].
        if (code - count < first)
            return in.Consume(uint32_t(len)) ? h.Symbol[index + (code - first)] : -1;
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // Reached with an empty table, or by the unused half of a table with a single code.
    return -2;
}

EInflateResult SymbolError(int symbol)
{
    return symbol == -1 ? EInflateResult::Truncated : EInflateResult::BadSymbol;
}

// Written never exceeds Size: each writer compares with Size - Written before it writes, so that
// subtraction cannot wrap.
struct SOutput
{
    uint8_t* Data;
    size_t Size;
    size_t Written;
};

EInflateResult DecodeStored(CBitReader& in, SOutput& out)
{
    in.AlignToByte();
    if (in.BytesLeft() < 4)
        return EInflateResult::Truncated;
    const uint8_t* p = in.Cursor();
    const uint32_t length = uint32_t(p[0] | p[1] << 8);
    const uint32_t check = uint32_t(p[2] | p[3] << 8);
    in.Skip(4);
    // The second field is the complement of the first: a length of 5 must come with 0xFFFA.
    if ((length ^ 0xFFFFu) != check)
        return EInflateResult::BadStoredLength;
    if (in.BytesLeft() < length)
        return EInflateResult::Truncated;
    if (out.Size - out.Written < length)
        return EInflateResult::OutputFull;
    // An empty stored block is valid, and the destination may then be null, which memcpy does not
    // allow.
    if (length)
        std::memcpy(out.Data + out.Written, in.Cursor(), length);
    out.Written += length;
    in.Skip(length);
    return EInflateResult::Ok;
}

EInflateResult DecodeCodes(CBitReader& in, SOutput& out, const SHuffman& litLen, const SHuffman& dist)
{
    for (;;)
    {
        int symbol = DecodeSymbol(in, litLen);
        if (symbol < 0)
            return SymbolError(symbol);
        if (symbol < 256)
        {
            if (out.Written == out.Size)
                return EInflateResult::OutputFull;
            out.Data[out.Written++] = uint8_t(symbol);
            continue;
        }
        if (symbol == 256)
            return EInflateResult::Ok;
        symbol -= 257;
        // Symbols 286 and 287 have codes in the fixed table but no entry in LENGTH_BASE.
        if (symbol >= 29)
            return EInflateResult::BadSymbol;
        uint32_t extra = 0;
        if (!in.Take(LENGTH_EXTRA[symbol], extra))
            return EInflateResult::Truncated;
        const size_t length = LENGTH_BASE[symbol] + extra;

        symbol = DecodeSymbol(in, dist);
        if (symbol < 0)
            return symbol == -1 ? EInflateResult::Truncated : EInflateResult::BadDistance;
        if (symbol >= 30)
            return EInflateResult::BadDistance;
        if (!in.Take(DIST_EXTRA[symbol], extra))
            return EInflateResult::Truncated;
        const size_t distance = DIST_BASE[symbol] + extra;
        // Keeps the copy's source inside the output already written, which includes earlier
        // blocks.
        if (distance > out.Written)
            return EInflateResult::BadDistance;
        if (out.Size - out.Written < length)
            return EInflateResult::OutputFull;

        uint8_t* to = out.Data + out.Written;
        const uint8_t* from = to - distance;
        // A distance shorter than the length reads bytes that this same copy writes: distance 1
        // and length 5 after an a adds five more. That needs a forward byte loop, as memcpy does
        // not allow overlap.
        if (distance >= length)
            std::memcpy(to, from, length);
        else
            for (size_t i = 0; i < length; ++i) // overlapping: repeats the last distance bytes
                to[i] = from[i];
        out.Written += length;
    }
}

struct SFixedTables
{
    SHuffman LitLen;
    SHuffman Dist;
    // These lengths form complete codes, so the two builds cannot fail and their results are not
    // looked at.
    SFixedTables()
    {
        uint8_t lengths[MAX_LITLEN];
        for (int s = 0; s < MAX_LITLEN; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        BuildHuffman(LitLen, lengths, MAX_LITLEN, ECodeKind::Symbols);
        // All 32 distance codes take part in the code; 30 and 31 are refused when met.
        std::memset(lengths, 5, MAX_DIST);
        BuildHuffman(Dist, lengths, MAX_DIST, ECodeKind::Symbols);
    }
};

EInflateResult DecodeFixed(CBitReader& in, SOutput& out)
{
    // Built when the first fixed block is met and shared by later calls; the language makes this
    // initialisation happen once even across threads.
    static const SFixedTables tables;
    return DecodeCodes(in, out, tables.LitLen, tables.Dist);
}

EInflateResult DecodeDynamic(CBitReader& in, SOutput& out)
{
    uint32_t litCount = 0;
    uint32_t distCount = 0;
    uint32_t codeCount = 0;
    if (!in.Take(5, litCount) || !in.Take(5, distCount) || !in.Take(4, codeCount))
        return EInflateResult::Truncated;
    litCount += 257;
    distCount += 1;
    codeCount += 4;
    if (litCount > 286 || distCount > 30)
        return EInflateResult::BadCodeTable;

    // One array holds the literal and the distance lengths in a row, because a repeat may run from
    // the first set into the second.
    uint8_t lengths[MAX_LITLEN + MAX_DIST] = {};
    for (uint32_t i = 0; i < codeCount; ++i)
    {
        uint32_t len = 0;
        if (!in.Take(3, len))
            return EInflateResult::Truncated;
        lengths[CODE_LENGTH_ORDER[i]] = uint8_t(len);
    }
    SHuffman lengthCode;
    if (!BuildHuffman(lengthCode, lengths, 19, ECodeKind::CodeLengths))
        return EInflateResult::BadCodeTable;

    // The lengths of the code-length code sit in the first 19 entries. They are in lengthCode by
    // now, and total is at least 258, so the loop overwrites them all.
    const uint32_t total = litCount + distCount;
    uint32_t index = 0;
    while (index < total)
    {
        const int symbol = DecodeSymbol(in, lengthCode);
        if (symbol < 0)
            return symbol == -1 ? EInflateResult::Truncated : EInflateResult::BadCodeTable;
        if (symbol < 16)
        {
            lengths[index++] = uint8_t(symbol);
            continue;
        }
        uint8_t repeated = 0;
        uint32_t times = 0;
        bool ok = false;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
        // writes 11 to 138 zeros.
        if (symbol == 16)
        {
            if (index == 0)
                return EInflateResult::BadCodeTable; // nothing to repeat
            repeated = lengths[index - 1];
            ok = in.Take(2, times);
            times += 3;
        }
        else if (symbol == 17)
        {
            ok = in.Take(3, times);
            times += 3;
        }
        else
        {
            ok = in.Take(7, times);
            times += 11;
        }
        if (!ok)
            return EInflateResult::Truncated;
        // Checked before the fill, so a long repeat cannot run past the lengths the header
        // announced.
        if (index + times > total)
            return EInflateResult::BadCodeTable;
        std::memset(lengths + index, repeated, times);
        index += times;
    }
    if (lengths[256] == 0)
        return EInflateResult::BadCodeTable; // a block that could never end

    SHuffman litLen;
    SHuffman dist;
    // A distance set of zeros alone is accepted; the block then fails only if it uses a length
    // symbol.
    if (!BuildHuffman(litLen, lengths, int(litCount), ECodeKind::Symbols) ||
        !BuildHuffman(dist, lengths + litCount, int(distCount), ECodeKind::Symbols))
        return EInflateResult::BadCodeTable;
    return DecodeCodes(in, out, litLen, dist);
}

} // namespace

EInflateResult Inflate(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize,
                       size_t* outWritten)
{
    // A null source counts as empty and ends as Truncated. A null destination has no room, so only
    // a stream that produces nothing can succeed.
    CBitReader in(source, source ? sourceSize : 0);
    SOutput out{destination, destination ? destinationSize : 0, 0};
    EInflateResult result = EInflateResult::Ok;
    for (;;)
    {
        uint32_t last = 0;
        uint32_t kind = 0;
        if (!in.Take(1, last) || !in.Take(2, kind))
        {
            result = EInflateResult::Truncated;
            break;
        }
        if (kind == 0)
            result = DecodeStored(in, out);
        else if (kind == 1)
            result = DecodeFixed(in, out);
        else if (kind == 2)
            result = DecodeDynamic(in, out);
        else
            result = EInflateResult::BadBlockType;
        // Input after the final block is left unread and is no error.
        if (result != EInflateResult::Ok || last)
            break;
    }
    if (outWritten)
        *outWritten = out.Written;
    return result;
}

} // namespace VMRFILESYSTEM
