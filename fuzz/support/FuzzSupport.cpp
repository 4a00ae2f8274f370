/*
 * Supplies what the fuzz targets have in common: writing seed files and keeping one run apart from
 * the next. For seeds, SampleFiles finds candidates, ReadBytes loads them and SeedSink stores them
 * under its root through WriteFile. For runs, a Run object clears recorded message boxes at both
 * ends and restarts the script instruction budget, while the box and fatal error captures and the
 * work folder are created on first use and shared by later runs.
 */
#include "fuzz/support/FuzzSupport.h"

#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/DdsWriter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace zvfuzz
{

SeedSink::SeedSink(fs::path folder) : Root(std::move(folder))
{
    fs::create_directories(Root);
}

void SeedSink::Add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    WriteFile(Root / name, bytes.data(), bytes.size());
}

void SeedSink::Add(const std::string& name, const std::string& text)
{
    WriteFile(Root / name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

fs::path SourceDir()
{
    return ZV_SOURCE_DIR;
}

std::vector<fs::path> SampleFiles(const std::string& folder, std::initializer_list<const char*> ext,
                                  uintmax_t maxBytes)
{
    std::vector<fs::path> out;
    const fs::path root = SourceDir() / "content" / "sample" / folder;
    std::error_code ec;
    // A missing sample folder sets the error code and gives an empty list, so targets can do
    // without samples. An error while advancing ends the walk and keeps what was found.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    {
        if (!it->is_regular_file() || it->file_size() > maxBytes)
            continue;
        std::string name = it->path().filename().string();
        // Only the file name is lowered, so callers must pass their extensions in lower case.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const char* e : ext)
        {
            const std::string want = e;
            // The length test must come first, or the subtraction would wrap for a name shorter
            // than the extension.
            if (name.size() >= want.size() && name.compare(name.size() - want.size(), want.size(), want) == 0)
            {
                out.push_back(it->path());
                // A file that matches two of the extensions is listed once.
                break;
            }
        }
    }
    // Directory order is not specified; sorting keeps the numbers in the seed names stable between
    // builds.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void AddDdsSeeds(SeedSink& seeds)
{
    using zvtools::DdsFormat;
    const struct
    {
        const char* Name;
        DdsFormat Format;
    } formats[] = {
        {"dxt1", DdsFormat::Dxt1},         {"dxt3", DdsFormat::Dxt3},         {"dxt5", DdsFormat::Dxt5},
        {"a8r8g8b8", DdsFormat::A8R8G8B8}, {"r8g8b8", DdsFormat::R8G8B8},     {"r5g6b5", DdsFormat::R5G6B5},
        {"a4r4g4b4", DdsFormat::A4R4G4B4}, {"a1r5g5b5", DdsFormat::A1R5G5B5}, {"p8", DdsFormat::P8}};
    // Raised for each picture, so no two of the flat seeds share the same noise.
    uint32_t seed = 1;
    for (const auto& f : formats)
    {
        seeds.Add(std::string("dds-") + f.Name,
                  zvtools::WriteDds(f.Format, zvtest::NoisePicture(16, 8, seed++), 1));
        seeds.Add(std::string("dds-mips-") + f.Name,
                  zvtools::WriteDds(f.Format, zvtest::NoisePicture(32, 32, seed++), 0));
    }
    const std::vector<zvtools::SImage> faces(6, zvtest::NoisePicture(8, 8, 77));
    seeds.Add("dds-cube", zvtools::WriteDdsCube(DdsFormat::A8R8G8B8, faces, 2));
    seeds.Add("dds-cube-dxt5", zvtools::WriteDdsCube(DdsFormat::Dxt5, faces, 1));
    // The two flags name the faces present, and their number must match the two pictures passed.
    seeds.Add("dds-cube-two-faces",
              zvtools::WriteDdsCube(DdsFormat::A8R8G8B8, {faces[0], faces[1]}, 1,
                                    zvtools::DDS_CUBE_POSITIVE_X | zvtools::DDS_CUBE_NEGATIVE_Z));
    int n = 0;
    for (const fs::path& p : SampleFiles("", {".dds"}))
        seeds.Add("sample-" + std::to_string(n++) + ".dds", ReadBytes(p));
}

namespace
{
// Boxes and fatal errors are set up once and stay for the process.
struct SQuiet
{
    zvtest::MessageBoxCapture Boxes;
    zvtest::FatalErrorsThrow Fatal;
};
// The object is deliberately not deleted, so the captures are still in place while other statics
// are destroyed at exit.
SQuiet& Quiet()
{
    static SQuiet* quiet = new SQuiet;
    return *quiet;
}
} // namespace

// Drops boxes left over from before this run, such as those raised during set-up.
Run::Run()
{
    Quiet().Boxes.Take();
    ResetScriptBudget();
}

Run::~Run()
{
    Quiet().Boxes.Take();
}

const fs::path& WorkFolder()
{
    static zvtest::TempDir dir;
    return dir.Path();
}

// Creates the parent folders first, so callers can name nested paths. Truncating matters because
// runs reuse the same path, and a shorter input must not keep the tail of a longer one.
void WriteFile(const fs::path& path, const uint8_t* data, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace zvfuzz
