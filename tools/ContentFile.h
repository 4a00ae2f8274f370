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

// The main of a writer command that takes the content folder: builds the
// files and writes them there. Returns the exit code (2 for a wrong call,
// 1 when building or writing fails, with the error on stderr).
using ContentBuilder = bool (*)(std::vector<SContentFile>& files, std::string& error);
int RunContentWriter(int argc, char** argv, ContentBuilder build);

// The same for a command that builds content files from the source folder:
// "<command> <source folder> <content folder>".
using SourcedContentBuilder = bool (*)(const std::string& sourceRoot, std::vector<SContentFile>& files,
                                       std::string& error);
int RunContentCommand(int argc, char** argv, SourcedContentBuilder build);

} // namespace zvtools
