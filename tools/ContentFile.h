#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// A file of the sample content, by path below the content root.
struct SContentFile
{
    std::string Path; // with '/' separators, e.g. "Graphics/Interface/IONC.fnt"
    std::vector<uint8_t> Bytes;
};

// Writes each file below the root, creating its folders; false (and the
// path in error) at the first that cannot be written.
bool WriteContentFiles(const std::string& contentRoot, const std::vector<SContentFile>& files,
                       std::string& error);

// The main of a command that builds content files from the source folder:
// "<command> <source folder> <content folder>"; 0 when all were written, 1
// (and the error on stderr) when building or writing failed, 2 for a usage
// error.
using ContentBuilder = bool (*)(const std::string& sourceRoot, std::vector<SContentFile>& files,
                                std::string& error);
int RunContentCommand(int argc, char** argv, ContentBuilder build);

} // namespace zvtools
