#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

// What every fuzz target shares. A target defines LLVMFuzzerTestOneInput and
// zvfuzz::WriteSeeds; the seeds are written when the binary is started with
// ZV_FUZZ_WRITE_SEEDS=<folder> (the build does this), and it then exits.
namespace zvfuzz
{

class SeedSink
{
public:
    explicit SeedSink(std::filesystem::path folder);
    void Add(const std::string& name, const std::vector<uint8_t>& bytes);
    void Add(const std::string& name, const std::string& text);
    const std::filesystem::path& Folder() const { return Root; }

private:
    std::filesystem::path Root;
};

// Defined by each target: its valid files, made by the writers in tools/.
void WriteSeeds(SeedSink& seeds);

// The project's source folder, for content/sample.
std::filesystem::path SourceDir();
// The files below content/sample/<folder> (recursively) whose names end in
// one of the extensions (letter case ignored), sorted by path.
// Files above maxBytes are left out: big seeds slow every mutation.
std::vector<std::filesystem::path> SampleFiles(const std::string& folder,
                                               std::initializer_list<const char*> ext,
                                               uintmax_t maxBytes = 128u << 10);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// Small DDS files of every format the readers take (2D, mip-mapped, cube)
// and the sample content's small DDS files, for every DDS reader.
void AddDdsSeeds(SeedSink& seeds);

// One run of a target: message boxes are recorded (and dropped at the end),
// fatal errors throw zvtest::FatalErrorThrown, and the instruction budget of
// the Lua states made during the run starts again.
class Run
{
public:
    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

// Each fuzz binary replaces luaL_newstate: its states count instructions and
// raise a Lua error once a run has used this many, so a script with an
// endless loop ends its run, not the fuzzer; and they get no more than
// SCRIPT_MEMORY_LIMIT bytes between them.
constexpr uint64_t SCRIPT_INSTRUCTION_LIMIT = 2'000'000;
constexpr size_t SCRIPT_MEMORY_LIMIT = 64u << 20;
void ResetScriptBudget();

// A folder of this process for files a reader must find on disk, made on
// first use and removed at exit.
const std::filesystem::path& WorkFolder();
void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);

} // namespace zvfuzz
