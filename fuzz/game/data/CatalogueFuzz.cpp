// The catalogue's script readers: one file of a small catalogue of every
// kind (cars with an include, tracks, races, events, groups, cards, drivers,
// achievements) replaced by the input's text, the whole catalogue loaded and
// then queried. The first byte picks the file. The target works in its own
// folder (it changes the working folder), so libFuzzer gets absolute paths.
#include "engine/kernel/Kernel.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/data/Catalogue.h"
#include "support/ValidFiles.h"

#include <unistd.h>

#include <iterator>
#include <string>

namespace
{

// The sample content's folder (or file) of each kind of the catalogue's files.
const char* const SAMPLE_FOLDERS[] = {"Cars",   "",       "",      "Tracks",      "Races",
                                      "Events", "Groups", "Cards", "Drivers.def", "Achievements.def"};
const auto& FILES = zvtest::CATALOGUE_FILES;
constexpr size_t FILE_COUNT = std::size(zvtest::CATALOGUE_FILES);
static_assert(std::size(SAMPLE_FOLDERS) == FILE_COUNT);

class Progress : public ICatalogueProgress
{
public:
    bool IsRaceUnlocked(uint32_t) const override { return true; }
    int32_t CountWonCards() const override { return 1; }
};

void Write(size_t file, const char* text, size_t size)
{
    zvfuzz::WriteFile(zvfuzz::WorkFolder() / FILES[file].Path, reinterpret_cast<const uint8_t*>(text), size);
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (size_t i = 0; i < FILE_COUNT; ++i)
    {
        seeds.Add("file-" + std::to_string(i), std::string(1, char(i)) + FILES[i].Text);
        if (!*SAMPLE_FOLDERS[i])
            continue;
        int n = 0;
        for (const auto& p : SampleFiles("", {".def"}))
        {
            const std::string folder = p.parent_path().filename().string(), name = p.filename().string();
            if (folder != SAMPLE_FOLDERS[i] && name != SAMPLE_FOLDERS[i])
                continue;
            std::vector<uint8_t> bytes = ReadBytes(p);
            bytes.insert(bytes.begin(), uint8_t(i));
            seeds.Add("sample-" + std::to_string(i) + "-" + std::to_string(n++), bytes);
            if (n == 3)
                break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zvfuzz::Run run;
    static const bool ready = []
    {
        if (chdir(zvfuzz::WorkFolder().c_str()) != 0)
            return false;
        for (size_t i = 0; i < FILE_COUNT; ++i)
            Write(i, FILES[i].Text, std::char_traits<char>::length(FILES[i].Text));
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        return true;
    }();
    if (!ready)
        return 0;
    const size_t file = data[0] % FILE_COUNT;
    Write(file, reinterpret_cast<const char*>(data + 1), size - 1);
    {
        Progress progress;
        CCatalogue catalogue;
        catalogue.SetProgress(&progress);
        catalogue.LoadCatalogue(data[0] / FILE_COUNT % 7);
        for (int32_t city = -1; city < 4; ++city)
        {
            const int32_t n = catalogue.CountCityRaces(city, false, false);
            for (int32_t i = -1; i <= n; ++i)
                catalogue.GetCityRace(city, i, false, true, false);
            catalogue.CountCityRaces(city, true, true);
        }
        for (int32_t cls = -1; cls < 6; ++cls)
            catalogue.GetCarOfClass(cls, 0);
        catalogue.FindCarInClassLists(50100);
        catalogue.CountWonCards();
    }
    Write(file, FILES[file].Text, std::char_traits<char>::length(FILES[file].Text));
    return 0;
}
