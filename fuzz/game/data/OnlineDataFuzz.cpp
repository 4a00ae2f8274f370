// "online.dat": the enciphered bytes read from a file into the fixed block.
#include "fuzz/support/FuzzSupport.h"
#include "game/data/OnlineData.h"
#include "tools/OnlineDataWriter.h"

#include <string>
#include <vector>

// Writes the input to a work file and reads it back into a zeroed block, trapping if the reader
// reports more bytes than the block holds. The seeds hold a patterned block, a zero block and one
// of ten bytes.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    std::vector<uint8_t> plain(ONLINE_DATA_SIZE);
    // The product is cut to a byte, so index 86 would give 258, stored as 2.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 3);
    seeds.Add("full.dat", zvtools::WriteOnlineDataFile(plain));
    seeds.Add("zero.dat", zvtools::WriteOnlineDataFile(std::vector<uint8_t>(ONLINE_DATA_SIZE)));
    seeds.Add("short.dat",
              zvtools::WriteOnlineDataFile(std::vector<uint8_t>(plain.begin(), plain.begin() + 10)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = (zvfuzz::WorkFolder() / "online.dat").string();
    zvfuzz::WriteFile(path, data, size);
    uint8_t block[ONLINE_DATA_SIZE] = {};
    if (ReadOnlineData(path, block) > ONLINE_DATA_SIZE)
        __builtin_trap();
    return 0;
}
