/*
 * Finds a name with a wanted 32-bit hash by extending a prefix with letters and digits. Each hash
 * step can be undone, so FindNameWithHash searches from both ends: it stores the states that lead
 * to the target through every back half, then runs front halves on from the prefix until one hits
 * a stored state. ForEachTail supplies the candidates for both sides.
 */
#include "tools/NameHashSearch.h"

#include "tools/ModelWriter.h"

#include <unordered_map>

namespace zvtools
{
namespace
{

const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// One step of the hash: rotate left by 7, then add the character as a signed byte. It must match
// how ModelNameHash takes in a character, or the names found will not have the target hash.
uint32_t Forward(uint32_t h, char c)
{
    return ((h << 7) | (h >> 25)) + uint32_t(int32_t(static_cast<int8_t>(c)));
}

// Exact inverse of Forward, in reverse order: subtract, then rotate right by 7. From 1, 'A' (65)
// gives 128 + 65 = 193; back from 193 it gives 128, then 1.
uint32_t Backward(uint32_t h, char c)
{
    const uint32_t before = h - uint32_t(int32_t(static_cast<int8_t>(c)));
    return (before >> 7) | (before << 25);
}

// Every tail of the length over the alphabet, in its order.
template <class Visit> void ForEachTail(size_t length, Visit visit)
{
    std::string tail(length, ALPHABET[0]);
    std::size_t index[8] = {};
    while (true)
    {
        visit(tail);
        size_t i = length;
        while (i > 0)
        {
            --i;
            if (++index[i] < ALPHABET.size())
            {
                tail[i] = ALPHABET[index[i]];
                break;
            }
            index[i] = 0;
            tail[i] = ALPHABET[0];
            if (i == 0)
                return;
        }
        if (length == 0)
            return;
    }
}

} // namespace

std::string FindNameWithHash(const std::string& prefix, uint32_t target)
{
    const uint32_t start = ModelNameHash(prefix);
    if (start == target)
        return prefix;
    // Meet in the middle: the front half of the tail hashed on from the
    // prefix, the back half undone from the target.
    for (size_t length = 1; length <= 6; ++length)
    {
        const size_t front = length / 2, back = length - front;
        std::unordered_map<uint32_t, std::string> ends;
        ForEachTail(back,
                    [&](const std::string& tail)
                    {
                        uint32_t h = target;
                        // The last character was hashed last, so it has to be undone first.
                        for (size_t i = tail.size(); i-- > 0;)
                            h = Backward(h, tail[i]);
                        // emplace keeps the earliest tail when two lead to the same state, which
                        // fixes which name wins.
                        ends.emplace(h, tail);
                    });
        std::string found;
        ForEachTail(front,
                    [&](const std::string& head)
                    {
                        // ForEachTail cannot be stopped early, so the visits after a hit do
                        // nothing.
                        if (!found.empty())
                            return;
                        uint32_t h = start;
                        for (char c : head)
                            h = Forward(h, c);
                        if (auto it = ends.find(h); it != ends.end())
                            found = prefix + head + it->second;
                    });
        if (!found.empty())
            return found;
    }
    return {};
}

} // namespace zvtools
