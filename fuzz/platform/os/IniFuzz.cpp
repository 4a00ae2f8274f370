// INI files: the text parsed, every key of a valid file asked for (its
// text and its number), and the same text read from disk.
#include "fuzz/support/FuzzSupport.h"
#include "platform/os/Ini.h"
#include "support/ValidFiles.h"

#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("small.ini",
              std::string("[General]\nLanguage=1\nName=Driver One\n[Video]\nWidth=-1280\nDepth=0x20\n"));
    seeds.Add(
        "bom-crlf.ini",
        std::string("\xEF\xBB\xBF[General]\r\nLanguage = 2 \r\n; note\r\n[Video]\r\nWidth=99999999999\r\n"));
    int n = 0;
    for (const auto& p : SampleFiles("", {".ini"}))
        seeds.Add("sample-" + std::to_string(n++) + ".ini", ReadBytes(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    plat::os::IniFile ini;
    ini.LoadText(text);
    zvtest::AskEveryIniKey(ini);
    static const std::string path = (zvfuzz::WorkFolder() / "config.ini").string();
    zvfuzz::WriteFile(path, data, size);
    plat::os::ReadIniInt(path, "General", "Language", 42);
    plat::os::ReadIniString(path, "General", "Name", "x");
    return 0;
}
