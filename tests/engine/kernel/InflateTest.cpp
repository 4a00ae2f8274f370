/*
 * The decoder is run on deflate streams written from generated data and on small streams assembled
 * bit by bit. Good streams must reproduce their data, while short destinations, cut inputs and
 * malformed headers must each end in a particular error. The cases go through Decode, which gives
 * the decoder buffers of exact size and returns the result together with the bytes written.
 * Randomly damaged streams are held only to the memory bounds, since their result cannot be
 * predicted.
 */
#include "engine/kernel/Inflate.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using VMRFILESYSTEM::EInflateResult;
using VMRFILESYSTEM::Inflate;
using zvtools::DeflateBitWriter;
using zvtools::DeflateBlocks;

namespace
{

// The sequence of mt19937 is fixed by the standard, so a seed names the same bytes on each run.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out)
        b = uint8_t(rng());
    return out;
}

// Text-like data from a vocabulary of made-up words, with runs of one byte,
// a little noise and copies from far back, so that literals, matches of
// every length and distances near and far all occur.
std::vector<uint8_t> CompressibleBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> words(300);
    for (std::string& w : words)
    {
        // Words have 2 to 9 letters and end in a separator, which is a newline about one time in
        // eight.
        for (uint32_t n = 2 + rng() % 8; n > 0; --n)
            w.push_back(char('a' + rng() % 26));
        w.push_back(rng() % 8 == 0 ? '\n' : ' ');
    }
    std::vector<uint8_t> out;
    while (out.size() < size)
    {
        // Out of 64 picks, 0 to 59 add a word, 60 a run of one byte, 61 noise and 62 a distant
        // copy. A pick of 63, or 62 before 40000 bytes exist, adds nothing and the loop draws
        // again.
        const uint32_t pick = rng() % 64;
        if (pick < 60)
            for (char c : words[rng() % words.size()])
                if (out.size() < size)
                    out.push_back(uint8_t(c));
        // The run is cut to the space left. The other branches check the size before each byte, so
        // the result has exactly the size asked for.
        if (pick == 60)
            out.insert(out.end(), std::min<size_t>(size - out.size(), rng() % 300), uint8_t(rng()));
        else if (pick == 61)
            for (uint32_t n = rng() % 40; n > 0 && out.size() < size; --n)
                out.push_back(uint8_t(rng()));
        else if (pick == 62 && out.size() > 40000)
        {
            // The source lies 30000 to 31999 bytes back, just inside deflate's window of 32768.
            // The check for more than 40000 bytes keeps the subtraction from going below zero.
            const size_t from = out.size() - 30000 - rng() % 2000;
            for (size_t i = 0; i < 200 && out.size() < size; ++i)
                out.push_back(out[from + i]);
        }
    }
    return out;
}

struct SDecoded
{
    EInflateResult Result;
    std::vector<uint8_t> Bytes;
};

// Decodes from an input of exactly its size into a destination of exactly
// the given size, so that any step past either is caught by the sanitiser.
SDecoded Decode(const std::vector<uint8_t>& stream, size_t destinationSize)
{
    // A separate copy has its own allocation, so spare capacity in the caller's vector cannot hide
    // a read past the end.
    const std::vector<uint8_t> input(stream);
    std::vector<uint8_t> out(destinationSize);
    size_t written = 0;
    const EInflateResult r = Inflate(input.data(), input.size(), out.data(), out.size(), &written);
    EXPECT_LE(written, destinationSize);
    // Cutting to the written count, also after an error, lets callers compare the part that was
    // decoded before the failure.
    out.resize(written);
    return {r, out};
}

// In deflate's first byte, bit 0 marks the final block and bits 1 and 2 hold the kind. For example
// 0x05 gives (5 >> 1) & 3 = 2, a dynamic block. An empty stream gives -1.
int FirstBlockKind(const std::vector<uint8_t>& stream)
{
    return stream.empty() ? -1 : (stream[0] >> 1) & 3;
}

} // namespace

TEST(Inflate, AgreesWithZlib)
{
    // 65536 + 17 is more than one stored block can hold (65535), and 300000 goes far beyond the
    // 32768-byte window.
    const size_t sizes[] = {0, 1, 100, 4096, 65536 + 17, 300000};
    const struct
    {
        DeflateBlocks Blocks;
        int Kind;
    } kinds[] = {{DeflateBlocks::Stored, 0}, {DeflateBlocks::Fixed, 1}, {DeflateBlocks::Dynamic, 2}};
    for (size_t size : sizes)
        for (bool compressible : {true, false})
            for (const auto& kind : kinds)
            {
                const std::vector<uint8_t> data = compressible ? CompressibleBytes(size, uint32_t(size))
                                                               : RandomBytes(size, uint32_t(size));
                const std::vector<uint8_t> stream = zvtools::DeflateRaw(data, kind.Blocks);
                ASSERT_FALSE(stream.empty());
                const std::string what = std::to_string(size) + (compressible ? " compressible" : " random") +
                                         " kind " + std::to_string(kind.Kind);
                // zlib keeps the asked kind except for random data, which it stores, and
                // tiny inputs, where dynamic codes do not pay.
                if (size >= 1000 && compressible)
                {
                    EXPECT_EQ(FirstBlockKind(stream), kind.Kind) << what;
                }
                // The destination has no spare byte, so the decoder must still read the end of the
                // block after the output is full and report Ok rather than OutputFull.
                const SDecoded d = Decode(stream, data.size());
                EXPECT_EQ(d.Result, EInflateResult::Ok) << what;
                EXPECT_TRUE(d.Bytes == data) << what;
            }
}

TEST(Inflate, OutputIsBoundedByTheDestination)
{
    const std::vector<uint8_t> data = CompressibleBytes(5000, 7);
    for (DeflateBlocks blocks : {DeflateBlocks::Stored, DeflateBlocks::Fixed, DeflateBlocks::Dynamic})
    {
        const std::vector<uint8_t> stream = zvtools::DeflateRaw(data, blocks);
        // The last size is short by a single byte, which catches a bounds check that is off by
        // one.
        for (size_t size : {size_t(0), size_t(1), data.size() / 2, data.size() - 1})
        {
            const SDecoded d = Decode(stream, size);
            EXPECT_EQ(d.Result, EInflateResult::OutputFull) << size;
            EXPECT_TRUE(std::equal(d.Bytes.begin(), d.Bytes.end(), data.begin())) << size;
        }
    }
}

TEST(Inflate, TruncatedStreamsFail)
{
    for (DeflateBlocks blocks : {DeflateBlocks::Stored, DeflateBlocks::Fixed, DeflateBlocks::Dynamic})
    {
        const std::vector<uint8_t> data = CompressibleBytes(3000, 11);
        const std::vector<uint8_t> stream = zvtools::DeflateRaw(data, blocks);
        // Each proper prefix is tried, from no input to all but the last byte. The destination is
        // large enough for the data, so running out of input is the failure that remains, even
        // when the missing bits come after the last data byte.
        for (size_t cut = 0; cut < stream.size(); ++cut)
        {
            const std::vector<uint8_t> prefix(stream.begin(), stream.begin() + long(cut));
            EXPECT_EQ(Decode(prefix, data.size()).Result, EInflateResult::Truncated) << cut;
        }
    }
}

namespace
{

// The fixed code of a literal/length symbol.
void PutFixedSymbol(DeflateBitWriter& w, int symbol)
{
    // The symbol ranges have codes of 8, 9, 7 and 8 bits. 'a' (97) becomes 0x30 + 0x61 = 0x91 in 8
    // bits, and 256, the end of the block, becomes seven zero bits.
    if (symbol < 144)
        w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256)
        w.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.PutCode(symbol - 256, 7);
    else
        w.PutCode(0xC0 + symbol - 280, 8);
}

std::vector<uint8_t> FixedBlock(const std::vector<int>& symbolsAndDistances)
{
    // Pairs: a symbol >= 257 is followed by its 5-bit distance code (no extra bits used).
    DeflateBitWriter w;
    // The two header fields are the final flag and kind 1, fixed codes. An end-of-block symbol is
    // not added, so a stream without 256 in its list runs out of input.
    w.Put(1, 1);
    w.Put(1, 2);
    for (size_t i = 0; i < symbolsAndDistances.size(); ++i)
    {
        const int s = symbolsAndDistances[i];
        PutFixedSymbol(w, s);
        // {'a', 'b', 257, 2} writes two literals, then a match of length 3 with distance code 2,
        // which means distance 3. A length symbol at the end of the list is written without a
        // distance, as the 286 case needs.
        if (s > 256 && i + 1 < symbolsAndDistances.size())
            w.PutCode(uint32_t(symbolsAndDistances[++i]), 5);
    }
    return w.Finish();
}

// The header of a dynamic block, with code-length code lengths given in
// the transmitted order; the code-length symbols then follow as given
// (code, length, extra value, extra bits).
struct SCodeLengthSymbol
{
    // The bits to write for the symbol, not its number. With symbol 18 on code 1, {1, 1, 127, 7}
    // means a run of 11 + 127 = 138 zero lengths.
    uint32_t Code;
    int Length;
    uint32_t Extra;
    int ExtraBits;
};
// hlit and hdist are the raw header fields, to which deflate adds 257 and 1, so 0 and 0 announce
// 258 code lengths. At least four code-length lengths are needed, because their count is written
// minus 4. Nothing follows the tables, so these streams are meant to fail while the tables are
// read.
std::vector<uint8_t> DynamicBlock(uint32_t hlit, uint32_t hdist,
                                  const std::vector<uint32_t>& codeLengthLengths,
                                  const std::vector<SCodeLengthSymbol>& symbols, int repeat = 1)
{
    DeflateBitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(hlit, 5);
    w.Put(hdist, 5);
    w.Put(uint32_t(codeLengthLengths.size() - 4), 4);
    for (uint32_t l : codeLengthLengths)
        w.Put(l, 3);
    for (int r = 0; r < repeat; ++r)
        for (const SCodeLengthSymbol& s : symbols)
        {
            w.PutCode(s.Code, s.Length);
            w.Put(s.Extra, s.ExtraBits);
        }
    return w.Finish();
}

// Code-length code lengths for the transmitted order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15,
// giving length 1 to the two named symbols (the lower symbol gets code 0).
std::vector<uint32_t> TwoSymbolLengths(int a, int b)
{
    // Two codes of length 1 use up the code space exactly, so this code is complete and an error
    // must come from what follows it. For symbols 1 and 18 the ones land at positions 17 and 2.
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint32_t> lengths(19, 0);
    for (int i = 0; i < 19; ++i)
        if (order[i] == a || order[i] == b)
            lengths[size_t(i)] = 1;
    return lengths;
}

} // namespace

TEST(Inflate, CorruptStreamsEndInErrors)
{
    // Symbols 1 and 18 of the code-length code: 1 -> code 0, 18 -> code 1.
    const SCodeLengthSymbol one{0, 1, 0, 0};
    const SCodeLengthSymbol zeros138{1, 1, 127, 7};
    const std::vector<uint32_t> oneAnd18 = TwoSymbolLengths(1, 18);
    const std::vector<uint32_t> oneAnd16 = TwoSymbolLengths(1, 16);
    // 0x07 sets the final flag and the reserved kind 3. The good stored block has length 0x0001
    // and complement 0xFFFE. {257, 0} copies from distance 1 with nothing written, and {'a', 'b',
    // 257, 2} reaches back 3 with two bytes written. In the dynamic cases 258 lengths are
    // expected: two runs of 138 make 276, too many, while 1 + 1 + 138 + 118 fills them exactly but
    // leaves symbol 256 without a code.
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Stream;
        EInflateResult Expected;
    } cases[] = {
        {"empty input", {}, EInflateResult::Truncated},
        {"reserved block kind", {0x07}, EInflateResult::BadBlockType},
        {"reserved kind after a good block",
         {0x00, 0x01, 0x00, 0xFE, 0xFF, 'a', 0x07},
         EInflateResult::BadBlockType},
        {"stored length and complement differ",
         {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'},
         EInflateResult::BadStoredLength},
        {"stored length past the input", {0x01, 0x10, 0x00, 0xEF, 0xFF, 'a', 'b'}, EInflateResult::Truncated},
        {"distance before the start", FixedBlock({257, 0}), EInflateResult::BadDistance},
        {"distance one past what was written", FixedBlock({'a', 'b', 257, 2}), EInflateResult::BadDistance},
        {"distance code 30", FixedBlock({'a', 257, 30}), EInflateResult::BadDistance},
        {"length symbol 286", FixedBlock({'a', 286}), EInflateResult::BadSymbol},
        {"no end of block", FixedBlock({'a', 'b'}), EInflateResult::Truncated},
        {"too many length codes", DynamicBlock(30, 0, std::vector<uint32_t>(19, 2), {}),
         EInflateResult::BadCodeTable},
        {"over-subscribed code-length code", DynamicBlock(0, 0, std::vector<uint32_t>(19, 1), {}),
         EInflateResult::BadCodeTable},
        {"incomplete code-length code", DynamicBlock(0, 0, {0, 0, 0, 1}, {}), EInflateResult::BadCodeTable},
        {"over-subscribed literal code", DynamicBlock(0, 0, oneAnd18, {one}, 258),
         EInflateResult::BadCodeTable},
        {"repeat with nothing before", DynamicBlock(0, 0, oneAnd16, {{1, 1, 0, 2}}),
         EInflateResult::BadCodeTable},
        {"zero run past the end", DynamicBlock(0, 0, oneAnd18, {zeros138, zeros138}),
         EInflateResult::BadCodeTable},
        {"no end-of-block code", DynamicBlock(0, 0, oneAnd18, {one, one, zeros138, {1, 1, 107, 7}}),
         EInflateResult::BadCodeTable},
    };
    for (const auto& c : cases)
    {
        // 64 bytes is more than these streams can produce, so a full destination does not hide the
        // expected error.
        const SDecoded d = Decode(c.Stream, 64);
        EXPECT_EQ(d.Result, c.Expected) << c.Name;
    }
    // The good part before a fault stays in the destination.
    const SDecoded d = Decode(FixedBlock({'a', 'b', 257, 2}), 64);
    EXPECT_EQ(std::string(d.Bytes.begin(), d.Bytes.end()), "ab");
}

TEST(Inflate, DamagedStreamsStayInBounds)
{
    // Random damage to good streams of each kind: whatever comes out, the
    // decoder keeps to its input and destination (the sanitisers watch).
    std::mt19937 rng(1234);
    for (DeflateBlocks blocks : {DeflateBlocks::Stored, DeflateBlocks::Fixed, DeflateBlocks::Dynamic})
    {
        const std::vector<uint8_t> data = CompressibleBytes(2000, 5);
        const std::vector<uint8_t> stream = zvtools::DeflateRaw(data, blocks);
        for (int round = 0; round < 1500; ++round)
        {
            std::vector<uint8_t> damaged = stream;
            // Flips can cancel each other or change just a literal, so a damaged stream may still
            // decode. That is why the result is not compared with anything.
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
            if (rng() % 4 == 0)
                damaged.resize(rng() % damaged.size());
            // The destination has 1900 to 2099 bytes for 2000 bytes of data, so it is sometimes
            // too small and sometimes larger than needed.
            Decode(damaged, data.size() - 100 + rng() % 200);
        }
    }
}
