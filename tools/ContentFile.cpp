#include "tools/ContentFile.h"

#include <filesystem>
#include <fstream>

namespace zvtools
{

bool WriteContentFiles(const std::string& contentRoot, const std::vector<SContentFile>& files,
                       std::string& error)
{
    for (const SContentFile& f : files)
    {
        const std::filesystem::path path = std::filesystem::path(contentRoot) / f.Path;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.Bytes.data()), std::streamsize(f.Bytes.size()));
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace zvtools
