// The settings step: the data folder's default "config.ini" and the user's
// copy read through the INI reader, the copy remade when it is old, the
// language and input tuning taken from it. Bit 0 of the first byte: the
// input is the user's copy (else the default file); the other file is a
// valid one.
#include "engine/kernel/InputManager.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/data/Settings.h"

#include <string>

namespace
{
const std::string VALID = "[General]\r\nVersion=1100\r\nLanguage=3\r\n\r\n[Input]\r\n"
                          "axis_0=3000\r\nlinearity_axis_0=16384\r\nff_max=20000\r\n";
}

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (char which : {'\0', '\1'})
    {
        seeds.Add(std::string("valid-") + char('0' + which), std::string(1, which) + VALID);
        seeds.Add(std::string("old-") + char('0' + which),
                  std::string(1, which) + "[General]\nVersion=1000\nLanguage=9\n[Input]\nff_max=-1\n");
        std::vector<uint8_t> sample = ReadBytes(SourceDir() / "content" / "sample" / "config.ini");
        sample.insert(sample.begin(), uint8_t(which));
        seeds.Add(std::string("sample-") + char('0' + which), sample);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zvfuzz::Run run;
    static CInputManager* input = new CInputManager;
    static const std::string dataFolder = (zvfuzz::WorkFolder() / "data").string();
    static const std::string userFolder = (zvfuzz::WorkFolder() / "user").string();
    const bool user = data[0] & 1;
    const auto valid = reinterpret_cast<const uint8_t*>(VALID.data());
    zvfuzz::WriteFile(dataFolder + "/config.ini", user ? valid : data + 1, user ? VALID.size() : size - 1);
    zvfuzz::WriteFile(GetUserSettingsPath(userFolder), user ? data + 1 : valid,
                      user ? size - 1 : VALID.size());
    const SSettings settings = LoadSettings(dataFolder.c_str(), userFolder, *input);
    if (settings.LanguageIndex < 0 || settings.LanguageIndex > 6)
        __builtin_trap();
    return 0;
}
