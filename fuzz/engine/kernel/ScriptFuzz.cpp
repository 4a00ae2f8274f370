// The script host running a data script with the registration table bound
// (its functions as no-ops, as the catalogue runs most scripts, or the
// program's own), then the typed getters the loaders use. The instruction
// budget of the fuzz binaries ends a script that never stops.
#include "engine/kernel/Script.h"
#include "fuzz/support/FuzzSupport.h"

#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("values",
              std::string("\x01"
                          "Name = \"Falcon\"\nSpeed = 212.5\nGears = 6\nFlag = true\n"
                          "Pos = {1.5, -2, 3}\n"
                          "Driver = { {Name = \"Ann\", CpuLevel = 0.5}, {Name = \"Bo\", CpuLevel = 0.75} }\n"
                          "Colour = \"0xFF8000\"\nLast = Speed * 2 .. \"km\"\n"));
    seeds.Add("loops", std::string(1, '\0') + "t = {}\nfor i = 1, 10 do t[i] = math.floor(i / 3) end\n"
                                              "while Gears do Gears = nil end\nrepeat Speed = 1 until Speed\n"
                                              "IncludeScript('Shared\\\\CarCommon')\n");
    int n = 0;
    for (const auto& path : SampleFiles("", {".def"}))
    {
        std::vector<uint8_t> bytes = ReadBytes(path);
        bytes.insert(bytes.begin(), uint8_t(n & 1));
        seeds.Add("sample-" + std::to_string(n++), bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte: bit 0 binds the program's functions, bit 1 runs the
    // script in a Lua thread of the state.
    if (size < 1)
        return 0;
    zvfuzz::Run run;
    CScript script((data[0] & 1) != 0);
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (data[0] & 2)
        script.RunBufferInThread(text, size - 1);
    else
        script.RunBuffer(text, size - 1);
    float f = 0, v[3] = {};
    int32_t i = 0;
    bool b = false;
    char small[4] = {}, big[256] = {};
    script.GetString("Name", small, sizeof small);
    script.GetString("Name", big, sizeof big, 1, "Driver");
    script.GetFloat("CpuLevel", f, 2, "Driver");
    script.GetFloat("Speed", f);
    script.GetInt("Gears", i);
    script.GetInt("Index", i, 0, "Texture");
    script.GetBool("Flag", b);
    script.GetVector3("Pos", v);
    script.GetVector3("Pos", v, 1, "Driver");
    script.GetString("Last", big, sizeof big);
    return 0;
}
