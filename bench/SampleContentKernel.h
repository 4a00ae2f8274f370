#pragma once
// A fresh kernel over the sample content for a benchmark: the program's
// data folder as the working folder, the game's named paths, the store's
// state in a folder of its own; everything put back at the end of the scope.
#include "engine/kernel/Kernel.h"
#include "platform/store/Store.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class SampleContentKernel
{
public:
    explicit SampleContentKernel(const std::string& name)
        : Home(std::filesystem::temp_directory_path() / name), Previous(std::filesystem::current_path())
    {
        std::filesystem::create_directories(Home);
        setenv("XDG_DATA_HOME", Home.c_str(), 1);
        std::filesystem::current_path(std::filesystem::path(ZV_SOURCE_DIR) / "content" / "sample");
        DeleteKernel();
        plat::store::Init();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    }
    ~SampleContentKernel()
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        plat::store::Shutdown();
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Home);
        unsetenv("XDG_DATA_HOME");
    }
    SampleContentKernel(const SampleContentKernel&) = delete;
    SampleContentKernel& operator=(const SampleContentKernel&) = delete;

private:
    std::filesystem::path Home;
    std::filesystem::path Previous;
};
