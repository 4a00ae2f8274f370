// The kernel's data-file loader: a plain file, or an enciphered one (TEA
// blocks and the trailer that carries the key and the plain length).
#include "engine/kernel/Kernel.h"
#include "fuzz/support/FuzzSupport.h"
#include "tools/DataFileWriter.h"

#include <cstring>
#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const uint32_t key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    const std::string texts[] = {"", "Lap", "CarName = 'Falcon'\nPrice = 1000\n",
                                 std::string(45, 'z') + "\nGears = 6\n"};
    int n = 0;
    for (const std::string& t : texts)
    {
        const std::vector<uint8_t> plain(t.begin(), t.end());
        seeds.Add("enciphered-" + std::to_string(n++),
                  zvtools::WriteEncipheredDataFile(plain, key, VMRKERNEL::DATA_TRAILER_CHECK));
    }
    n = 0;
    for (const auto& path : SampleFiles("Scripts", {".def"}))
    {
        if (n == 4)
            break;
        const std::vector<uint8_t> plain = ReadBytes(path);
        seeds.Add("sample-plain-" + std::to_string(n), plain);
        seeds.Add("sample-enciphered-" + std::to_string(n++),
                  zvtools::WriteEncipheredDataFile(plain, key, VMRKERNEL::DATA_TRAILER_CHECK));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static VMRKERNEL::CKernelPC* kernel = new VMRKERNEL::CKernelPC;
    static const std::string path = (zvfuzz::WorkFolder() / "data.def").string();
    zvfuzz::WriteFile(path, data, size);
    void* buffer = nullptr;
    uint32_t length = 0;
    if (kernel->LoadFile(path.c_str(), &buffer, &length))
    {
        // Every byte the loader says it holds, read once.
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum ^= static_cast<const uint8_t*>(buffer)[i];
        (void)sum;
        if (length > size)
            __builtin_trap(); // more than the file held
        kernel->ReleaseBuffer(buffer);
    }
    return 0;
}
