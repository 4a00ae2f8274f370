#pragma once
// The sample content as the data folder of a fresh kernel, the store up, a
// race stand-in registered (so the track scripts fill its level); all of
// it undone when the folder goes.
#include "engine/kernel/Kernel.h"
#include "platform/store/Store.h"
#include "tests/support/RaceStandIn.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zvbench
{

class SampleTrackFolder
{
public:
    explicit SampleTrackFolder(const std::string& homeName)
        : Home(std::filesystem::temp_directory_path() / homeName), Previous(std::filesystem::current_path())
    {
        std::filesystem::create_directories(Home);
        setenv("XDG_DATA_HOME", Home.c_str(), 1);
        std::filesystem::current_path(std::filesystem::path(ZV_SOURCE_DIR) / "content" / "sample");
        DeleteKernel();
        plat::store::Init();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race);
    }
    ~SampleTrackFolder()
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        plat::store::Shutdown();
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Home);
        unsetenv("XDG_DATA_HOME");
    }
    SampleTrackFolder(const SampleTrackFolder&) = delete;
    SampleTrackFolder& operator=(const SampleTrackFolder&) = delete;

    std::filesystem::path Home;
    std::filesystem::path Previous;
    zvtest::RaceStandIn* Race = new zvtest::RaceStandIn; // the kernel owns it
};

} // namespace zvbench
