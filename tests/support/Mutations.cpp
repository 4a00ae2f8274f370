/*
 * Turns one valid input into a run of altered ones for feeding to parsers: special words over the
 * header, truncations, trailing garbage, then random edits, in that order. The random parts draw
 * from one generator seeded by the plan, so the same input and plan give the same run again. A
 * mutant can equal the valid input, for instance where a word already held the value written, so
 * feed cannot count on a rejection.
 */
#include "support/Mutations.h"

#include <algorithm>
#include <random>

namespace zvtest
{

// Edge values: zero, a full byte, the largest signed word, all ones (-1 when signed) and the
// lowest signed word.
const uint32_t SPECIAL_WORDS[5] = {0u, 0xFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u};

void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Bytes past the end are dropped, so a word at the last byte writes one byte and the size
    // never changes.
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

void PutBE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        bytes[offset + i] = uint8_t(value >> (8 * (3 - i)));
}

namespace
{
std::string Hex(uint64_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Runs at least once, so that zero gives "0x0".
    do
    {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + s;
}

// One random edit; returns its description.
std::string RandomEdit(std::vector<uint8_t>& b, std::mt19937& rng)
{
    // An earlier cut to 0 can leave nothing, and rng() % 0 below would be undefined.
    if (b.empty())
    {
        b.push_back(uint8_t(rng()));
        return "grow";
    }
    const size_t at = rng() % b.size();
    switch (rng() % 6)
    {
    case 0:
    {
        // 1 to 255, never 0, so the byte does change.
        const uint8_t mask = uint8_t(1 + rng() % 255);
        b[at] ^= mask;
        return "xor@" + std::to_string(at) + "=" + Hex(mask);
    }
    case 1:
        b[at] = (rng() & 1) ? 0xFF : 0x00;
        return "byte@" + std::to_string(at) + "=" + Hex(b[at]);
    case 2:
    case 3:
    {
        // Half the time rounded down to a multiple of four, as 10 to 8, to hit aligned fields.
        const size_t word = (rng() & 1) ? at & ~size_t(3) : at;
        const uint32_t v = SPECIAL_WORDS[rng() % 5];
        if (rng() & 1)
            PutLE32(b, word, v);
        else
            PutBE32(b, word, v);
        return "word@" + std::to_string(word) + "=" + Hex(v);
    }
    case 4:
    {
        b.resize(at);
        return "cut@" + std::to_string(at);
    }
    default:
    {
        const size_t n = 1 + rng() % 64;
        for (size_t i = 0; i < n; ++i)
            b.push_back(uint8_t(rng()));
        return "append" + std::to_string(n);
    }
    }
}
} // namespace

void ForEachMutant(const std::vector<uint8_t>& valid, const SMutationPlan& plan,
                   const std::function<void(const SMutant&)>& feed)
{
    // Reused for each mutant: feed must copy what it wants to keep.
    SMutant m;
    const size_t header = std::min(plan.HeaderBytes, valid.size());
    // Whole words only: a 10-byte header gives offsets 0 and 4, ten mutants each.
    for (size_t at = 0; at + 4 <= header; at += 4)
        for (uint32_t v : SPECIAL_WORDS)
            for (int bigEndian = 0; bigEndian < 2; ++bigEndian)
            {
                m.Bytes = valid;
                if (bigEndian)
                    PutBE32(m.Bytes, at, v);
                else
                    PutLE32(m.Bytes, at, v);
                m.Label = std::string(bigEndian ? "be" : "le") + "word@" + std::to_string(at) + "=" + Hex(v);
                feed(m);
            }

    std::mt19937 rng(plan.Seed);
    std::vector<size_t> cuts;
    if (valid.size() <= plan.AllTruncationsUpTo)
    {
        for (size_t n = 0; n < valid.size(); ++n)
            cuts.push_back(n);
    }
    else
    {
        // Longer inputs get every cut below 128 bytes, then random ones from there on, then the
        // loss of just the last byte. Cuts may repeat.
        const size_t head = std::min<size_t>(128, valid.size());
        for (size_t n = 0; n < head; ++n)
            cuts.push_back(n);
        for (size_t i = 0; i < plan.SampledTruncations && head < valid.size(); ++i)
            cuts.push_back(head + rng() % (valid.size() - head));
        if (!valid.empty())
            cuts.push_back(valid.size() - 1);
    }
    for (size_t n : cuts)
    {
        m.Bytes.assign(valid.begin(), valid.begin() + std::ptrdiff_t(n));
        m.Label = "truncated@" + std::to_string(n);
        feed(m);
    }

    for (size_t n : {size_t(1), size_t(7), size_t(64), size_t(4096)})
    {
        m.Bytes = valid;
        for (size_t i = 0; i < n; ++i)
            m.Bytes.push_back(uint8_t(rng()));
        m.Label = "garbage+" + std::to_string(n);
        feed(m);
    }

    for (size_t i = 0; i < plan.RandomCount; ++i)
    {
        m.Bytes = valid;
        m.Label = "seed" + std::to_string(plan.Seed) + "#" + std::to_string(i) + ":";
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e)
            m.Label += " " + RandomEdit(m.Bytes, rng);
        feed(m);
    }
}

void ForEachTextMutant(const std::string& valid, const SMutationPlan& plan,
                       const std::function<void(const std::string& label, const std::string& text)>& feed)
{
    const std::vector<uint8_t> bytes(valid.begin(), valid.end());
    // The copies go by length, so NUL bytes in a mutant reach feed.
    ForEachMutant(bytes, plan,
                  [&](const SMutant& m) { feed(m.Label, std::string(m.Bytes.begin(), m.Bytes.end())); });
}

} // namespace zvtest
