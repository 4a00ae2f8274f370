// Pack entries are unpacked at open time on loader threads: the decoder's
// speed against zlib's own, on text-like data and on data that only stores.
#include "engine/kernel/Inflate.h"
#include "tools/PackWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// Strings together words drawn from a fixed list of 400, each 2 to 9 letters and a space, so
// sequences recur as in text. The fixed seed gives the same bytes in each run.
std::vector<uint8_t> TextLike(size_t size)
{
    std::mt19937 rng(42);
    std::vector<std::string> words(400);
    for (std::string& w : words)
    {
        for (uint32_t n = 2 + rng() % 8; n > 0; --n)
            w.push_back(char('a' + rng() % 26));
        w.push_back(' ');
    }
    std::vector<uint8_t> out;
    while (out.size() < size)
        for (char c : words[rng() % words.size()])
            out.push_back(uint8_t(c));
    // The loop adds whole words and can overshoot by up to 9 bytes; this cuts the result to the
    // exact size.
    out.resize(size);
    return out;
}

std::vector<uint8_t> Random(size_t size)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out)
        b = uint8_t(rng());
    return out;
}

// Built on the first call and kept. Entries 0 and 1 hold equal text, since the seed is the same,
// so dynamic and fixed codes are compared on the same data.
const std::vector<uint8_t>& Input(int which)
{
    static const std::vector<uint8_t> inputs[] = {TextLike(1 << 20), TextLike(1 << 20), Random(1 << 20)};
    return inputs[which];
}

// Entry i packs Input(i), so both tables must keep the same order. The benchmarks call this before
// their loops, which keeps the packing out of the timing.
const std::vector<uint8_t>& Stream(int which)
{
    static const std::vector<uint8_t> streams[] = {
        zvtools::DeflateRaw(Input(0), zvtools::DeflateBlocks::Dynamic),
        zvtools::DeflateRaw(Input(1), zvtools::DeflateBlocks::Fixed),
        zvtools::DeflateRaw(Input(2), zvtools::DeflateBlocks::Stored),
    };
    return streams[which];
}

void BM_Inflate(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::vector<uint8_t>& stream = Stream(which);
    std::vector<uint8_t> out(Input(which).size());
    for (auto _ : state)
    {
        size_t written = 0;
        VMRFILESYSTEM::Inflate(stream.data(), stream.size(), out.data(), out.size(), &written);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts unpacked bytes, so the rates of streams with different packed sizes can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::vector<uint8_t>& stream = Stream(which);
    std::vector<uint8_t> out(Input(which).size());
    for (auto _ : state)
    {
        z_stream z{};
        // Negative window bits mean raw deflate without a zlib header, here with a window of 2^15
        // bytes. Set-up and inflateEnd are part of the timed work.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(stream.data());
        z.avail_in = uInt(stream.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // One call can finish the stream because out has room for all of the unpacked data.
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

} // namespace

// 0: dynamic codes on text, 1: fixed codes on text, 2: stored blocks.
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Arg(2);
